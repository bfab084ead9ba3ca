#!/usr/bin/env bash
# Installs what is missing, builds in Release mode, writes the demo installation
# and starts dbmend on it; with the first argument "helpview" the help viewer
# is started on the demo's help folder instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORTIVO_BUILD:-$root/build}

"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$build" Release

demo="$build/demo"
"$build/bin/mkdemo" --force "$demo"
cp -f "$build/bin/dbmend" "$demo/programm/dbmend"
# The help folder beside the programs, converted from help/pages at build time.
rm -rf "$demo/programm/helpview_sys"
# -a keeps the files' times, by which the search index knows it is current.
cp -a "$build/help/helpview_sys" "$demo/programm/helpview_sys"
export ORTIVO_COMMON_APPDATA="$demo/common"
export ORTIVO_COMMON_DOCUMENTS="$demo/common"

echo "demo: installation in $demo"
if [[ "${1:-}" == "helpview" ]]; then
  shift
  cp -f "$build/bin/helpview" "$demo/programm/helpview"
  exec "$demo/programm/helpview" "$@"
fi
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "demo: no display found, so the demo database is rebuilt in batch mode." >&2
  echo "demo: for the window, run it under a virtual X server: xvfb-run -a bash $0" >&2
  exec "$demo/programm/dbmend" --rebuild "$demo/daten/Mustermann Bau" --yes
fi
exec "$demo/programm/dbmend" "$@"
