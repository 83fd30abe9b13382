#!/usr/bin/env bash
# The check command's words around the program: a report that is not there is said before anything
# is built, and the program's help gets no verdict, since it checked nothing.
# Usage: check_script_test.sh SOURCE_DIR
set -euo pipefail
src=$1
tmp=$(mktemp -d /tmp/rovlak-check-script.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "$1" >&2; exit 1; }

code=0
out=$(BUILD_DIR="$tmp/build" bash "$src/scripts/check.sh" "$tmp/нет такого.XML" 2>&1) || code=$?
[ "$code" = 2 ] || fail "exit $code for a report that is not there: $out"
grep -qxF "Файл отчета не найден: $tmp/нет такого.XML" <<<"$out" || fail "the report not named: $out"
[ ! -e "$tmp/build" ] || fail "built before it said so: $out"
# An empty name is said to be one.
code=0
out=$(BUILD_DIR="$tmp/build" bash "$src/scripts/check.sh" "" 2>&1) || code=$?
[ "$code" = 2 ] || fail "exit $code for an empty name: $out"
grep -qF "имя файла отчета пустое" <<<"$out" || fail "the empty name not said: $out"
[ ! -e "$tmp/build" ] || fail "built for an empty name: $out"

# A program that prints its help as Check does.
printf '#!/bin/sh\necho "Использование: Check ОТЧЕТ.XML [ПАПКА_ПРОТОКОЛОВ/]"\n' >"$tmp/program"
chmod +x "$tmp/program"
for help in --help -h; do
  out=$(bash "$src/scripts/run-check.sh" "$tmp/program" "$help" 2>&1) || fail "$help failed: $out"
  [ "$out" = "Использование: Check ОТЧЕТ.XML [ПАПКА_ПРОТОКОЛОВ/]" ] || fail "$help: more than the help: $out"
done
