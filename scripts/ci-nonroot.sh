#!/usr/bin/env bash
# Runs the test programs whose permission cases only mean something without root as the user
# nobody, from the already-built build/ (run scripts/test.sh or build it first). Fails when any of
# their tests is still skipped; the cases that need root to set up are left to the root suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
programs=(tests/common/common_tests tests/admin/admin_tests tests/doorlock/doorlock_tests)
user=nobody
group=nogroup
# Cases that need root to set up (giving a file to another user); the root suite runs them.
root_only='-LogFileTest.AFileOfAnotherUserIsRefused'

# The build tree may sit where nobody cannot reach it (e.g. under /root): the programs and the
# reader library they load are copied into a directory of their own that nobody can read.
work=$(mktemp -d /tmp/kx720-nonroot-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/tmp"
for program in "${programs[@]}"; do cp "$build/$program" "$work/bin/"; done
cp -P "$build"/libKX720Reader.so* "$work/bin/"
chmod -R a+rX "$work"
chown "$user:$group" "$work/tmp"

failed=0
for program in "${programs[@]}"; do
  name=$(basename "$program")
  echo "== $name as $user"
  log="$work/$name.txt"
  if ! (cd "$work/tmp" && setpriv --reuid="$user" --regid="$group" --clear-groups --reset-env \
          env TMPDIR="$work/tmp" LD_LIBRARY_PATH="$work/bin" "$work/bin/$name" --gtest_brief=1 --gtest_filter="$root_only") >"$log" 2>&1; then
    failed=1
  fi
  cat "$log"
  if grep -q '^\[  SKIPPED \]' "$log"; then
    echo "ci-nonroot: $name still skips tests as $user" >&2
    failed=1
  fi
done
exit "$failed"
