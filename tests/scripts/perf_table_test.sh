#!/usr/bin/env bash
# scripts/perf-table-check.sh passes on the project's own README and performance page, and fails on
# a copy whose README carries a figure on speed that the page does not, or says nothing on speed.
# Usage: perf_table_test.sh SOURCE_DIR
set -euo pipefail
src=$1
bash "$src/scripts/perf-table-check.sh" "$src"
tmp=$(mktemp -d /tmp/rovlak-perf-table.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/docs"
cp "$src/docs/performance.md" "$tmp/docs/"
fails() {
  local out
  if out=$(bash "$src/scripts/perf-table-check.sh" "$tmp"); then
    echo "the check passed a README that $1" >&2
    exit 1
  fi
  grep -qF "$2" <<<"$out" || { echo "the check did not say: $2; it said: $out" >&2; exit 1; }
}
# A ratio that the page does not hold.
awk '{ print } /^## Speed$/ { print ""; print "A ratio of its own: 9.99×." }' "$src/README.md" >"$tmp/README.md"
fails "carries a ratio of its own" 'lacks the README'"'"'s figure 9.99×'
# No section on speed.
sed 's/^## Speed$/## Quickness/' "$src/README.md" >"$tmp/README.md"
fails "says nothing on speed" 'no section "Speed"'
