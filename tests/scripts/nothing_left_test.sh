#!/usr/bin/env bash
# Test programs whose windows run without a runtime folder named by the session (as in CI or a root
# shell), one of them as another user, leave nothing in /tmp: run under a /tmp of their own, which
# must be empty when they have ended.
# Usage: nothing_left_test.sh 'PROGRAM [ARGUMENT...]'...
set -euo pipefail
if [ "$(id -u)" = 0 ]; then namespace=(unshare --mount --propagation private); else namespace=(unshare -rm); fi
if ! "${namespace[@]}" true 2>/dev/null; then
  echo "$0: Skipped"
  echo "this system lets no test make a /tmp of its own (unshare)"
  echo "[  SKIPPED ] nothing_left (0 ms)"
  exit 0
fi
code=0
out=$(env -u XDG_RUNTIME_DIR "${namespace[@]}" bash -c '
  mount -t tmpfs -o mode=1777 tmpfs /tmp || exit 3
  for program; do
    run=$(eval "$program" 2>&1) || { echo "failed: $program"; tail -n 30 <<<"$run"; exit 1; }
  done
  ls -A /tmp' bash "$@") || code=$?
[ "$code" = 0 ] || { echo "$out" >&2; exit 1; }
[ -z "$out" ] || { echo "left in /tmp: $out" >&2; exit 1; }
