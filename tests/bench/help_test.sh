#!/usr/bin/env bash
# Every benchmark program given names its commands --prepare and --check in its --help.
set -u
status=0
for program in "$@"; do
  if ! out=$("$program" --help 2>&1); then
    echo "$program --help failed" >&2
    status=1
    continue
  fi
  for command in --prepare --check; do
    grep -q -- "$command" <<<"$out" || { echo "$(basename "$program") --help does not mention $command" >&2; status=1; }
  done
done
exit "$status"
