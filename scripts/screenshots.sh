#!/usr/bin/env bash
# Takes the README's screenshots from the real program under Xvfb: the main window, and the hand test
# dialog opened through the menu (Alt+T, T). Writes docs/main-window.png and docs/hand-test-dialog.png.
# Needs a built build/kx720hand (or KX720HAND=path), xvfb-run, xdotool and ImageMagick's import
# (all installed by scripts/install-deps.sh). Xvfb runs no window manager, so windows have no title bar.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=${KX720HAND:-$root/build/kx720hand}

if [ "${1:-}" != --inside-xvfb ]; then
  KX720HAND=$program xvfb-run -a -s '-screen 0 1280x800x24' "$0" --inside-xvfb
  echo "written: docs/main-window.png docs/hand-test-dialog.png"
  exit 0
fi

data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
# A free port, so a server already running here does not get in the way.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("",0)); print(s.getsockname()[1])')
printf '[SysOption]\r\nHandPortNo=%s\r\n' "$port" > "$data/Option.ini"

"$program" --data-dir "$data/" 2> /dev/null &
pid=$!
main=$(xdotool search --sync --onlyvisible --name '^星桥云手牌接口$' | head -n1)
sleep 1   # let the first paint finish
import -window "$main" "$root/docs/main-window.png"
xdotool windowfocus --sync "$main" key alt+t
xdotool key t
dialog=$(xdotool search --sync --onlyvisible --name '^测试' | head -n1)
sleep 1
import -window "$dialog" "$root/docs/hand-test-dialog.png"
# Closing the window asks for the administrator password; this throw-away run has nothing to keep.
kill -9 "$pid"
wait "$pid" 2> /dev/null || true
