#!/usr/bin/env bash
# Cross-builds the reader library for Windows: build-win64/ and build-win32/ each get KX720Reader.dll, its
# .def, the header and an import library (libKX720Reader.dll.a), and tools/virtual-reader/kx720-virtual-reader.exe.
# Extra arguments go to both configurations.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_type=${KX720_WINDOWS_BUILD_TYPE:-Release}
for arch in win64:x86_64-w64-mingw32 win32:i686-w64-mingw32; do
  dir="$root/build-${arch%%:*}"
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/${arch#*:}.cmake" \
    -DKX720_READER_ONLY=ON -DCMAKE_BUILD_TYPE="$build_type" "$@"
  cmake --build "$dir" -j2 --target KX720Reader kx720-virtual-reader
  cp "$root/reader/include/kx720reader.h" "$dir/"
  echo "$dir: $(cd "$dir" && ls KX720Reader.dll KX720Reader.def kx720reader.h libKX720Reader.dll.a | tr '\n' ' ')"
done
