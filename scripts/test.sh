#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (unit, widget and X11;
# X11 tests start their own Xvfb through xvfb-run), then runs each fuzz target
# for a few seconds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORTIVO_BUILD:-$root/build}

"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$build" Release
"$root/scripts/fuzz.sh" "${ORTIVO_FUZZ_SECONDS:-15}"
cd "$build"
ctest --output-on-failure -j "${ORTIVO_JOBS:-$(nproc)}" "$@"
