#!/usr/bin/env bash
# The check command's words around the program: a report that is not there is said before anything
# is built, and the program's help gets no verdict, since it checked nothing; the protocols named are
# those the program says it wrote, not another check's in the same folder, and a report that was not
# checked is said to be.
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

# A protocol folder that is none: a typo, a file.
: >"$tmp/file.txt"
for out in "$tmp/typo" "$tmp/file.txt"; do
  code=0
  said=$(BUILD_DIR="$tmp/build" bash "$src/scripts/check.sh" "$src/examples/"*.XML "$out" 2>&1) || code=$?
  [ "$code" = 2 ] || fail "exit $code for the protocol folder $out: $said"
  grep -qE "^(Папка для протоколов не найдена|Это не папка, а протоколы записываются в папку): $out\$" <<<"$said" || fail "not said: $said"
  [ ! -e "$tmp/build" ] || fail "built before it said so: $said"
done

# A program that prints its help as Check does.
printf '#!/bin/sh\necho "Использование: Check ОТЧЕТ.XML [ПАПКА_ПРОТОКОЛОВ/]"\n' >"$tmp/program"
chmod +x "$tmp/program"
for help in --help -h; do
  out=$(bash "$src/scripts/run-check.sh" "$tmp/program" "$help" 2>&1) || fail "$help failed: $out"
  [ "$out" = "Использование: Check ОТЧЕТ.XML [ПАПКА_ПРОТОКОЛОВ/]" ] || fail "$help: more than the help: $out"
done

# A program that writes protocols as Check does: the XML and HTML ones into the folder its second
# argument names, else beside the report, the exchange protocol beside the report, each named on
# standard output; its exit code and a line before them come from the environment. Another check
# writes into the same folder while it runs (its own protocols, named alike).
cat >"$tmp/writer" <<'SH'
#!/bin/sh
[ "$1" != -- ] || shift
out=${2:-$(dirname "$1")}
[ -z "${SAID:-}" ] || echo "$SAID"
for protocol in "$out/R-PROTOCOL-1-x.log.xml" "$out/R-PROTOCOL-1-x.log.html" "$(dirname "$1")/ZYK8-УПП-1-x.xml"; do
  touch "$protocol"
  echo "Протокол: $protocol"
done
[ -z "${OTHER:-}" ] || touch "$OTHER-PROTOCOL-1-y.log.xml" "$OTHER-PROTOCOL-1-y.log.html" "$(dirname "$OTHER")/ZYK8-УПП-1-y.xml"
exit "${CODE:-0}"
SH
chmod +x "$tmp/writer"
mkdir -p "$tmp/reports" "$tmp/out"
names() { grep -c '^Протокол: ' <<<"$1" || true; }
for args in "$tmp/reports/r.xml" "$tmp/reports/r.xml|$tmp/out" "--|$tmp/reports/r.xml|$tmp/out/"; do
  IFS='|' read -r -a words <<<"$args"
  rm -f "$tmp/reports/"* "$tmp/out/"*
  out=$(OTHER="$tmp/reports/other" bash "$src/scripts/run-check.sh" "$tmp/writer" "${words[@]}" 2>&1) || fail "${words[*]}: $out"
  [ "$(names "$out")" = 3 ] || fail "${words[*]}: not its three protocols named: $out"
  ! grep -q other <<<"$out" || fail "${words[*]}: another check's protocols named: $out"
done
# A report that was not checked is said to be, as the program said it.
out=$(CODE=1 SAID="r.xml не проверен: это не XML." bash "$src/scripts/run-check.sh" "$tmp/writer" "$tmp/reports/r.xml" 2>&1) && fail "exit 0: $out"
grep -qxF "r.xml не проверен: это не XML." <<<"$out" || fail "the program's line lost: $out"
grep -qxF "Итог: отчет не проверен (причина выше и в протоколе)." <<<"$out" || fail "not said to be unchecked: $out"
out=$(CODE=1 bash "$src/scripts/run-check.sh" "$tmp/writer" "$tmp/reports/r.xml" 2>&1) && fail "exit 0: $out"
grep -qxF "Итог: найдены ошибки; они перечислены в протоколе." <<<"$out" || fail "errors not said: $out"
