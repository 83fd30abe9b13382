#!/usr/bin/env bash
# Checks the README's figures on speed against docs/performance.md: the page has a section whose
# heading names "the latest series", which says how the series was measured (the command
# scripts/bench-series.sh), and every figure of the README's section "Speed" (times, memory, sizes,
# ratios) stands in that section of the page.
# Usage: scripts/perf-table-check.sh [SOURCE_DIR]
set -euo pipefail
root=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}
# The figures are compared as text: the C locale reads the files byte for byte alike everywhere.
LC_ALL=C awk '
  FNR == 1 { file++ }
  # The README: the lines of its section "Speed", up to the next heading.
  file == 1 {
    if ($0 ~ /^#+ /) { inSpeed = ($0 ~ /^#+ Speed$/); if (inSpeed) hasSpeed = 1; next }
    if (inSpeed) readme = readme " " $0
    next
  }
  # The page: the section of the latest series, up to the next heading of its level or above.
  /^#+ / {
    level = index($0, " ") - 1
    if (inSection && level <= sectionLevel) inSection = 0
    if (tolower($0) ~ /the latest series/) { inSection = 1; sectionLevel = level; found = 1; next }
  }
  inSection && /scripts\/bench-(series|vs)\.sh/ { command = 1 }
  inSection { page = page "\n" $0 }
  function Trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
  END {
    bad = 0
    if (!hasSpeed) { print "README.md: no section \"Speed\""; exit 1 }
    if (!found) { print "docs/performance.md: no section named \"the latest series\""; exit 1 }
    if (!command) { print "docs/performance.md: the latest series does not give its command (scripts/bench-series.sh)"; bad = 1 }
    # Every figure: a number (with spaces between its thousands) and its unit; links and file
    # names carry none.
    rest = readme
    gsub(/\([^)]*\.md[^)]*\)/, "", rest)
    n = 0
    while (match(rest, /[0-9][0-9 ]*(\.[0-9]+)?( ?(×|s|ms|MiB|GiB|KiB|MB|KB))?/)) {
      figure = Trim(substr(rest, RSTART, RLENGTH))
      rest = substr(rest, RSTART + RLENGTH)
      n++
      if (index(page, figure) == 0) {
        print "docs/performance.md: the latest series lacks the README'"'"'s figure " figure
        bad = 1
      }
    }
    if (!n) { print "README.md: the section \"Speed\" gives no figure"; bad = 1 }
    exit bad
  }
' "$root/README.md" "$root/docs/performance.md"
