#!/usr/bin/env bash
# Build options that ask for the benchmarks get them: without the tests the benchmark programs are
# still in the default build, and where Google Benchmark is missing configuring stops and says so.
# Usage: options_test.sh SOURCE_DIR
set -euo pipefail
src=$1
tmp=$(mktemp -d /tmp/rovlak-options.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
configure() {
  local dir=$1
  shift
  cmake -S "$src" -B "$tmp/$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DROVLAK_DESKTOP=OFF "$@" >"$tmp/$dir.log" 2>&1
}
configure alone -DROVLAK_TESTS=OFF -DROVLAK_BENCHMARKS=ON &
alone=$!
missing=0
configure missing -DROVLAK_TESTS=OFF -DROVLAK_BENCHMARKS=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=TRUE || missing=$?
alone_code=0
wait "$alone" || alone_code=$?

status=0
if [ "$alone_code" -ne 0 ]; then
  echo "configuring the benchmarks without the tests failed:" >&2
  tail -n 20 "$tmp/alone.log" >&2
  status=1
else
  all=$(grep '^build all: phony' "$tmp/alone/build.ninja")
  for program in driver_bench spv2_bench szv6_bench rsv2015_bench; do
    grep -q "bench/$program\b" <<<"$all" || { echo "the default build lacks $program" >&2; status=1; }
  done
  # Nothing of the tests themselves is built or registered.
  if grep -q "tests/[a-z0-9_]*_test\b" <<<"$all" || [ -e "$tmp/alone/CTestTestfile.cmake" ]; then
    echo "tests are built or registered although ROVLAK_TESTS=OFF" >&2
    status=1
  fi
fi
if [ "$missing" -eq 0 ] || ! grep -q 'ROVLAK_BENCHMARKS=ON needs Google Benchmark' "$tmp/missing.log"; then
  echo "without Google Benchmark, configuring with ROVLAK_BENCHMARKS=ON did not stop and say why:" >&2
  tail -n 20 "$tmp/missing.log" >&2
  status=1
fi
exit "$status"
