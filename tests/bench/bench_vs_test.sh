#!/usr/bin/env bash
# scripts/bench-vs.sh times two commands in turn: a line per command with its medians, then the
# ratio of the pairs.
set -euo pipefail
out=$(bash "$1/scripts/bench-vs.sh" -n 2 'sleep 0.3' 'true')
echo "$out"
[ "$(wc -l <<<"$out")" -eq 3 ]
grep -qE '^A: 0\.[3-9][0-9]* s wall, [0-9.]+ s CPU, [0-9]+ MiB peak \(medians of 2 runs\): sleep 0\.3$' <<<"$out"
grep -qE '^B: [0-9.]+ s wall, [0-9.]+ s CPU, [0-9]+ MiB peak \(medians of 2 runs\): true$' <<<"$out"
ratio=$(sed -n 's/^A\/B wall, pair by pair: \([0-9.]*\)x median.*/\1/p' <<<"$out")
awk -v r="$ratio" 'BEGIN { exit !(r > 1) }'
