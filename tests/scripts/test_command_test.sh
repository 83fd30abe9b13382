#!/usr/bin/env bash
# The test command runs every step whatever the one before it gave, and fails at the end where one
# failed: after a failing test, the skips' reasons, the clock's runs and the fuzzing still run (the
# fuzzing fails on a tree without its target). It fails where CTest found no test to run. On small
# trees of its own.
# Usage: test_command_test.sh SOURCE_DIR
set -euo pipefail
src=$1
tmp=$(mktemp -d /tmp/rovlak-test-command.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "$1" >&2; exit 1; }
source "$src/tests/scripts/small_tree.sh"
export XDG_CACHE_HOME=$tmp/cache

# A test that fails.
tree=$tmp/failing
small_tree "$tree" "$src"
printf 'inline constexpr int kExitCode = 1;\n' >"$tree/code.h"
code=0
out=$(small_run env FUZZ_SECONDS=1 bash "$tree/scripts/test.sh") || code=$?
[ "$code" != 0 ] || fail "a failing test passed the run: $out"
grep -qF '0% tests passed, 1 tests failed out of 1' <<<"$out" || fail "the test did not run: $out"
grep -qE '^0 skipped\.$' <<<"$out" || fail "the skips were not read after the failure: $out"
grep -qE 'Тесты часов' <<<"$out" || fail "the clock's runs did not run after the failure: $out"
grep -qF 'fuzz.sh (код' <<<"$out" || fail "the fuzzing did not run after the failure: $out"
grep -qE '^Тесты не прошли: CTest \(код [1-9][0-9]*\), fuzz\.sh \(код [1-9][0-9]*\)\.$' <<<"$out" || fail "the failures not named: $out"

# No test at all.
tree=$tmp/empty
small_tree "$tree" "$src"
sed -i '/^add_test(/d' "$tree/CMakeLists.txt"
code=0
out=$(small_run bash "$tree/scripts/test.sh") || code=$?
[ "$code" != 0 ] || fail "a run of no test passed: $out"
grep -qF 'No tests were found' <<<"$out" || fail "$out"
grep -qE '^Тесты не прошли: CTest \(код [1-9][0-9]*\)\.$' <<<"$out" || fail "the failure not named: $out"
echo "every step ran; the run failed"
