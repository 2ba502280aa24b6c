#!/usr/bin/env bash
# CI job: builds the Debian packages from the already-built build/ twice (the same bytes both times), checks
# them with lintian and dpkg-deb,
# then installs and purges them in the combinations a site uses: the server alone (no Qt), the server with
# its window, and the reader library with its development files alone (a C program built with pkg-config).
# With the server installed it checks the unit (systemd-analyze verify, security rating at most 3.0), the
# account, the data directory, the manual pages and the installed documents' links; that the service is not
# enabled on install and stays enabled across an upgrade where it was; that a run as root in the data
# directory is named and leaves the service's account a warning, not a silent loss. After each purge, that
# only the data directory's contents and the locked service account stay. Before that, an install over a
# login account named kx720hand must be refused. The documents' commands for the service's account (the
# Option.ini copy, --check with a virtual reader) run as written, as root with runuser and through sudo
# where it is installed; the window, started in Chinese, finds a font with the glyphs of its Chinese texts.
# The install steps need root (sudo otherwise) and are skipped where kx720hand is installed already.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
as_root=()
as_account=(runuser -u kx720hand --)  # the service's account, as an administrator runs its commands
[ "$(id -u)" -eq 0 ] || { as_root=(sudo); as_account=(sudo -u kx720hand); }
packages=(kx720hand kx720hand-desk libkx720reader1 libkx720reader-dev)
declare -A deb
for file in $("$root/scripts/package.sh" "${1:-$root/build}" | grep "^$root/build-package/.*\.deb$"); do
  deb[$(dpkg-deb -f "$file" Package)]=$file
done
for package in "${packages[@]}"; do
  [ -n "${deb[$package]:-}" ] || { echo "package.sh made no $package" >&2; exit 1; }
  echo "package: ${deb[$package]} ($(dpkg-deb -f "${deb[$package]}" Installed-Size) KiB installed)"
  top=$(dpkg-deb -c "${deb[$package]}" | awk '$6 == "./" {print $1}')
  [ "$top" = drwxr-xr-x ] || { echo "$package's ./ is $top, not drwxr-xr-x" >&2; exit 1; }
done
# Packages made again from the same commit are the same bytes, though every file was installed anew.
checksums=$(cd "$root/build-package" && sha256sum "${deb[@]##*/}")
"$root/scripts/package.sh" "${1:-$root/build}" >/dev/null
if ! again=$(cd "$root/build-package" && sha256sum "${deb[@]##*/}") || [ "$again" != "$checksums" ]; then
  echo "a second package.sh run made other packages:" >&2
  diff <(echo "$checksums") <(echo "$again") >&2
  exit 1
fi

lintian --pedantic --display-info --fail-on error "${deb[@]}" | tee "$root/build-package/lintian.txt"
# Tags once reported and mended: they must not come back.
for tag in no-symbols-control-file symbols-file-missing-build-depends-package-field desktop-entry-lacks-keywords-entry \
  binary-has-unneeded-section; do
  if grep -q " $tag" "$root/build-package/lintian.txt"; then echo "lintian reports $tag again" >&2; exit 1; fi
done

# expect_files PACKAGE FILE...: each file is in the package.
expect_files() {
  local package=$1 listing
  shift
  listing=$(dpkg-deb -c "${deb[$package]}" | awk '{print $6}')
  for file in "$@"; do
    grep -qxF "$file" <<<"$listing" || { echo "missing from $package: $file" >&2; exit 1; }
  done
}
# absent_files PACKAGE PATTERN...: no file of the package matches an extended regular expression.
absent_files() {
  local package=$1 listing
  shift
  listing=$(dpkg-deb -c "${deb[$package]}" | awk '{print $6}')
  for pattern in "$@"; do
    if grep -qE "$pattern" <<<"$listing"; then echo "$package holds $(grep -E "$pattern" <<<"$listing")" >&2; exit 1; fi
  done
}
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
expect_files kx720hand ./usr/bin/kx720hand ./usr/bin/kx720-virtual-reader ./usr/bin/kx720-pms \
  ./usr/lib/udev/rules.d/60-kx720-reader.rules ./usr/lib/systemd/system/kx720hand.service \
  ./usr/lib/systemd/system/kx720hand@.service \
  ./usr/share/doc/kx720hand/copyright ./usr/share/doc/kx720hand/README.md.gz \
  ./usr/share/doc/kx720hand/protocol.md.gz ./usr/share/doc/kx720hand/http-api.md.gz ./usr/share/doc/kx720hand/reader-library.md.gz \
  ./usr/share/man/man8/kx720hand.8.gz ./usr/share/man/man1/kx720-pms.1.gz ./usr/share/man/man1/kx720-virtual-reader.1.gz \
  ./usr/share/doc/kx720hand/运维手册.md.gz ./usr/share/locale/zh_CN/LC_MESSAGES/kx720hand.mo
# The developer's and the Windows guide belong to the source; documents over 4 KiB are compressed.
absent_files kx720hand 'development\.md' 'windows\.md' '\.png$' '^\./usr/share/doc/kx720hand/docs/'
while read -r size file; do
  case "$file" in *.gz | */copyright) ;; *) [ "$size" -le 4096 ] || { echo "not compressed: $file" >&2; exit 1; } ;; esac
done < <(dpkg-deb -c "${deb[kx720hand]}" | awk '$1 ~ /^-/ && $6 ~ /^\.\/usr\/share\/doc\// {print $3, $6}')
dpkg-deb -c "${deb[kx720hand]}" | awk '{print $6}' | grep -qE '^\./usr/share/doc/kx720hand/examples/Option\.ini(\.gz)?$' ||
  { echo "kx720hand holds no example Option.ini" >&2; exit 1; }
expect_files kx720hand-desk "./usr/lib/$multiarch/kx720hand/libkx720desk.so" ./usr/share/applications/kx720hand.desktop \
  ./usr/share/icons/hicolor/scalable/apps/kx720hand.svg ./usr/share/doc/kx720hand-desk/copyright
expect_files libkx720reader1 "./usr/lib/$multiarch/libKX720Reader.so.1" ./usr/share/doc/libkx720reader1/copyright
expect_files libkx720reader-dev "./usr/lib/$multiarch/libKX720Reader.so" ./usr/include/kx720reader.h \
  "./usr/lib/$multiarch/pkgconfig/kx720reader.pc" ./usr/share/doc/libkx720reader-dev/copyright
absent_files libkx720reader1 '^\./usr/lib/libKX720Reader'
absent_files libkx720reader-dev '^\./usr/lib/libKX720Reader'
# Both library packages can be installed for several architectures at once.
for package in libkx720reader1 libkx720reader-dev; do
  [ "$(dpkg-deb -f "${deb[$package]}" Multi-Arch)" = same ] || { echo "$package is not Multi-Arch: same" >&2; exit 1; }
done
# The server's programs serve a caller of any architecture.
[ "$(dpkg-deb -f "${deb[kx720hand]}" Multi-Arch)" = foreign ] || { echo "kx720hand is not Multi-Arch: foreign" >&2; exit 1; }
# A desk shows the window's Chinese, and Qt's own buttons in Chinese, with what kx720hand-desk depends on.
for dependency in "fonts-noto-cjk | fonts-wqy-zenhei" qt6-translations-l10n; do
  dpkg-deb -f "${deb[kx720hand-desk]}" Depends | tr ',' '\n' | sed 's/^ *//' | grep -qxF "$dependency" ||
    { echo "kx720hand-desk does not depend on $dependency" >&2; exit 1; }
done
# The symbols file names every export of the header, each with the version that brought it, and the
# development package a build-dependency on which raises a program's dependency.
work=$(mktemp -d)
dpkg-deb -e "${deb[libkx720reader1]}" "$work"
exports=$(sed -nE 's/^KX720_EXPORT int32_t KX720_CALL ([A-Za-z0-9_]+)\(.*/\1/p' "$root/reader/include/kx720reader.h" | sort)
[ "$(head -n 1 "$work/symbols")" = "libKX720Reader.so.1 libkx720reader1 #MINVER#" ] && [ -n "$exports" ] &&
  [ "$(sed -n 2p "$work/symbols")" = "* Build-Depends-Package: libkx720reader-dev" ] &&
  [ "$(sed -nE 's/^ ([A-Za-z0-9_]+)@Base 1\.(0|1)\.0\.0$/\1/p' "$work/symbols" | sort)" = "$exports" ] &&
  grep -qx ' SelectReader@Base 1.1.0.0' "$work/symbols" &&
  [ "$(wc -l < "$work/symbols")" -eq "$(($(wc -l <<< "$exports") + 2))" ] ||
  { echo "the symbols file does not give the header's exports at 1.0.0.0 (SelectReader at 1.1.0.0) and Build-Depends-Package:" >&2
    cat "$work/symbols" >&2; exit 1; }
grep -qx "libdir=\${prefix}/lib/$multiarch" <(dpkg-deb --fsys-tarfile "${deb[libkx720reader-dev]}" |
  tar -xO "./usr/lib/$multiarch/pkgconfig/kx720reader.pc") || { echo "kx720reader.pc names another libdir" >&2; exit 1; }
rm -r "$work"
# A server box installs no Qt: the window and its libraries come only with kx720hand-desk.
if dpkg-deb -f "${deb[kx720hand]}" Depends | grep -qi qt; then
  echo "kx720hand depends on Qt: $(dpkg-deb -f "${deb[kx720hand]}" Depends)" >&2
  exit 1
fi

# apt resolves the packages' dependencies; the machine's own copy is left as it was found.
if dpkg-query -W -f='${Status}' kx720hand 2>/dev/null | grep -q 'install ok installed'; then
  echo "kx720hand is installed on this machine already: install and purge checks skipped" >&2
  exit 0
fi
purge_all() { "${as_root[@]}" dpkg --purge "${packages[@]}" >/dev/null 2>&1 || true; }

# --- The service account ----------------------------------------------------------------------------------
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
  if output=$(DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y --no-install-recommends \
    "${deb[kx720hand]}" "${deb[libkx720reader1]}" 2>&1); then
    echo "the package adopted the login account kx720hand" >&2; exit 1
  fi
  grep -q "the existing account kx720hand (UID [0-9]*, shell /bin/bash) is not a system account" <<<"$output" ||
    { echo "no clear refusal of the login account:" >&2; echo "$output" >&2; exit 1; }
  "${as_root[@]}" dpkg --purge kx720hand libkx720reader1 >/dev/null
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
  install_packages kx720hand libkx720reader1
  if [ "$(id -u kx720hand)" != "$uid" ] || [ -n "$("${as_root[@]}" getent shadow kx720hand | cut -d: -f8)" ]; then
    echo "a new install did not take up the kept account kx720hand" >&2; exit 1
  fi
  "${as_root[@]}" dpkg --purge kx720hand libkx720reader1 >/dev/null
}
# --- end of the service account ---------------------------------------------------------------------------
trap 'purge_all; remove_made_account' EXIT

# install_packages PACKAGE...: installs the given packages from their files, with what they depend on; the
# maintainer scripts say nothing of their own (no adduser warning, no enabling of the service).
install_packages() {
  local files=() output
  for package in "$@"; do files+=("${deb[$package]}"); done
  output=$(DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y --no-install-recommends "${files[@]}" 2>&1) ||
    { echo "$output" >&2; return 1; }
  expect_quiet_maintainer_scripts "$output"
}

# expect_quiet_maintainer_scripts OUTPUT: nothing of adduser's and no enabling in an install's output.
expect_quiet_maintainer_scripts() {
  if grep -E "home dir|adduser:|[Ww]arning: .*kx720hand|Created symlink" <<<"$1"; then
    echo "installing said more than it should (above)" >&2; exit 1
  fi
}

# upgrade_server: the same package again; dpkg runs postinst configure with the installed version, as an
# upgrade does.
upgrade_server() {
  local output
  output=$("${as_root[@]}" dpkg -i "${deb[kx720hand]}" 2>&1) || { echo "$output" >&2; exit 1; }
  expect_quiet_maintainer_scripts "$output"
}

# purge PACKAGE...: purges them and checks that none of their files stays.
purge() {
  local files
  files=$(dpkg -L "$@")
  "${as_root[@]}" dpkg --purge "$@" >/dev/null
  for file in $files; do
    if [ -f "$file" ] || [ -L "$file" ]; then echo "left after purge: $file" >&2; exit 1; fi
  done
}

# The installed server's service, account and data directory.
check_installed_server() {
  local unit=/usr/lib/systemd/system/kx720hand.service instance=/usr/lib/systemd/system/kx720hand@desk2.service
  systemd-analyze verify "$unit"
  systemd-analyze security --offline=true --threshold=30 "$unit" | tail -n 1
  # The template for one instance per reader, verified as the instance desk2, with its own data directory and
  # the plain unit's hardening (both are made from one file).
  systemd-analyze verify "$instance"
  systemd-analyze security --offline=true --threshold=30 "$instance" | tail -n 1
  grep -qx 'ExecStart=/usr/bin/kx720hand --headless --data-dir /var/lib/kx720hand/%i' "${unit%.service}@.service" ||
    { echo "kx720hand@.service does not run with /var/lib/kx720hand/%i" >&2; exit 1; }
  id -nG kx720hand | tr ' ' '\n' | grep -qx plugdev || { echo "kx720hand is not in plugdev" >&2; exit 1; }
  [ "$(stat -c %U /var/lib/kx720hand)" = kx720hand ] || { echo "/var/lib/kx720hand is not kx720hand's" >&2; exit 1; }
  /usr/bin/kx720hand --version
  /usr/bin/kx720-pms --help >/dev/null
  man -w kx720hand kx720-pms kx720-virtual-reader >/dev/null
  check_installed_document_links
}

# Every relative link of the installed Markdown documents leads to an installed file.
check_installed_document_links() {
  local doc=/usr/share/doc/kx720hand document target
  for document in "$doc"/*.md.gz "$doc"/*.md; do
    [ -e "$document" ] || continue
    while read -r target; do
      target=${target%%#*}
      [ -z "$target" ] || [ -e "$doc/$target" ] || { echo "$document links $target, which is not installed" >&2; exit 1; }
    done < <(zcat -f "$document" | grep -oE '\]\([^)]*\)' | sed -E 's/^\]\((.*)\)$/\1/' | grep -vE '^[a-z]+:')
  done
}

# Not enabled on install; an upgrade keeps it enabled where an administrator enabled it, and a purge
# takes the links away. systemctl reads the links itself where systemd does not run.
check_enabling() {
  [ "$(systemctl is-enabled kx720hand.service 2>&1)" = disabled ] ||
    { echo "a new install enabled the service: $(systemctl is-enabled kx720hand.service 2>&1)" >&2; exit 1; }
  "${as_root[@]}" systemctl enable kx720hand.service 2>/dev/null
  upgrade_server
  [ "$(systemctl is-enabled kx720hand.service 2>&1)" = enabled ] || { echo "an upgrade disabled the service" >&2; exit 1; }
  "${as_root[@]}" systemctl disable kx720hand.service 2>/dev/null
  upgrade_server
  [ "$(systemctl is-enabled kx720hand.service 2>&1)" = disabled ] ||
    { echo "an upgrade enabled the disabled service" >&2; exit 1; }
}

# The account's data directory, used by root and then by the account: root is told to run as kx720hand, its
# check makes no Client.db, and what its start left that the account cannot write is named to the account
# by --check (a FAIL) and at start (a warning) with its owner: nothing is lost without a word.
check_root_run_in_data_directory() {
  local data=/var/lib/kx720hand output port
  port=$((20000 + RANDOM % 20000))
  printf '[SysOption]\nHandPortNo=%s\n' "$port" | "${as_account[@]}" tee "$data/Option.ini" >/dev/null
  output=$("${as_root[@]}" /usr/bin/kx720hand --check --data-dir "$data" || true)
  grep -qF "sudo -u kx720hand kx720hand --check --data-dir $data/" <<<"$output" ||
    { echo "a root check did not name the account's command:" >&2; echo "$output" >&2; exit 1; }
  [ ! -e "$data/Client.db" ] || { echo "a check made $data/Client.db" >&2; exit 1; }
  output=$("${as_root[@]}" timeout -s TERM 5 /usr/bin/kx720hand --headless --data-dir "$data" 2>&1 >/dev/null || true)
  grep -qF "run it as kx720hand: sudo -u kx720hand kx720hand --headless --data-dir $data/" <<<"$output" ||
    { echo "a root start did not warn:" >&2; echo "$output" >&2; exit 1; }
  local log
  log="$data/$(date +%Y%m%d).LOG"
  [ "$("${as_root[@]}" stat -c %U "$log")" = root ] || { echo "the root start wrote no day log of its own" >&2; exit 1; }
  output=$("${as_account[@]}" /usr/bin/kx720hand --check --data-dir "$data" || true)
  grep -qF "FAIL  $log belongs to user root" <<<"$output" ||
    { echo "the account's check did not name root's day log:" >&2; echo "$output" >&2; exit 1; }
  output=$("${as_account[@]}" timeout -s TERM 5 /usr/bin/kx720hand --headless --data-dir "$data" 2>&1 >/dev/null || true)
  grep -qF "warning: $log belongs to user root" <<<"$output" ||
    { echo "the account's start did not warn of root's day log:" >&2; echo "$output" >&2; exit 1; }
  "${as_root[@]}" find "$data" -mindepth 1 ! -name Option.ini -delete
}

# documented LINE: fails, naming the document, unless the installed README, the Chinese guide and the manual
# page each give LINE as a line of its own (blanks before it aside).
documented() {
  local document text
  for document in README.md.gz 运维手册.md.gz kx720hand.8; do
    case $document in
      *.md.gz) text=$(zcat "/usr/share/doc/kx720hand/$document") ;;
      *) text=$(LC_ALL=C MANWIDTH=300 man "$document" 2>/dev/null | col -b) ;;
    esac
    # grep reads to the end (no -q), so that sed never meets a closed pipe.
    sed 's/^[[:blank:]]*//' <<<"$text" | grep -xF -- "$1" >/dev/null || { echo "$document does not give: $1" >&2; exit 1; }
  done
}

# The documents' commands for the service's account, run as they stand: the example Option.ini copied
# (0600, the account's), a virtual reader run as the account on a socket the account can reach, and --check
# with it passes. As root the runuser forms; the sudo forms too where sudo is installed.
check_documented_account_commands() {
  local data=/var/lib/kx720hand output reader prefix copy start check line
  local forms=("runuser -u kx720hand --")
  command -v sudo >/dev/null && forms+=("sudo -u kx720hand")
  for prefix in "${forms[@]}"; do
    "${as_root[@]}" rm -f "$data/Option.ini"
    copy="zcat /usr/share/doc/kx720hand/examples/Option.ini.gz | install -m 600 -o kx720hand -g kx720hand /dev/stdin /var/lib/kx720hand/Option.ini"
    [ "$prefix" = "runuser -u kx720hand --" ] || copy=${copy/| install/| sudo install}
    start="$prefix kx720-virtual-reader --socket /var/lib/kx720hand/reader.sock --tag 3D2C1B0A </dev/null &"
    check="$prefix env KX720_VIRTUAL_READER=/var/lib/kx720hand/reader.sock kx720hand --check --data-dir /var/lib/kx720hand"
    for line in "$copy" "$start" "$check"; do documented "$line"; done
    eval "$copy"
    [ "$(stat -c '%a %U %G' "$data/Option.ini")" = "600 kx720hand kx720hand" ] ||
      { echo "the documented copy made $(stat -c '%a %U %G' "$data/Option.ini")" >&2; exit 1; }
    cmp -s "$data/Option.ini" <(zcat /usr/share/doc/kx720hand/examples/Option.ini.gz) || { echo "the copy differs" >&2; exit 1; }
    # The HTTP token set, as the documents go on to do: a private file holding it is no problem.
    printf '[Http]\nToken=0123456789abcdef0123\n' | "${as_root[@]}" tee -a "$data/Option.ini" >/dev/null
    eval "$start"
    reader=$!
    for _ in $(seq 50); do [ -S "$data/reader.sock" ] && break; sleep 0.1; done
    output=$(eval "$check") ||
      { echo "the documented --check ($prefix) failed:" >&2; echo "$output" >&2; kill "$reader"; exit 1; }
    kill "$reader"
    wait "$reader" || true
    grep -q "^ok    KX720 reader /var/lib/kx720hand/reader.sock found" <<<"$output" ||
      { echo "the documented --check did not use the virtual reader:" >&2; echo "$output" >&2; exit 1; }
  done
  "${as_root[@]}" find "$data" -mindepth 1 -delete
}

# The window as the desktop entry starts it, under zh_CN.UTF-8: each font family the window asks Qt for
# resolves, as fontconfig resolves it for Chinese, to a font that has every Chinese character of the
# window's texts (the sources' and the installed catalogue's), so that none shows as an empty box.
check_window_chinese_font() {
  local data families family resolved charset
  data=$(mktemp -d)
  XDG_DATA_HOME="$data" LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='qt.text.font.match.debug=true' \
    KX720_VIRTUAL_READER="$data/no-reader.sock" \
    timeout -s TERM 5 /usr/bin/kx720hand --user-data-dir 2>"$data/errors.txt" >/dev/null || true
  mapfile -t families < <(sed -nE 's/^ +family: ([A-Za-z][A-Za-z0-9 ]*[A-Za-z0-9]) \[.*$/\1/p' "$data/errors.txt" | sort -u)
  [ "${#families[@]}" -gt 0 ] || { echo "the window asked for no font:" >&2; cat "$data/errors.txt" >&2; exit 1; }
  charset=$({ cd "$root" && git ls-files -z -- '*.cpp' '*.h' ':!tests' ':!bench' ':!fuzz' | xargs -0 cat
    msgunfmt /usr/share/locale/zh_CN/LC_MESSAGES/kx720hand.mo; } |
    perl -CSD -ne '$seen{sprintf "%x", ord $1} = 1 while /([\x{3000}-\x{9fff}\x{ff00}-\x{ffef}])/g;
      END { print join " ", sort keys %seen }')
  for family in "${families[@]}"; do
    resolved=$(fc-match -f '%{family[0]}' "$family:lang=zh-cn")
    [ -n "$(fc-list ":family=$resolved:charset=$charset" family)" ] ||
      { echo "the window's font $family resolves to $resolved, which lacks Chinese glyphs" >&2; exit 1; }
    echo "window font: $family -> $resolved, with the glyphs of $(wc -w <<<"$charset") Chinese characters"
  done
  rm -r "$data"
}

# Purging the server leaves the hotel's data and the service's account, locked.
purge_server_keeping_data() {
  echo 'Option.ini left by the hotel' | "${as_root[@]}" tee /var/lib/kx720hand/Option.ini >/dev/null
  purge "$@"
  check_account_kept_after_purge
  [ -f /var/lib/kx720hand/Option.ini ] || { echo "purge removed the hotel's data" >&2; exit 1; }
  "${as_root[@]}" rm -r /var/lib/kx720hand
}

# The window asked for, with a display there; ended by SIGTERM after a few seconds if it runs.
run_window() {
  local data status=0
  data=$(mktemp -d)
  QT_QPA_PLATFORM=offscreen KX720_VIRTUAL_READER="$data/no-reader.sock" \
    timeout --preserve-status -s TERM 5 /usr/bin/kx720hand --data-dir "$data" 2>"$data/errors.txt" || status=$?
  cat "$data/errors.txt" >&2
  rm -r "$data"
  return "$status"
}

check_login_account_refused

echo "--- server only (with the library it depends on)"
install_packages kx720hand libkx720reader1  # the library is the server's dependency
check_installed_server
check_enabling
check_root_run_in_data_directory
check_documented_account_commands
status=0
run_window || status=$?
[ "$status" -eq 3 ] || { echo "the window without kx720hand-desk exited $status, not 3" >&2; exit 1; }
purge_server_keeping_data kx720hand libkx720reader1

echo "--- server and window"
install_packages kx720hand kx720hand-desk libkx720reader1
check_installed_server
run_window || { echo "the window did not run and stop cleanly" >&2; exit 1; }
check_window_chinese_font
purge kx720hand-desk
/usr/bin/kx720hand --version >/dev/null
purge_server_keeping_data kx720hand libkx720reader1

echo "--- library and development files alone"
install_packages libkx720reader1 libkx720reader-dev
! dpkg-query -W -f='${Status}' kx720hand 2>/dev/null | grep -q 'install ok' ||
  { echo "the library pulled in the server" >&2; exit 1; }
work=$(mktemp -d)
cat >"$work/caller.c" <<'PROGRAM'
#include <stdio.h>
#include <kx720reader.h>

int main(void)
{
    uint8_t card[4];
    int32_t code = ReadRFID(card);
    printf("ReadRFID: %d\n", (int)code);
    return code == 1 ? 0 : 1; /* no reader here */
}
PROGRAM
# shellcheck disable=SC2046
cc -Wall -Werror -o "$work/caller" "$work/caller.c" $(pkg-config --cflags --libs kx720reader)
KX720_VIRTUAL_READER="$work/no-reader.sock" "$work/caller"
rm -r "$work"
purge libkx720reader-dev libkx720reader1

remove_made_account
trap - EXIT
echo "package checks passed"
