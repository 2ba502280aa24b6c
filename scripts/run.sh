#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it. Extra arguments go to kx720hand.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build" -j2 --target kx720hand
exec "$root/build/kx720hand" "$@"
