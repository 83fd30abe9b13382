#!/usr/bin/env bash
# Both commands from a clone whose path holds blanks, Cyrillic letters, quotes, a comma, an
# apostrophe, an ampersand and brackets (as accountants name folders), on a small tree of their
# own: scripts/test.sh builds there and runs a sanitized test program whose leak only the tree's
# suppressions excuse, which the build compiles into it; scripts/check.sh builds and runs its
# program. The tree finds its compiler's library folder, which the compiler probe of CMake loses in
# a path with a quote. A second run of either compiles nothing, and one of the check command does not
# configure either, until a file of the build's own changes. Where no folder can hold a link that the
# tools take, the command says which character they do not take.
# Usage: blank_path_test.sh SOURCE_DIR
set -euo pipefail
src=$1
tmp=$(mktemp -d /tmp/rovlak-blank.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "$1" >&2; exit 1; }
tree="$tmp/a b/Проверка отчётов/ООО \"Ромашка\", О'Нил & Ко (2015) [копия]"
source "$src/tests/scripts/small_tree.sh"
small_tree "$tree" "$src"
report="$tree/examples/Отчёт.XML"

# The links the commands make stay in this test's folder.
export XDG_CACHE_HOME=$tmp/cache
run() { small_run "$@"; }
compiled() { grep -cE 'Building (C|CXX) object' <<<"$1" || true; }
for pass in first second; do
  out=$(run bash "$tree/scripts/test.sh") || fail "scripts/test.sh failed from $tree ($pass run):"$'\n'"$(tail -n 30 <<<"$out")"
  grep -q '100% tests passed, 0 tests failed out of 1' <<<"$out" || fail "$out"
  # Its build's output is in its log, its step counter on the terminal.
  log=$(cat "$tree/build-asan/test-build.log")
  [ "$pass" = second ] || grep -qxE 'Сборка: шаг ([0-9]+) из \1' <<<"$out" || fail "the test command showed no progress: $out"
  ! grep -qE '^\[[0-9]+/[0-9]+\] ' <<<"$out" || fail "the test command showed the build's own output: $out"
  [ "$pass" = first ] || [ "$(compiled "$log")" = 0 ] || fail "the test command's second run compiled again:"$'\n'"$log"
  # The build's progress is shown while it builds (a step of the first build waits for it): its step
  # counter, up to its last step.
  shown=$tmp/shown.txt
  [ "$pass" = first ] || shown=
  code=0
  ROVLAK_SHOWN=$shown run bash "$tree/scripts/check.sh" "$report" >"$tmp/shown.txt" || code=$?
  out=$(cat "$tmp/shown.txt")
  [ "$code" = 0 ] || fail "scripts/check.sh failed from $tree ($pass run):"$'\n'"$out"
  grep -qF 'Итог: ошибок нет' <<<"$out" || fail "$out"
  [ "$pass" = second ] || grep -qxE 'Сборка: шаг ([0-9]+) из \1' <<<"$out" || fail "no progress shown: $out"
  log=$(cat "$tree/build/check-build.log")
  [ "$pass" = first ] || [ "$(compiled "$log")" = 0 ] || fail "the check command's second run compiled again:"$'\n'"$log"
  [ "$pass" = first ] || ! grep -q '^-- Configuring' <<<"$log" || fail "the check command's second run configured again:"$'\n'"$log"
done
# A changed header is seen through the link: the objects that include it, and only they, are built
# again.
printf 'inline constexpr int kExitCode = 0;  // changed\n' >"$tree/code.h"
out=$(run bash "$tree/scripts/check.sh" "$report") || fail "$out"
[ "$(compiled "$(cat "$tree/build/check-build.log")")" = 2 ] || fail "a changed header did not build both objects again"
# A changed file of the build's own configures again, by itself.
printf '# changed\n' >>"$tree/CMakeLists.txt"
out=$(run bash "$tree/scripts/check.sh" "$report") || fail "$out"
grep -q '^-- Configuring done' "$tree/build/check-build.log" || fail "a changed CMakeLists.txt was not configured again: $(cat "$tree/build/check-build.log")"

# No folder for a link: neither the cache nor the temporary folder has a path the tools take.
odd="$tmp/О'Нил"
mkdir -p "$odd"
rm -rf "$tree/build"
code=0
out=$(XDG_CACHE_HOME=$odd TMPDIR=$odd run bash "$tree/scripts/check.sh" "$report") || code=$?
[ "$code" = 2 ] || fail "exit $code without a folder for the link: $out"
grep -qF "содержит символ «\"»" <<<"$out" || fail "the character not named: $out"
grep -qF 'Перенесите клон' <<<"$out" || fail "what to do not said: $out"
[ ! -e "$tree/build/app" ] || fail "built without a folder for the link: $out"
