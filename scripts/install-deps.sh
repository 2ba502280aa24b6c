#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the program and the tests need (skipped when present).
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libasio-dev libpugixml-dev
  libsoci-dev libsqlite3-dev libhidapi-dev libsodium-dev libsystemd-dev
  umockdev libumockdev-dev libudev-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-wqy-zenhei xvfb xauth imagemagick xdotool x11-utils
  qt6-translations-l10n postgresql
  dpkg-dev file lintian systemd adduser
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64 wine wine64 googletest
  clang libclang-rt-14-dev clang-format
  scdoc groff-base
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y "${missing[@]}"
fi
