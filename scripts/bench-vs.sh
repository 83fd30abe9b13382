#!/usr/bin/env bash
# Times two commands as whole processes, in turn (A B A B ...) after one warm-up run of each, and
# prints for each the median wall time, CPU time and peak memory, then the median of the ratios A/B
# taken pair by pair: pairing keeps the ratio meaningful while the machine's load drifts.
# Each command is one string split into words as the shell splits them (quotes, variables and
# wildcards work; a pipe or a redirection needs sh -c '...'); the figures are its own process's. What
# it prints is thrown away. A run that cannot start, is ended by a signal or exits with a code the
# caller did not allow stops the series: its timing would be that of a failure. -a and -b name the
# codes allowed for each command, separated by commas (default 0; a check that files findings exits
# 1, so "-a 0,1" for it).
# Needs GNU time (/usr/bin/time, package "time"), which scripts/install-deps.sh --tests installs.
# Usage: scripts/bench-vs.sh [-n RUNS] [-a CODES] [-b CODES] 'COMMAND_A' 'COMMAND_B'
set -euo pipefail
usage="Usage: scripts/bench-vs.sh [-n RUNS] [-a CODES] [-b CODES] 'COMMAND_A' 'COMMAND_B'"
runs=9
codes_a=0
codes_b=0
while [ $# -gt 2 ]; do
  case $1 in
    -n) runs=$2 ;;
    -a) codes_a=$2 ;;
    -b) codes_b=$2 ;;
    *) break ;;
  esac
  shift 2
done
codes_pattern='^[0-9]{1,3}(,[0-9]{1,3})*$'
if [ $# -ne 2 ] || ! [[ $runs =~ ^[1-9][0-9]*$ ]] || ! [[ $codes_a =~ $codes_pattern ]] ||
  ! [[ $codes_b =~ $codes_pattern ]]; then
  echo "$usage" >&2
  exit 2
fi
gnu_time=/usr/bin/time
if ! "$gnu_time" -f '' true 2>/dev/null; then
  echo "GNU time ($gnu_time) is missing: bash scripts/install-deps.sh --tests installs it" >&2
  exit 2
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Figures are read and printed with a decimal point in every locale: awk, sort and bash's clock
# follow the user's, which in ru_RU writes "0,4"; the commands timed keep the user's locale.
c_locale() { LC_ALL=C "$@"; }

# One run of command $1, whose exit code must be one of $3: "wall-seconds cpu-seconds peak-KiB"
# appended to file $2. Any other outcome ends the script with the command's last words.
run() {
  local start end
  eval "local -a words=($1)"
  start=${EPOCHREALTIME/[^0-9]/.}
  "$gnu_time" -f '%x %U %S %M' -o "$tmp/one" "${words[@]}" >/dev/null 2>"$tmp/err" </dev/null || true
  end=${EPOCHREALTIME/[^0-9]/.}
  # GNU time says on its own standard error when it could not run the command, and before its
  # line when a signal ended it; its line begins with the exit code.
  local last reason=
  last=$(tail -n 1 "$tmp/one" 2>/dev/null || true)
  if grep -q "^$gnu_time: cannot run" "$tmp/err"; then
    reason="it could not be run"
  elif grep -q '^Command terminated by signal' "$tmp/one"; then
    reason=$(grep -m 1 '^Command terminated by signal' "$tmp/one")
  elif [[ ",$3," != *",${last%% *},"* ]]; then
    reason="exit code ${last%% *} (allowed: $3; -a and -b allow others)"
  fi
  if [ -n "$reason" ]; then
    {
      echo "bench-vs.sh: the series stops, a run failed: $1"
      echo "$reason"
      tail -n 5 "$tmp/err"
    } >&2
    exit 1
  fi
  c_locale awk -v s="$start" -v e="$end" '{ printf "%.4f %.2f %d\n", e - s, $2 + $3, $4 }' <<<"$last" >>"$2"
}

# The median of the numbers on standard input, one a line.
median() {
  c_locale sort -g | c_locale awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

run "$1" "$tmp/warm" "$codes_a"
run "$2" "$tmp/warm" "$codes_b"
for ((i = 0; i < runs; ++i)); do
  run "$1" "$tmp/a" "$codes_a"
  run "$2" "$tmp/b" "$codes_b"
done

for side in a b; do
  command=$1
  [ "$side" = b ] && command=$2
  wall=$(cut -d' ' -f1 "$tmp/$side" | median)
  cpu=$(cut -d' ' -f2 "$tmp/$side" | median)
  peak=$(cut -d' ' -f3 "$tmp/$side" | median)
  c_locale awk -v s="$side" -v w="$wall" -v c="$cpu" -v p="$peak" -v n="$runs" -v cmd="$command" \
    'BEGIN { printf "%s: %.3f s wall, %.2f s CPU, %.0f MiB peak (medians of %d runs): %s\n", toupper(s), w, c, p / 1024, n, cmd }'
done
paste -d' ' "$tmp/a" "$tmp/b" | c_locale awk '{ print $1 / $4 }' >"$tmp/ratios"
c_locale awk -v m="$(median <"$tmp/ratios")" -v lo="$(c_locale sort -g "$tmp/ratios" | head -n 1)" \
  -v hi="$(c_locale sort -g "$tmp/ratios" | tail -n 1)" \
  'BEGIN { printf "A/B wall, pair by pair: %.2fx median (%.2f - %.2fx)\n", m, lo, hi }'
