#!/usr/bin/env bash
# Builds the Debian package into build-package/: kx720hand_<version>_<arch>.deb.
# Uses the configured build directory given as $1 (default build/, configured when missing) and builds
# only what the package holds, so a tree that scripts/test.sh has built is packaged without compiling.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=$root/build-package
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j2 --target kx720hand kx720-virtual-reader kx720-pms KX720Reader kx720-manual-pages
rm -rf "$build/cpack"
# CPack would build every target first; the package's own are built above.
(cd "$build" && cpack -G DEB -D CPACK_CMAKE_GENERATOR=Ninja -D CPACK_INSTALL_CMAKE_PROJECTS="$build;kx720hand;ALL;/")
mkdir -p "$out"
deb=$(ls "$build"/cpack/kx720hand_*.deb)
mv "$deb" "$out/"
echo "$out/$(basename "$deb")"
