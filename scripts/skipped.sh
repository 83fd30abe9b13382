#!/usr/bin/env bash
# Names every test of the last CTest run in build folder BUILD that skipped itself, with the reason
# it gave (GTEST_SKIP() << "..."), which CTest's own output leaves out; then their count.
# Usage: scripts/skipped.sh BUILD
set -euo pipefail
log=${1:?Usage: scripts/skipped.sh BUILD}/Testing/Temporary/LastTest.log
if [ ! -r "$log" ]; then
  echo "No CTest log to read skips from: $log" >&2
  exit 2
fi
# GoogleTest prints "FILE:LINE: Skipped", the message's lines, then "[  SKIPPED ] NAME (N ms)". A
# test that skips without a message gives none; a long message is cut after a few lines.
awk '
  /^\[ RUN      \] / { reason = ""; lines = 0; collecting = 0; next }
  /: Skipped$/ { collecting = 1; next }
  /^\[  SKIPPED \] [^ ]+ \([0-9]+ ms\)$/ {
    names[++n] = $4
    reasons[n] = reason == "" ? "(no reason given)" : reason
    reason = ""; lines = 0; collecting = 0; next
  }
  # A long reason (the output of a helper, say) is cut after a few lines.
  collecting && ++lines <= 4 { reason = reason == "" ? $0 : reason "\n    " $0 }
  collecting && lines == 5 { reason = reason "\n    ..." }
  END {
    print n + 0 " skipped" (n ? ":" : ".")
    for (i = 1; i <= n; i++) print "  " names[i] ": " reasons[i]
  }
' "$log"
