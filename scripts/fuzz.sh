#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while:
#   scripts/fuzz.sh [seconds-per-target]   (default 20; by hand, give minutes)
# Each target keeps its growing corpus in <build-fuzz>/corpus/<name>/ and writes
# the input of a crash to <build-fuzz>/artifacts/<name>/ (neither in git).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORTIVO_FUZZ_BUILD:-$root/build-fuzz}
seconds=${1:-20}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_COMPILER=clang++ -DORTIVO_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzzers -j "${ORTIVO_JOBS:-$(nproc)}"

# Undefined behaviour fails a target like a crash does.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

shopt -s nullglob
targets=("$build"/fuzz/*)
if ((${#targets[@]} == 0)); then
  echo "fuzz: no targets"
  exit 0
fi
for target in "${targets[@]}"; do
  name=$(basename "$target")
  corpus="$build/corpus/$name"
  artifacts="$build/artifacts/$name"
  mkdir -p "$corpus" "$artifacts"
  echo "fuzz: $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
            -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" 2>"$build/$name.log" \
    || { tail -n 40 "$build/$name.log"; echo "fuzz: $name FAILED (input in $artifacts)"; exit 1; }
  grep -E 'stat::(number_of_executed_units|average_exec_per_sec)' "$build/$name.log" || true
done
echo "fuzz: all targets ran clean"
