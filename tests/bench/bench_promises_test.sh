#!/usr/bin/env bash
# scripts/bench-promises.sh runs the tests that report the promised figures, ROUNDS times, and prints
# each figure's median and range; a test that fails stops it with its output. On stand-ins of the two
# test programs that report figures of their own.
# Usage: bench_promises_test.sh SOURCE_DIR
set -euo pipefail
src=$1
tmp=$(mktemp -d /tmp/rovlak-bench-promises.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "$1" >&2; exit 1; }
mkdir -p "$tmp/build/tests"
# Each run reports the next of its figures (a count kept in a file).
for program in desktop_check_binary_test protocol_test; do
  cat >"$tmp/build/tests/$program" <<SH
#!/bin/sh
n=\$(cat "$tmp/$program.n" 2>/dev/null || echo 0); n=\$((n + 1)); echo "\$n" >"$tmp/$program.n"
case "\$1" in --gtest_filter=*) ;; *) exit 3 ;; esac
[ -z "\${FAIL:-}" ] || { echo "[  FAILED  ] stand-in"; exit 1; }
echo "[ RUN      ] stand-in"
echo "[ figure ] $program figure: \$((n * 100)) ms"
echo "[       OK ] stand-in"
SH
  chmod +x "$tmp/build/tests/$program"
done
out=$(bash "$src/scripts/bench-promises.sh" -n 3 "$tmp/build") || fail "$out"
[ "$(wc -l <<<"$out")" = 2 ] || fail "not a line a figure: $out"
grep -qxF 'desktop_check_binary_test figure: 200 ms median of 3 (100 to 300)' <<<"$out" || fail "$out"
grep -qxF 'protocol_test figure: 200 ms median of 3 (100 to 300)' <<<"$out" || fail "$out"
code=0
out=$(FAIL=1 bash "$src/scripts/bench-promises.sh" -n 1 "$tmp/build" 2>&1) || code=$?
[ "$code" != 0 ] || fail "a failing test gave figures: $out"
grep -qF 'stand-in' <<<"$out" || fail "the failure not shown: $out"
code=0
out=$(bash "$src/scripts/bench-promises.sh" "$tmp/none" 2>&1) || code=$?
[ "$code" = 2 ] && grep -qF 'build the tests first' <<<"$out" || fail "a build without the tests: exit $code: $out"
echo "the figures' medians"
