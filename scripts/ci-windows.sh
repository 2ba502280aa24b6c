#!/usr/bin/env bash
# CI job for the Windows reader library: builds both DLLs, checks their export tables against the header,
# and runs the reader tests cross-built for win64 under Wine in a throw-away prefix. A native virtual reader
# from build/ (when present) serves the one test that crosses from Wine to a Linux process.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
start=$SECONDS

work=$(mktemp -d /tmp/kx720-ci-windows-XXXXXX)
export WINEPREFIX="$work/prefix" WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
native_reader_pid=
cleanup() {
  [ -n "$native_reader_pid" ] && kill "$native_reader_pid" 2>/dev/null && wait "$native_reader_pid" 2>/dev/null
  if [ -d "$WINEPREFIX" ]; then
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# Every program source but the platform backends and the Qt window units builds for Windows as it stands.
"$root/scripts/ci-windows-syntax.sh" "$root/build"

# Tests are built with both DLLs; only win64 can run here (this machine runs no 32-bit programs).
"$root/scripts/build-windows.sh" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build "$root/build-win64" -j2
cmake --build "$root/build-win32" -j2 --target readerImportLibraryCaller
(cd "$root/build-win32" && ctest --output-on-failure -R '^readerExportedSymbols$')

# The prefix is made before the tests so its first-start cost does not count against a test's time limit.
/usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1

native_reader="$root/build/tools/virtual-reader/kx720-virtual-reader"
if [ -x "$native_reader" ]; then
  coproc NATIVE { exec "$native_reader" --listen 127.0.0.1:0 --tag 0A1B2C3D; }
  native_reader_pid=$NATIVE_PID
  read -r line <&"${NATIVE[0]}"
  export KX720_TEST_NATIVE_READER="${line##* }"
fi
(cd "$root/build-win64" && ctest --output-on-failure -j2 --timeout 300)
echo "ci-windows: $((SECONDS - start)) s"
