#!/usr/bin/env bash
# Test programs whose windows run without a runtime folder named by the session (as in CI or a root
# shell), one of them as another user, leave nothing in the temporary folder: run with TMPDIR naming
# a folder of their own, which must be empty when they have ended.
# Usage: nothing_left_test.sh PROGRAM [ARGUMENT...] [-- PROGRAM [ARGUMENT...]]...
set -euo pipefail
tmp=$(mktemp -d /tmp/rovlak-left.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
chmod 1777 "$tmp"
run_one() {
  local run
  if ! run=$(env -u XDG_RUNTIME_DIR TMPDIR="$tmp" "$@" 2>&1); then
    echo "failed: $*" >&2
    tail -n 30 <<<"$run" >&2
    exit 1
  fi
}
command=()
for word in "$@" --; do
  if [ "$word" != -- ]; then command+=("$word"); continue; fi
  [ "${#command[@]}" -eq 0 ] || run_one "${command[@]}"
  command=()
done
left=$(ls -A "$tmp")
[ -z "$left" ] || { echo "left in the temporary folder: $left" >&2; exit 1; }
