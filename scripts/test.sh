#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit, widget and X11
# (X11 tests start their own Xvfb through xvfb-run), and each fuzz target's
# saved inputs replayed in this build (label "fuzz").
#   scripts/test.sh [ctest arguments]
# The timed fuzzing, with its own clang build, is scripts/fuzz.sh; CI runs both.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORTIVO_BUILD:-$root/build}

"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$build" Release
(cd "$build" && ctest --output-on-failure -j "${ORTIVO_JOBS:-$(nproc)}" "$@")
