#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the program and the tests need (skipped when present).
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev libasio-dev libpugixml-dev
  libsoci-dev libpq-dev libsqlite3-dev libhidapi-dev libsodium-dev
  umockdev libumockdev-dev libudev-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-wqy-zenhei fontconfig xvfb xauth imagemagick xdotool x11-utils sudo
  qt6-translations-l10n postgresql
  dpkg-dev file lintian systemd adduser
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64 wine wine64 googletest
  clang libclang-rt-14-dev clang-format
  scdoc groff-base man-db gettext locales
  libmicrohttpd-dev nlohmann-json3-dev prometheus chromium
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
if ((${#missing[@]})); then
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y "${missing[@]}"
fi
# The message tests run under Chinese locales of both code sets. Enabled in /etc/locale.gen, so that the
# next locale-gen (the locales package runs it on upgrades) keeps them.
generate=0
for entry in "zh_CN.UTF-8 UTF-8" "zh_CN.GB18030 GB18030"; do
  if ! grep -qx "$entry" /etc/locale.gen; then
    "${sudo_cmd[@]}" sed -i "s/^# *$entry\$/$entry/" /etc/locale.gen
    grep -qx "$entry" /etc/locale.gen || echo "$entry" | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
  fi
  locale -a | grep -qx "$(echo "${entry%% *}" | sed 's/UTF-8/utf8/; s/GB18030/gb18030/')" || generate=1
done
if ((generate)); then
  "${sudo_cmd[@]}" locale-gen
fi
