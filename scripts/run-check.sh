#!/usr/bin/env bash
# Runs the command-line checker on one report; it names the protocols it wrote ("Протокол: PATH",
# those of its own check alone, whatever else writes into the folder). Then says the verdict of its
# exit code, and exits with that code.
# Usage: scripts/run-check.sh PROGRAM REPORT.XML [PROTOCOL-FOLDER/]
set -uo pipefail
program=$1
shift
# Its help checks nothing: no verdict after it. The program takes -h and --help before a "--" for
# help unless a file of that name exists.
for word; do
  [ "$word" != -- ] || break
  case $word in -h | --help) [ -e "$word" ] || exec "$program" "$@" ;; esac
done

# What the program says on standard output: that a report was not checked, and why, then the
# protocols.
said=$(mktemp)
trap 'rm -f "$said"' EXIT
"$program" "$@" >"$said"
code=$?
cat "$said"
case $code in
  0) echo "Итог: ошибок нет (предупреждения, если они есть, перечислены в протоколе)." ;;
  1) if grep -v '^Протокол: ' "$said" | grep -q ' не проверен: '; then echo "Итог: отчет не проверен (причина выше и в протоколе)."
     else echo "Итог: найдены ошибки; они перечислены в протоколе."; fi ;;
  2) echo "Итог: проверка не выполнена, протокол не записан (причина выше)." ;;
  *) echo "Итог: программа завершилась с кодом $code." ;;
esac
exit "$code"
