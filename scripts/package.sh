#!/usr/bin/env bash
# Builds the Debian package ortivo-tools from a clean build folder in Release
# and prints the package's path: scripts/package.sh [build-dir]
# Install it with: apt install ./ortivo-tools_<version>_amd64.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-package}
jobs=${ORTIVO_JOBS:-$(nproc)}

"$root/scripts/setup.sh" >&2
# Dates inside the package (manual pages, changelog, release) come from the
# last commit, so two builds of one commit give the same files.
if [[ -z ${SOURCE_DATE_EPOCH:-} ]] && git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct)
  export SOURCE_DATE_EPOCH
fi
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# Debian's hardening flags (fortified functions, stack protector, full RELRO,
# immediate binding).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
export CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
export LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
rm -rf "$build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON "${launcher[@]}" >&2
cmake --build "$build" -j "$jobs" --target ortivo_package_contents >&2
(cd "$build" && cpack -G DEB >&2)
ls "$build"/package/*.deb
