#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while:
#   scripts/fuzz.sh [seconds-per-target]   (default 20; by hand, give minutes)
# Each target starts from its saved inputs in fuzz/corpus/<name>/ (read only)
# and keeps what it finds in <build-fuzz>/corpus/<name>/; the input of a crash
# goes to <build-fuzz>/artifacts/<name>/ (neither in git). ORTIVO_JOBS targets
# run at a time, one per processor by default.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORTIVO_FUZZ_BUILD:-$root/build-fuzz}
seconds=${1:-20}
jobs=${ORTIVO_JOBS:-$(nproc)}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_COMPILER=clang++ -DORTIVO_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzzers -j "$jobs"

# Undefined behaviour fails a target like a crash does.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

# Runs one target; its output goes to <build-fuzz>/<name>.log.
fuzz_target() {
  local target=$1 name
  name=$(basename "$target")
  local corpus="$build/corpus/$name" artifacts="$build/artifacts/$name"
  mkdir -p "$corpus" "$artifacts"
  "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
            -print_final_stats=1 -artifact_prefix="$artifacts/" \
            "$corpus" "$root/fuzz/corpus/$name" >"$build/$name.log" 2>&1
}

# Reports a finished target: its figures, or the end of its log on failure.
report_target() {
  local name=$1 status=$2
  if ((status != 0)); then
    tail -n 40 "$build/$name.log"
    echo "fuzz: $name FAILED (input in $build/artifacts/$name; once fixed, keep it in fuzz/corpus/$name)"
    return 1
  fi
  echo "fuzz: $name ran clean for ${seconds}s"
  grep -E 'stat::(number_of_executed_units|average_exec_per_sec)' "$build/$name.log" || true
}

shopt -s nullglob
targets=("$build"/fuzz/*)
if ((${#targets[@]} == 0)); then
  echo "fuzz: no targets"
  exit 0
fi
echo "fuzz: ${#targets[@]} targets for ${seconds}s each, $jobs at a time"
declare -A running=()
failed=0
# Waits for one running target and reports it.
collect_one() {
  local pid status=0
  wait -n -p pid "${!running[@]}" || status=$?
  report_target "${running[$pid]}" "$status" || failed=1
  unset "running[$pid]"
}
for target in "${targets[@]}"; do
  while ((${#running[@]} >= jobs)); do collect_one; done
  fuzz_target "$target" &
  running[$!]=$(basename "$target")
done
while ((${#running[@]} > 0)); do collect_one; done
if ((failed)); then
  exit 1
fi
echo "fuzz: all targets ran clean"
