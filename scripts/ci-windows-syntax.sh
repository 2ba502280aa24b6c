#!/usr/bin/env bash
# Compiles every program source that is not a platform backend (*Linux.cpp, *Windows.cpp) or a Qt window unit
# with x86_64-w64-mingw32-g++-posix -fsyntax-only (the Windows builds' compiler): what is left must build for
# Windows as it stands, so a Windows build adds only its backends. Header-only libraries that know no platform
# (Asio, nlohmann/json) are on the include path. Usage: ci-windows-syntax.sh [BUILD_DIR] [SOURCE...];
# BUILD_DIR (default build/) gives the generated headers; without sources it checks them all.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift || true
start=$SECONDS

includes=$(mktemp -d /tmp/kx720-windows-syntax-XXXXXX)
trap 'rm -rf "$includes"' EXIT
ln -s /usr/include/asio /usr/include/asio.hpp /usr/include/nlohmann "$includes/"

cd "$root"
if [ $# -gt 0 ]; then
  sources=("$@")
else
  folders=$(sed -n 's/^set(KX720_PROGRAM_FOLDERS \(.*\))$/\1/p' CMakeLists.txt)
  kinds=$(ls -d */*KindUnit.cpp | cut -d/ -f1 | sort -u | tr '\n' ' ')
  folders=${folders/\$\{KX720_KIND_FOLDERS\}/$kinds}
  mapfile -t sources < <(for folder in $folders; do ls "$folder"/*.cpp; done |
    grep -Ev '(Linux|Windows|FormUnit|MessageBoxUnit|WindowedHostUnit)\.cpp$')
fi

printf '%s\n' "${sources[@]}" | xargs -P 2 -I{} sh -c '
  x86_64-w64-mingw32-g++-posix -std=c++20 -fsyntax-only -Wall -Wextra -Werror -D_WIN32_WINNT=0x0A00 \
    -DASIO_STANDALONE -DASIO_NO_DEPRECATED -DKX720_VERSION="\"0\"" -DKX720_WINDOW_PLUGIN_DIR="\"\"" -I. -I"$1/generated" -isystem "$2" "{}" \
    >"$2/$(echo {} | tr / _).log" 2>&1 || echo "{}" >>"$2/failed"' sh "$build" "$includes"
if [ -f "$includes/failed" ]; then
  while read -r source; do
    echo "== $source"
    grep -m5 -E 'error' "$includes/$(echo "$source" | tr / _).log" || head -5 "$includes/$(echo "$source" | tr / _).log"
  done <"$includes/failed"
  echo "ci-windows-syntax: $(wc -l <"$includes/failed") of ${#sources[@]} sources do not build for Windows"
  exit 1
fi
echo "ci-windows-syntax: ${#sources[@]} sources build for Windows ($((SECONDS - start)) s)"
