#!/usr/bin/env bash
# scripts/skipped.sh after a real CTest run (the tests registered as the suite registers them, run in
# parallel): every skip with the reason its test gave, and their count.
# Usage: skipped_test.sh SOURCE_DIR SKIP_SAMPLE_PROGRAM
set -euo pipefail
src=$1
sample=$2
tmp=$(mktemp -d /tmp/rovlak-skips.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
{
  for name in Passes SkipsWithAReason SkipsWithALongReason SkipsSilently; do
    echo "add_test([=[SkipSample.$name]=] \"$sample\" \"--gtest_filter=SkipSample.$name\")"
    echo "set_tests_properties([=[SkipSample.$name]=] PROPERTIES SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])"
  done
} >"$tmp/CTestTestfile.cmake"
ctest --test-dir "$tmp" -j4 >"$tmp/ctest.out"
grep -q '3 tests skipped\|tests passed, 0 tests failed out of 4' "$tmp/ctest.out"

out=$(bash "$src/scripts/skipped.sh" "$tmp")
echo "$out"
fail() { echo "$1" >&2; exit 1; }
[ "$(head -n 1 <<<"$out")" = "3 skipped:" ] || fail "the count is not the first line"
grep -qxF '  SkipSample.SkipsWithAReason: switching users needs root' <<<"$out" || fail "a reason is missing"
grep -qxF '  SkipSample.SkipsSilently: (no reason given)' <<<"$out" || fail "a skip without a reason is missing"
grep -qxF '  SkipSample.SkipsWithALongReason: no /tmp of its own here: line 1' <<<"$out" || fail "a long reason is missing"
grep -qxF '    line 4' <<<"$out" && ! grep -q 'line 5' <<<"$out" || fail "a long reason is not cut after four lines"
! grep -q Passes <<<"$out" || fail "a test that passed is named"

# A run without skips says so; a folder where CTest never ran is an error, not "0 skipped".
ctest --test-dir "$tmp" -R Passes >/dev/null
[ "$(bash "$src/scripts/skipped.sh" "$tmp")" = "0 skipped." ] || fail "a run without skips is not 0"
if bash "$src/scripts/skipped.sh" "$tmp/nowhere" 2>/dev/null; then fail "no log read as no skips"; fi
