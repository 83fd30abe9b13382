#!/usr/bin/env bash
# Checks the README's performance table against docs/performance.md: the page has a section whose
# heading names "the README's table", which says how the series was measured (the command
# scripts/bench-series.sh) and holds a row of the same name for every row of the README's table,
# and every figure of a README row (times, memory, ratios) stands in the page's row.
# Usage: scripts/perf-table-check.sh [SOURCE_DIR]
set -euo pipefail
root=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}
awk '
  # The table rows of the README that follow the header "| report (generator) | ...".
  FNR == 1 { file++ }
  file == 1 {
    if ($0 ~ /^\| report \(generator\) \|/) { inTable = 1; next }
    if (inTable && $0 ~ /^\|---/) next
    if (inTable && $0 ~ /^\|/) { readme[++n] = $0; next }
    inTable = 0
    next
  }
  # The page: the section of the README table, up to the next heading of its level or above.
  /^#+ / {
    level = index($0, " ") - 1
    if (inSection && level <= sectionLevel) inSection = 0
    if (tolower($0) ~ /the readme.s table/) { inSection = 1; sectionLevel = level; found = 1; next }
  }
  inSection && /scripts\/bench-(series|vs)\.sh/ { command = 1 }
  inSection && /^\|/ { page[Name($0)] = $0 }
  function Trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
  function Name(row,   cells) { split(row, cells, "|"); return Trim(cells[2]) }
  END {
    bad = 0
    if (!n) { print "README.md: no performance table (a header \"| report (generator) | ...\")"; exit 1 }
    if (!found) { print "docs/performance.md: no section named \"the README'"'"'s table\""; exit 1 }
    if (!command) { print "docs/performance.md: the README'"'"'s table section does not give its command (scripts/bench-series.sh)"; bad = 1 }
    for (i = 1; i <= n; i++) {
      name = Name(readme[i])
      if (!(name in page)) { print "docs/performance.md lacks the row: " name; bad = 1; continue }
      # Every figure after the name: a number (with spaces between its thousands) and its unit.
      rest = readme[i]
      sub(/^\|[^|]*\|/, "", rest)
      while (match(rest, /[0-9][0-9 ]*(\.[0-9]+)?( ?(×|s|ms|MiB|GiB|KiB|MB|KB))?/)) {
        figure = Trim(substr(rest, RSTART, RLENGTH))
        rest = substr(rest, RSTART + RLENGTH)
        if (index(page[name], figure) == 0) {
          print "docs/performance.md: the row \"" name "\" lacks the README'"'"'s figure " figure
          bad = 1
        }
      }
    }
    exit bad
  }
' "$root/README.md" "$root/docs/performance.md"
