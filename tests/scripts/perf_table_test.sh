#!/usr/bin/env bash
# scripts/perf-table-check.sh passes on the project's own README and performance page, and fails on
# a copy whose README carries a figure the page does not, or a row the page lacks.
# Usage: perf_table_test.sh SOURCE_DIR
set -euo pipefail
src=$1
bash "$src/scripts/perf-table-check.sh" "$src"
tmp=$(mktemp -d /tmp/rovlak-perf-table.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/docs"
fails() {
  local out
  if out=$(bash "$src/scripts/perf-table-check.sh" "$tmp"); then
    echo "the check passed a README that $1" >&2
    exit 1
  fi
  grep -qF "$2" <<<"$out" || { echo "the check did not say: $2; it said: $out" >&2; exit 1; }
}
row=$(grep -m 1 '^| self-employed calculation (`driver_bench`)' "$src/README.md")
[ -n "$row" ]
# A ratio of the README's row that the page does not hold.
cp "$src/docs/performance.md" "$tmp/docs/"
sed 's/^\(| self-employed calculation (`driver_bench`) .*\*\*\)[0-9.]*×/\19.99×/' "$src/README.md" >"$tmp/README.md"
fails "carries a ratio of its own" 'lacks the README'"'"'s figure 9.99×'
# A row the page does not hold.
cp "$src/README.md" "$tmp/"
grep -vF "$row" "$src/docs/performance.md" >"$tmp/docs/performance.md"
fails "has a row the page lacks" 'lacks the row: self-employed calculation (`driver_bench`)'
