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
report_dir=$(dirname -- "$1")
out_dir=$report_dir
if [ $# -ge 2 ]; then
  # The program takes a folder that exists as it is, else the folder part of its second argument:
  # up to the last "/".
  if [ -d "$2" ]; then
    out_dir=$2
  else
    case $2 in
      */*) out_dir=${2%/*}; [ -n "$out_dir" ] || out_dir=/ ;;
      *) out_dir=. ;;
    esac
  fi
fi

# Protocols are new files in the two folders: anything newer than this mark.
mark=$(mktemp)
trap 'rm -f "$mark"' EXIT
sleep 0.01
"$program" "$@"
code=$?

find "$report_dir" "$out_dir" -maxdepth 1 -type f -newer "$mark" \
  \( -name '*-PROTOCOL-*.log.xml' -o -name '*-PROTOCOL-*.log.html' -o -name 'ZYK8-УПП-*.xml' \) 2>/dev/null |
  sort -u | sed 's/^/Протокол: /'
case $code in
  0) echo "Итог: ошибок нет (предупреждения, если они есть, перечислены в протоколе)." ;;
  1) echo "Итог: найдены ошибки; они перечислены в протоколе." ;;
  2) echo "Итог: проверка не выполнена, протокол не записан (причина выше)." ;;
  *) echo "Итог: программа завершилась с кодом $code." ;;
esac
exit "$code"
