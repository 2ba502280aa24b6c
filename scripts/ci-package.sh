#!/usr/bin/env bash
# CI job: builds the Debian package from the already-built build/, checks it with lintian and dpkg-deb,
# installs it, checks the unit (systemd-analyze verify, security rating at most 3.0), the account and
# the data directory, then purges it and checks that only the data directory's contents could stay.
# The install steps need root (sudo otherwise) and are skipped where kx720hand is installed already.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
deb=$("$root/scripts/package.sh" "${1:-$root/build}" | tail -n 1)
echo "package: $deb ($(dpkg-deb -f "$deb" Installed-Size) KiB installed)"

lintian --fail-on error "$deb"

listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in ./usr/bin/kx720hand ./usr/bin/kx720-virtual-reader ./usr/bin/kx720-pms \
    ./usr/lib/libKX720Reader.so.1 ./usr/lib/libKX720Reader.so ./usr/include/kx720reader.h \
    ./usr/lib/udev/rules.d/60-kx720-reader.rules ./usr/lib/systemd/system/kx720hand.service \
    ./usr/share/applications/kx720hand.desktop ./usr/share/icons/hicolor/scalable/apps/kx720hand.svg \
    ./usr/share/doc/kx720hand/copyright; do
  grep -qxF "$file" <<<"$listing" || { echo "missing from the package: $file" >&2; exit 1; }
done

# apt resolves the package's dependencies; the machine's own copy is left as it was found.
if dpkg-query -W -f='${Status}' kx720hand 2>/dev/null | grep -q 'install ok installed'; then
  echo "kx720hand is installed on this machine already: install and purge checks skipped" >&2
  exit 0
fi
trap '"${as_root[@]}" dpkg --purge kx720hand >/dev/null 2>&1 || true' EXIT
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y --no-install-recommends "$deb" >/dev/null

unit=/usr/lib/systemd/system/kx720hand.service
systemd-analyze verify "$unit"
systemd-analyze security --offline=true --threshold=30 "$unit" | tail -n 1
id -nG kx720hand | tr ' ' '\n' | grep -qx plugdev || { echo "kx720hand is not in plugdev" >&2; exit 1; }
[ "$(stat -c %U /var/lib/kx720hand)" = kx720hand ] || { echo "/var/lib/kx720hand is not kx720hand's" >&2; exit 1; }
/usr/bin/kx720hand --version
/usr/bin/kx720-pms --help >/dev/null

files=$(dpkg -L kx720hand)
echo 'Option.ini left by the hotel' | "${as_root[@]}" tee /var/lib/kx720hand/Option.ini >/dev/null
"${as_root[@]}" dpkg --purge kx720hand >/dev/null
trap - EXIT
for file in $files; do
  if [ -f "$file" ] || [ -L "$file" ]; then echo "left after purge: $file" >&2; exit 1; fi
done
! getent passwd kx720hand >/dev/null || { echo "account kx720hand left after purge" >&2; exit 1; }
[ -f /var/lib/kx720hand/Option.ini ] || { echo "purge removed the hotel's data" >&2; exit 1; }
"${as_root[@]}" rm -r /var/lib/kx720hand
echo "package checks passed"
