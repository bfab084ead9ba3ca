#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (unit, widget and X11;
# X11 tests start their own Xvfb through xvfb-run), then builds the fuzz
# targets with clang and runs each for a few seconds.
#   scripts/test.sh [ctest arguments]
# CTest comes first, so a change's verdict arrives before the fuzzing starts;
# ORTIVO_FUZZ_SECONDS=0 leaves the fuzzing out (by hand only: CI fuzzes).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORTIVO_BUILD:-$root/build}
fuzz_seconds=${ORTIVO_FUZZ_SECONDS:-15}

"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$build" Release
(cd "$build" && ctest --output-on-failure -j "${ORTIVO_JOBS:-$(nproc)}" "$@")
if ((fuzz_seconds > 0)); then
  "$root/scripts/fuzz.sh" "$fuzz_seconds"
fi
