#!/usr/bin/env bash
# The runs under a fake clock leave the suite's own CTest log as the last one: the tests that skipped
# in the suite are read from it afterwards (CI runs those again as root), and the clock's runs once
# put their own log, with no skip in it, in its place.
# Usage: fake_clock_test.sh SOURCE_DIR
set -euo pipefail
src=$1
tmp=$(mktemp -d /tmp/rovlak-fake-clock.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
build=$tmp/build
mkdir -p "$build/Testing/Temporary"
cat >"$build/CTestTestfile.cmake" <<'CMAKE'
add_test(clock_sample "/bin/true")
set_tests_properties(clock_sample PROPERTIES LABELS clock)
CMAKE
printf 'the suite: [  SKIPPED ] Root.Only (1 ms)\n' >"$build/Testing/Temporary/LastTest.log"
bash "$src/scripts/fake-clock.sh" "$build" >"$tmp/out" 2>&1 || { cat "$tmp/out" >&2; exit 1; }
grep -qF 'the suite: [  SKIPPED ] Root.Only' "$build/Testing/Temporary/LastTest.log" ||
  { echo "the clock's runs replaced the suite's log:" >&2; cat "$build/Testing/Temporary/LastTest.log" >&2; exit 1; }
echo "the suite's log is the last one"
