#!/usr/bin/env bash
# Builds the tests of the threaded units (reader library, request server, HTTP endpoint, log, record store, hand
# device) with ThreadSanitizer in build-tsan/ and runs them; any race reported fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-tsan
readers=()
# Not here: the Windows backend's test (Windows only) and the emulated-desk test, which needs umockdev's
# preload library in front of the program (it runs in the plain and sanitizer suites).
for source in "$root"/tests/reader/*Test.cpp; do
  name=$(basename "$source" .cpp)
  [[ $name == WindowsHidBackendTest || $name == HidapiDeskTest ]] || readers+=("reader$name")
done
programs=(tests/server/server_tests tests/endpoint/endpoint_tests tests/host/host_tests tests/admin/admin_tests tests/doorlock/doorlock_tests
          tests/hand/hand_tests tests/hand/hand_kx720_tests)
for reader in "${readers[@]}"; do programs+=("tests/reader/$reader"); done

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX720_TSAN=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
targets=()
for program in "${programs[@]}"; do targets+=("$(basename "$program")"); done
cmake --build "$build" -j2 --target "${targets[@]}" kx720-virtual-reader

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp"
failed=0
for program in "${programs[@]}"; do
  echo "== $(basename "$program") under ThreadSanitizer"
  (cd "$build" && "$build/$program" --gtest_brief=1) || failed=1
done
exit "$failed"
