#!/usr/bin/env bash
# Times two commands as whole processes, in turn (A B A B ...) after one warm-up run of each, and
# prints for each the median wall time, CPU time and peak memory, then the median of the ratios A/B
# taken pair by pair: pairing keeps the ratio meaningful while the machine's load drifts.
# Each command is one string split into words as the shell splits them (quotes, variables and
# wildcards work; a pipe or a redirection needs sh -c '...'); the figures are its own process's. What
# it prints is thrown away and its exit code is not judged (a check that finds errors exits 1).
# Needs GNU time (/usr/bin/time, package "time"), which scripts/install-deps.sh installs.
# Usage: scripts/bench-vs.sh [-n RUNS] 'COMMAND_A' 'COMMAND_B'
set -euo pipefail
runs=9
if [ "${1:-}" = -n ] && [ $# -ge 2 ]; then
  runs=$2
  shift 2
fi
if [ $# -ne 2 ] || ! [[ $runs =~ ^[1-9][0-9]*$ ]]; then
  echo "Usage: scripts/bench-vs.sh [-n RUNS] 'COMMAND_A' 'COMMAND_B'" >&2
  exit 2
fi
gnu_time=/usr/bin/time
if ! "$gnu_time" -f '' true 2>/dev/null; then
  echo "GNU time ($gnu_time) is missing: bash scripts/install-deps.sh installs it" >&2
  exit 2
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# One run of command $1: "wall-seconds cpu-seconds peak-KiB" appended to file $2.
run() {
  local start end
  eval "local -a words=($1)"
  start=$EPOCHREALTIME
  "$gnu_time" -f '%U %S %M' -o "$tmp/one" "${words[@]}" >/dev/null 2>&1 </dev/null || true
  end=$EPOCHREALTIME
  # A command that exits non-zero makes GNU time write a line of its own first.
  tail -n 1 "$tmp/one" | awk -v s="$start" -v e="$end" '{ printf "%.4f %.2f %d\n", e - s, $1 + $2, $3 }' >>"$2"
}

# The median of the numbers on standard input, one a line.
median() {
  sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

run "$1" "$tmp/warm"
run "$2" "$tmp/warm"
for ((i = 0; i < runs; ++i)); do
  run "$1" "$tmp/a"
  run "$2" "$tmp/b"
done

for side in a b; do
  command=$1
  [ "$side" = b ] && command=$2
  wall=$(cut -d' ' -f1 "$tmp/$side" | median)
  cpu=$(cut -d' ' -f2 "$tmp/$side" | median)
  peak=$(cut -d' ' -f3 "$tmp/$side" | median)
  awk -v s="$side" -v w="$wall" -v c="$cpu" -v p="$peak" -v n="$runs" -v cmd="$command" \
    'BEGIN { printf "%s: %.3f s wall, %.2f s CPU, %.0f MiB peak (medians of %d runs): %s\n", toupper(s), w, c, p / 1024, n, cmd }'
done
paste -d' ' "$tmp/a" "$tmp/b" | awk '{ print $1 / $4 }' >"$tmp/ratios"
awk -v m="$(median <"$tmp/ratios")" -v lo="$(sort -g "$tmp/ratios" | head -n 1)" -v hi="$(sort -g "$tmp/ratios" | tail -n 1)" \
  'BEGIN { printf "A/B wall, pair by pair: %.2fx median (%.2f - %.2fx)\n", m, lo, hi }'
