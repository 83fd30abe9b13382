#!/usr/bin/env bash
# scripts/bench-vs.sh times two commands in turn: a line per command with its medians, then the
# ratio of the pairs.
set -euo pipefail
out=$(bash "$1/scripts/bench-vs.sh" -n 2 'sleep 0.3' 'true')
echo "$out"
[ "$(wc -l <<<"$out")" -eq 3 ]
# At least the sleep's 0.3 s; a loaded machine may add any amount to it.
grep -qE '^A: (0\.[3-9][0-9]*|[1-9][0-9]*\.[0-9]+) s wall, [0-9.]+ s CPU, [0-9]+ MiB peak \(medians of 2 runs\): sleep 0\.3$' <<<"$out"
grep -qE '^B: [0-9.]+ s wall, [0-9.]+ s CPU, [0-9]+ MiB peak \(medians of 2 runs\): true$' <<<"$out"
ratio=$(sed -n 's/^A\/B wall, pair by pair: \([0-9.]*\)x median.*/\1/p' <<<"$out")
LC_ALL=C awk -v r="$ratio" 'BEGIN { exit !(r > 1) }'
# The CPU time is the command's, read as a number whatever the locale.
busy="sh -c 'i=0; while [ \$i -lt 200000 ]; do i=\$((i+1)); done'"
out=$(bash "$1/scripts/bench-vs.sh" -n 1 "$busy" 'true')
echo "$out"
cpu=$(sed -n 's/^A: [0-9.]* s wall, \([0-9.]*\) s CPU.*/\1/p' <<<"$out")
LC_ALL=C awk -v c="$cpu" 'BEGIN { exit !(c >= 0.05) }'

# A run that fails is no timing: the series stops with the reason and a non-zero exit, whether the
# command cannot be run, ends by a signal or exits with a code the caller did not allow.
fails() {
  local err code=0
  err=$(bash "$1/scripts/bench-vs.sh" -n 1 "${@:3}" 2>&1 >/dev/null) || code=$?
  if [ "$code" -eq 0 ] || ! grep -q "$2" <<<"$err"; then
    echo "expected a failure saying '$2' from: ${*:3} (exit $code): $err" >&2
    exit 1
  fi
}
fails "$1" 'could not be run' 'no-such-command-anywhere' 'true'
fails "$1" 'could not be run' 'true' '/etc/passwd'
fails "$1" 'exit code 1 (allowed: 0' 'true' 'false'
fails "$1" 'exit code 2 (allowed: 0,1' -a 0,1 "sh -c 'exit 2'" 'true'
fails "$1" 'terminated by signal 9' 'true' "sh -c 'kill -9 \$\$'"
# The codes the caller allows are timed: a check that files findings exits 1.
out=$(bash "$1/scripts/bench-vs.sh" -n 1 -a 0,1 -b 1 "sh -c 'exit 1'" 'false')
grep -q '^A/B wall' <<<"$out"
