#!/usr/bin/env bash
# Runs the command-line checker on one report, then prints the paths of the protocols it wrote
# and the verdict of its exit code, and exits with that code.
# Usage: scripts/run-check.sh PROGRAM REPORT.XML [PROTOCOL-FOLDER/]
set -uo pipefail
program=$1
shift
# Its help checks nothing: no protocols and no verdict after it. The program takes -h and --help
# before a "--" for help unless a file of that name exists.
for word; do
  [ "$word" != -- ] || break
  case $word in -h | --help) [ -e "$word" ] || exec "$program" "$@" ;; esac
done
# The paths, without the first "--" (which ends the program's options).
paths=()
ended=0
for word; do
  if [ "$word" = -- ] && [ "$ended" = 0 ]; then ended=1; else paths+=("$word"); fi
done
report_dir=$(dirname -- "${paths[0]:-.}")
# The program takes its second path as a folder, and refuses it where it is none.
out_dir=${paths[1]:-$report_dir}

# Protocols are new files in the two folders: anything newer than this mark. What the program says
# on standard output (that a report was not checked, and why) comes before them.
mark=$(mktemp)
said=$(mktemp)
trap 'rm -f "$mark" "$said"' EXIT
sleep 0.01
"$program" "$@" >"$said"
code=$?
cat "$said"

# A folder named through a link is the folder it leads to (-H).
find -H "$report_dir" "$out_dir" -maxdepth 1 -type f -newer "$mark" \
  \( -name '*-PROTOCOL-*.log.xml' -o -name '*-PROTOCOL-*.log.html' -o -name 'ZYK8-УПП-*.xml' \) 2>/dev/null |
  sort -u | sed 's/^/Протокол: /'
case $code in
  0) echo "Итог: ошибок нет (предупреждения, если они есть, перечислены в протоколе)." ;;
  1) if grep -q ' не проверен: ' "$said"; then echo "Итог: отчет не проверен (причина выше и в протоколе)."
     else echo "Итог: найдены ошибки; они перечислены в протоколе."; fi ;;
  2) echo "Итог: проверка не выполнена, протокол не записан (причина выше)." ;;
  *) echo "Итог: программа завершилась с кодом $code." ;;
esac
exit "$code"
