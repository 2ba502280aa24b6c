#!/usr/bin/env bash
# Builds the Debian packages into build-package/: kx720hand (server), kx720hand-desk (window),
# libkx720reader1 (library) and libkx720reader-dev (header, link, pkg-config file), each
# <name>_<version>_<arch>.deb, and prints their paths, one a line.
# Uses the configured build directory given as $1 (default build/, configured when missing) and builds
# only what the packages hold, so a tree that scripts/test.sh has built is packaged without compiling.
# Two runs on one commit make the same bytes (below).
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
# Each package is made again by dpkg-deb, so that two runs on one commit give the same bytes: its files
# and directories get the time of the commit (or SOURCE_DATE_EPOCH, as the manual pages' dates do), its
# top directory mode 0755 (not mktemp's 0700), and dpkg-deb sorts the members and dates the archive from
# SOURCE_DATE_EPOCH. CPack writes no Multi-Arch field, so it is added here: the server's programs serve
# any architecture's callers (foreign); several architectures' copies of the library packages can be
# installed side by side (same), as each architecture's files lie in its own directory and the files they
# share (the header, copyright, changelog.gz) are the same bytes.
SOURCE_DATE_EPOCH=$(cat "$build/docs/man/source-date-epoch")
export SOURCE_DATE_EPOCH
for deb in "$build"/cpack/*.deb; do
  unpacked=$(mktemp -d)
  dpkg-deb -R "$deb" "$unpacked"
  case $(dpkg-deb -f "$deb" Package) in
    kx720hand) multiarch=foreign ;;
    libkx720reader*) multiarch=same ;;
    *) multiarch= ;;
  esac
  [ -z "$multiarch" ] || sed -i "/^Architecture:/a Multi-Arch: $multiarch" "$unpacked/DEBIAN/control"
  # As dh_strip does, the compiler's version string (.comment) leaves every ELF file, which CPack's strip
  # keeps; md5sums follows.
  while IFS= read -r -d '' file; do
    if [ "$(head -c 4 "$file")" = $'\x7fELF' ]; then objcopy --remove-section=.comment "$file"; fi
  done < <(find "$unpacked" -path "$unpacked/DEBIAN" -prune -o -type f -print0)
  (cd "$unpacked" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | LC_ALL=C sort -z | xargs -0 md5sum) \
    >"$unpacked/DEBIAN/md5sums"
  chmod 0755 "$unpacked"
  find "$unpacked" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  dpkg-deb --root-owner-group -Zgzip -b "$unpacked" "$deb" >/dev/null
  rm -r "$unpacked"
done
mkdir -p "$out"
for deb in "$build"/cpack/*.deb; do
  rm -f "$out/$(basename "$deb")"
  mv "$deb" "$out/"
  echo "$out/$(basename "$deb")"
done
