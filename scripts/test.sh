#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds everything twice (plain, and with ASan+UBSan; warnings
# are errors in every CI build) and runs the whole suite in both; fuzzes each fuzz target for a bounded time, runs
# the permission tests as a non-root user, checks the Debian package and the hardening of what it holds, runs the
# threaded units under ThreadSanitizer and the reader tests under Wine.
set -euo pipefail
# The suite compares the program's English messages; the locale tests set their own.
export LANG=C.UTF-8
unset LC_ALL LC_MESSAGES LANGUAGE
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/ci-format.sh"
run_suite() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "$@"
  cmake --build "$dir" -j2
  (cd "$dir" && ctest --output-on-failure -j2 --timeout 300)
}
run_suite "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
"$root/scripts/ci-nonroot.sh" "$root/build"
"$root/scripts/ci-package.sh" "$root/build"
"$root/scripts/ci-hardening.sh" "$root/build"
"$root/scripts/ci-fuzz.sh"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS=suppressions=$root/tests/lsan.supp \
  run_suite "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DKX720_SANITIZE=ON
"$root/scripts/ci-tsan.sh"
"$root/scripts/ci-windows.sh"
