#!/usr/bin/env bash
# CI job: builds the Debian package from the already-built build/, checks it with lintian and dpkg-deb,
# installs it, checks the unit (systemd-analyze verify, security rating at most 3.0), the account and
# the data directory, then purges it and checks that only the data directory's contents and the locked
# account stay. Before that, an install over a login account named kx720hand must be refused.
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
# --- The service account (kept apart so it can move with the install checks) -----------------------------
# postinst refuses a kx720hand account that is no system account; a purge keeps the service's account,
# locked and expired, so nothing is left owned by a UID a new account could get. Runs only where the
# machine has no kx720hand account of its own, and removes every account it made.
made_account=no
if ! getent passwd kx720hand >/dev/null; then made_account=yes; fi

remove_made_account() {
  if [ "$made_account" = yes ] && getent passwd kx720hand >/dev/null; then
    # The login account's home goes with it; the service account's home is the data directory.
    if [ "$(getent passwd kx720hand | cut -d: -f6)" = /home/kx720hand ]; then
      "${as_root[@]}" userdel -r kx720hand 2>/dev/null
    else
      "${as_root[@]}" userdel kx720hand
    fi
    ! getent group kx720hand >/dev/null || "${as_root[@]}" groupdel kx720hand
  fi
}

check_login_account_refused() {
  if [ "$made_account" = no ]; then
    echo "this machine has an account kx720hand: the login-account check is skipped" >&2
    return
  fi
  "${as_root[@]}" useradd -m -s /bin/bash kx720hand
  local output
  if output=$(DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y --no-install-recommends "$deb" 2>&1); then
    echo "the package adopted the login account kx720hand" >&2; exit 1
  fi
  grep -q "the existing account kx720hand (UID [0-9]*, shell /bin/bash) is not a system account" <<<"$output" ||
    { echo "no clear refusal of the login account:" >&2; echo "$output" >&2; exit 1; }
  "${as_root[@]}" dpkg --purge kx720hand >/dev/null
  # The refused account is the administrator's: the purge leaves it as it was.
  if [ "$(getent passwd kx720hand | cut -d: -f7)" != /bin/bash ] ||
    [ -n "$("${as_root[@]}" getent shadow kx720hand | cut -d: -f8)" ]; then
    echo "the purge changed the refused login account" >&2; exit 1
  fi
  remove_made_account
}

check_account_kept_after_purge() {
  getent passwd kx720hand >/dev/null || { echo "purge removed the account kx720hand" >&2; exit 1; }
  "${as_root[@]}" passwd -S kx720hand | awk '{exit $2 != "L"}' || { echo "kx720hand is not locked after purge" >&2; exit 1; }
  [ "$("${as_root[@]}" getent shadow kx720hand | cut -d: -f8)" = 1 ] ||
    { echo "kx720hand has not expired after purge" >&2; exit 1; }
  getent passwd "$(stat -c %u /var/lib/kx720hand)" >/dev/null ||
    { echo "/var/lib/kx720hand is owned by a UID without an account" >&2; exit 1; }
  # Installing again takes the kept account up: same UID, no longer expired.
  local uid
  uid=$(id -u kx720hand)
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y --no-install-recommends "$deb" >/dev/null
  if [ "$(id -u kx720hand)" != "$uid" ] || [ -n "$("${as_root[@]}" getent shadow kx720hand | cut -d: -f8)" ]; then
    echo "a new install did not take up the kept account kx720hand" >&2; exit 1
  fi
  "${as_root[@]}" dpkg --purge kx720hand >/dev/null
}
# --- end of the service account ---------------------------------------------------------------------------

trap '"${as_root[@]}" dpkg --purge kx720hand >/dev/null 2>&1 || true; remove_made_account' EXIT
check_login_account_refused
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
for file in $files; do
  if [ -f "$file" ] || [ -L "$file" ]; then echo "left after purge: $file" >&2; exit 1; fi
done
check_account_kept_after_purge
[ -f /var/lib/kx720hand/Option.ini ] || { echo "purge removed the hotel's data" >&2; exit 1; }
"${as_root[@]}" rm -r /var/lib/kx720hand
remove_made_account
echo "package checks passed"
