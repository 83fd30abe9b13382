#!/usr/bin/env bash
# scripts/bench-series.sh prints the latest series' rows of the example: a row of figures timed by
# scripts/bench-vs.sh, and the time of a later call in one process.
# Usage: bench_series_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
out=$(bash "$1/scripts/bench-series.sh" -n 1 -b "$2" -r 'example' 2>/dev/null)
echo "$out"
[ "$(wc -l <<<"$out")" -eq 4 ]
grep -qE '^\| the example ADV-1 pack, 2 KB \(`Check`\) \| [0-9.]+ s \([0-9.]+ s CPU\), [0-9]+ MiB \| [0-9.]+ s, [0-9]+ MiB \| \*\*[0-9.]+×\*\* \| [0-9.]+× \|$' <<<"$out"
grep -qE '^\| a later call in one process: .* \| [0-9.]+ ms wall \| \| \| \|$' <<<"$out"
