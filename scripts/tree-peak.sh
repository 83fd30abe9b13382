#!/usr/bin/env bash
# Runs a command and prints the peak of the resident memory its whole process tree held at once
# (the command and every process it started, sampled every 10 ms), and its own peak, in MiB: a
# check's memory is the program's and its database engine's together.
# Usage: scripts/tree-peak.sh COMMAND [ARG...]
set -uo pipefail
[ $# -ge 1 ] || { echo "Usage: scripts/tree-peak.sh COMMAND [ARG...]" >&2; exit 2; }
"$@" >/dev/null 2>&1 &
root=$!
tree=0 own=0
descendants() {
  local p=$1 c
  echo "$p"
  for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do descendants "$c"; done
}
while kill -0 "$root" 2>/dev/null; do
  sum=0
  for p in $(descendants "$root"); do
    kb=$(awk '/^VmRSS:/{print $2}' /proc/"$p"/status 2>/dev/null)
    [ -n "$kb" ] || continue
    sum=$((sum + kb))
    [ "$p" = "$root" ] && [ "$kb" -gt "$own" ] && own=$kb
  done
  [ "$sum" -gt "$tree" ] && tree=$sum
  sleep 0.01
done
wait "$root"
code=$?
LC_ALL=C awk -v t="$tree" -v o="$own" -v c="$code" 'BEGIN { printf "tree %.1f MiB, own %.1f MiB, exit %d\n", t / 1024, o / 1024, c }'
