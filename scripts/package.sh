#!/usr/bin/env bash
# Builds the Debian packages into build-package/: kx720hand (server), kx720hand-desk (window),
# libkx720reader1 (library) and libkx720reader-dev (header, link, pkg-config file), each
# <name>_<version>_<arch>.deb, and prints their paths, one a line.
# Uses the configured build directory given as $1 (default build/, configured when missing) and builds
# only what the packages hold, so a tree that scripts/test.sh has built is packaged without compiling.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Absolute, since CPack is run from inside it.
build=$(realpath -m "${1:-$root/build}")
out=$root/build-package
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j2 --target kx720hand kx720desk kx720-virtual-reader kx720-pms KX720Reader kx720-manual-pages
rm -rf "$build/cpack"
# CPack would build every target first; the packages' own are built above.
(cd "$build" && cpack -G DEB -D CPACK_CMAKE_GENERATOR=Ninja -D CPACK_INSTALL_CMAKE_PROJECTS="$build;kx720hand;ALL;/")
# Several architectures' copies of the library packages can be installed side by side: each architecture's
# files lie in its own directory, and the files they share (the header, copyright, changelog.gz) are the same
# bytes. CPack writes no Multi-Arch field, so it is added here.
for deb in "$build"/cpack/libkx720reader*.deb; do
  unpacked=$(mktemp -d)
  dpkg-deb -R "$deb" "$unpacked"
  sed -i '/^Architecture:/a Multi-Arch: same' "$unpacked/DEBIAN/control"
  dpkg-deb --root-owner-group -Zgzip -b "$unpacked" "$deb" >/dev/null
  rm -r "$unpacked"
done
mkdir -p "$out"
for deb in "$build"/cpack/*.deb; do
  rm -f "$out/$(basename "$deb")"
  mv "$deb" "$out/"
  echo "$out/$(basename "$deb")"
done
