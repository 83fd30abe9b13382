#!/usr/bin/env bash
# Prints the verdict of every report found under the given roots, one stable line per check, so that
# two builds can be compared:
#   diff <(scripts/verdicts.sh /path/to/old-app ROOTS...) <(scripts/verdicts.sh build/app ROOTS...)
# Every *.xml file (any case; protocols left out) is checked with APP/Check as the report named on
# the command line, beside the other files of its folder (its package), in a fresh copy of that
# folder, so that protocols never pile up or join a package. A line: the file, the exit code, then
# the findings of the XML protocol (level, code, file, text), sorted, separated by " | ".
# Usage: scripts/verdicts.sh APP_FOLDER ROOT...   (VERDICTS_JOBS: parallel checks, 4 by default)
# The generated packages of the tests are written out by running test programs with
# ROVLAK_KEEP_REPORTS=FOLDER (tests/support/tempdir.cpp); that folder is then a root.
set -euo pipefail

if [ "${1:-}" = --one ]; then
  app=$2 report=$3
  work=$(mktemp -d /tmp/verdicts.XXXXXX)
  trap 'rm -rf "$work"' EXIT
  folder=$(dirname -- "$report")
  # The package: the regular files of the report's folder, protocols left out.
  find "$folder" -maxdepth 1 -type f ! -name '*-PROTOCOL-*' ! -name 'ZYK8-УПП-*' -exec cp -p -t "$work" {} +
  mkdir "$work/.out"
  code=0
  timeout 300 "$app/Check" "$work/$(basename -- "$report")" "$work/.out/" >/dev/null 2>"$work/.err" || code=$?
  # A check that could not start or ended without a verdict says why on the line.
  if [ "$code" -ge 2 ]; then
    printf '%s\t%s\t%s\n' "$report" "$code" "$(head -c 300 "$work/.err" | tr '\n\t' '  ' | sed "s|$work|<dir>|g")"
    exit 0
  fi
  findings=$(python3 - "$work" "$work"/.out/*.log.xml <<'EOF'
import sys, re
import xml.etree.ElementTree as ET
work, paths = sys.argv[1], [p for p in sys.argv[2:] if not p.endswith('*.log.xml')]
def flat(s):
    return re.sub(r'\s+', ' ', (s or '').replace(work, '<dir>')).strip()
out = []
for p in paths:
    try:
        root = ET.parse(p).getroot()
    except Exception as e:
        out.append('protocol unreadable: %s' % e)
        continue
    for f in root.iter('Ошибка'):
        level = flat(f.findtext('Тип'))
        code = flat(f.findtext('Код'))
        where = flat(f.findtext('Файл'))
        text = flat(f.findtext('Текст'))
        nested = ' / '.join(flat(k.findtext('Уровень')) + ':' + flat(k.findtext('Текст'))
                            for k in f.findall('ОшибкаКЛАДР'))
        out.append(' '.join(x for x in (level, code, where, text, nested) if x))
print(' | '.join(sorted(out)))
EOF
)
  printf '%s\t%s\t%s\n' "$report" "$code" "$findings"
  exit 0
fi

if [ $# -lt 2 ]; then
  echo "Usage: scripts/verdicts.sh APP_FOLDER ROOT..." >&2
  exit 2
fi
app=$(cd "$1" && pwd)
shift
[ -x "$app/Check" ] || { echo "no $app/Check" >&2; exit 2; }
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
find "$@" \( -type d \( -name .git -o -name 'build*' \) -prune \) -o \
  -type f -iname '*.xml' ! -name '*-PROTOCOL-*' ! -name 'ZYK8-УПП-*' -print0 |
  sort -z | xargs -0 -r -n1 -P"${VERDICTS_JOBS:-4}" bash "$self" --one "$app" | LC_ALL=C sort
