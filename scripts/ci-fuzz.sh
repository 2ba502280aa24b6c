#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each for a bounded time, two at once.
# A crash or failed expectation fails the job; its input stays in build-fuzz/fuzz-artifacts/<target>/,
# to be added to fuzz/regressions/<target>/ once mended (the normal suite replays that folder).
# KX720_FUZZ_SECONDS sets the time per target (default 60).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
seconds=${KX720_FUZZ_SECONDS:-60}
targets=(hand-request kind-handlers options options-roundtrip reader-replies http-body)

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKX720_FUZZ=ON -DKX720_BUILD_TESTS=OFF -DKX720_BUILD_BENCH=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build "$build" -j2 --target kx720-fuzzers

# New inputs and the options targets' files go to a private directory, in memory when there is one.
parent=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && parent=/dev/shm
work=$(mktemp -d "$parent/kx720-fuzz-XXXXXX")
trap 'rm -rf "$work"' EXIT
artifacts=$build/fuzz-artifacts
rm -rf "$artifacts"

# Runs one target for its time; its log goes to $work/<name>.log, its exit code to $work/<name>.rc.
run_target() {
  local name=$1 rc=0
  mkdir -p "$work/new-$name" "$artifacts/$name"
  TMPDIR=$work "$build/fuzz/fuzz-$name" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$name/" "$work/new-$name" "$root/fuzz/corpus/$name" \
    $([ -d "$root/fuzz/regressions/$name" ] && echo "$root/fuzz/regressions/$name") \
    >"$work/$name.log" 2>&1 || rc=$?
  echo "$rc" >"$work/$name.rc"
}
# Two lanes, one per core.
lane() { for name in "$@"; do run_target "$name"; done; }
lane "${targets[@]:0:3}" &
lane "${targets[@]:3}" &
wait

failed=0
printf '%-20s %12s %10s  %s\n' target executions exec/s result
for name in "${targets[@]}"; do
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name.log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/$name.log")
  if [ "$(cat "$work/$name.rc")" = 0 ]; then
    result=ok
  else
    result="FAILED: $(ls "$artifacts/$name" | head -1)"
    failed=1
  fi
  printf '%-20s %12s %10s  %s\n' "$name" "${runs:-?}" "${rate:-?}" "$result"
done
if ((failed)); then
  for name in "${targets[@]}"; do
    [ "$(cat "$work/$name.rc")" = 0 ] && continue
    echo "---- fuzz-$name (inputs in $artifacts/$name/)"
    grep -v '^#\|^INFO\|^stat::' "$work/$name.log" | tail -40
  done
  exit 1
fi
