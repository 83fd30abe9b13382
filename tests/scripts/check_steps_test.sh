#!/usr/bin/env bash
# The check command's words around its build, on a small tree of its own: the step counter counts the
# build's own steps, one count from the first (CMake's look at its own files before a build that
# configures again is none of them); Ctrl-C during the build ends with exit code 130 and says so; a
# folder in place of a report is said at once, with the loop that checks each report of it.
# Usage: check_steps_test.sh SOURCE_DIR
set -euo pipefail
src=$1
tmp=$(mktemp -d /tmp/rovlak-check-steps.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "$1" >&2; exit 1; }
source "$src/tests/scripts/small_tree.sh"
export XDG_CACHE_HOME=$tmp/cache
tree=$tmp/клон
small_tree "$tree" "$src"
report=$tree/examples/Отчёт.XML

counts() { sed -n 's/^Сборка: шаг \([0-9]*\) из \([0-9]*\)$/\1 \2/p' <<<"$1"; }
out=$(small_run bash "$tree/scripts/check.sh" "$report") || fail "$out"
[ -n "$(counts "$out")" ] || fail "no step shown: $out"
# A changed file of the build's own: the build configures again before its steps. On a terminal
# (script's), where every step is shown.
printf '# changed\n' >>"$tree/CMakeLists.txt"
touch "$tree/code.h"
command -v script >/dev/null || fail "no script (util-linux) to give the command a terminal"
# script runs the command with $SHELL, or sh where none is set (dash knows no $'…' of printf %q): the
# names reach it through the environment.
out=$(CHECK_SH="$tree/scripts/check.sh" REPORT="$report" \
      small_run script -qec 'bash "$CHECK_SH" "$REPORT"' /dev/null | tr '\r' '\n') ||
  fail "$out"
grep -q 'Re-running CMake' "$tree/build/check-build.log" || fail "no configuration again: $(cat "$tree/build/check-build.log")"
! counts "$out" | grep -q '^0 ' || fail "a step 0 shown: $out"
[ "$(counts "$out" | cut -d' ' -f2 | sort -u | wc -l)" = 1 ] || fail "more than one count: $out"

# Ctrl-C while a step of the build runs.
printf 'touch %q && sleep 60\n' "$tmp/began" >"$tree/slow.sh"
printf 'add_custom_target(slow ALL COMMAND sh ${CMAKE_SOURCE_DIR}/slow.sh)\n' >>"$tree/CMakeLists.txt"
# (A session of its own, whose process group the stop ends, as Ctrl-C does.)
setsid env --default-signal=INT -u BUILD_DIR JOBS=1 bash -c 'echo $$ >"$1" && exec bash "$2" "$3"' bash "$tmp/group" "$tree/scripts/check.sh" \
  "$report" >"$tmp/out.txt" 2>&1 &
waited=$!
for _ in $(seq 1200); do
  [ ! -e "$tmp/began" ] || break
  sleep 0.1
done
[ -e "$tmp/began" ] || fail "the slow step never began: $(cat "$tmp/out.txt")"
kill -INT -- "-$(cat "$tmp/group")" || fail "the command was not there to stop: $(cat "$tmp/out.txt")"
code=0
wait "$waited" || code=$?
[ "$code" = 130 ] || fail "exit $code after Ctrl-C: $(cat "$tmp/out.txt")"
grep -qxF 'Сборка прервана (Ctrl-C); следующий запуск продолжит ее.' "$tmp/out.txt" || fail "not said: $(cat "$tmp/out.txt")"
! grep -qE 'Итог|не удалась' "$tmp/out.txt" || fail "more than the stop said after Ctrl-C: $(cat "$tmp/out.txt")"

# A folder of reports.
code=0
out=$(small_run bash "$tree/scripts/check.sh" "$tree/examples/") || code=$?
[ "$code" = 2 ] || fail "exit $code for a folder: $out"
grep -qxF "Это папка, а команда проверяет один отчет: $tree/examples/" <<<"$out" || fail "$out"
grep -qF "/*.XML; do " <<<"$out" || fail "no loop: $out"
! grep -q 'Сборка' <<<"$out" || fail "built for a folder: $out"
echo "the build's words"
