#!/usr/bin/env bash
# Renews the README's pictures of dbmend (docs/images/dbmend-*.png) and helpview
# (docs/images/helpview-*.png): runs dbmend's window through a rebuild of the
# demo database and helpview's through a topic, a search and the find bar on
# the help, and keeps what the user sees on the way. Runs on a virtual X server (xvfb-run) when there is one, else on
# Qt's offscreen platform. Needs a build (scripts/build.sh).
#   scripts/snapshots.sh [build-folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${ORTIVO_BUILD:-$root/build}}
images="$root/docs/images"

for tool in mkdemo dbmendshots helpviewshots; do
  if [[ ! -x "$build/bin/$tool" ]]; then
    echo "snapshots: $build/bin/$tool is missing; build first: scripts/build.sh $build Release" >&2
    exit 1
  fi
done
help="$build/help/helpview_sys"
if [[ ! -f "$help/idx/idx.Tree" ]]; then
  echo "snapshots: the help $help is missing; build first: scripts/build.sh $build Release" >&2
  exit 1
fi

# The pictures show the demo installation's paths, so it lies in a folder of
# a steady name: pictures change only when the windows do.
work="${TMPDIR:-/tmp}/ortivo-snapshots"
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
suite="$work/ortivo"
"$build/bin/mkdemo" "$suite" >/dev/null
export ORTIVO_COMMON_APPDATA="$suite/common"
export ORTIVO_COMMON_DOCUMENTS="$suite/common"
export XDG_CONFIG_HOME="$work/config"
export XDG_DATA_HOME="$work/data"
export XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$images" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

shoot() {
  if command -v xvfb-run >/dev/null; then
    xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
  else
    QT_QPA_PLATFORM=offscreen "$@"
  fi
}
shoot "$build/bin/dbmendshots" "$suite/programm" "$images"
shoot "$build/bin/helpviewshots" "$help" "$images"
