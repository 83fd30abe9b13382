#!/usr/bin/env bash
# scripts/bench-host.sh times a C host's calls with two application folders in turn: a line for each
# with the median call, then the ratio of the rounds; -x gives the first folder more schema files.
# Usage: bench_host_test.sh SOURCE_DIR HOST_BENCH APP
set -euo pipefail
src=$1
host=$2
app=$3
out=$(bash "$src/scripts/bench-host.sh" -r 2 -n 3 -t 2 -x 5 -H "$host" "$app" "$app")
echo "$out"
[ "$(wc -l <<<"$out")" -eq 3 ]
grep -qE "^A: [0-9]+\.[0-9]{3} ms a call \(median of 2 rounds of 3 calls, 2 thread\(s\)\): $app with 5 more schema files$" <<<"$out"
grep -qE "^B: [0-9]+\.[0-9]{3} ms a call \(median of 2 rounds of 3 calls, 2 thread\(s\)\): $app$" <<<"$out"
grep -qE '^A/B, round by round: [0-9]+\.[0-9]{3}x median \([0-9.]+ - [0-9.]+x\)$' <<<"$out"
# What is not an application folder, or not a number, is refused before anything runs.
code=0
bash "$src/scripts/bench-host.sh" -H "$host" "$app" /nonexistent >/dev/null 2>&1 || code=$?
[ "$code" -eq 2 ]
code=0
bash "$src/scripts/bench-host.sh" -n many -H "$host" "$app" "$app" >/dev/null 2>&1 || code=$?
[ "$code" -eq 2 ]
