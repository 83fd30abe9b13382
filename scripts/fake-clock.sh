#!/usr/bin/env bash
# Runs the tests that read the wall clock (CTest label "clock") once more for each of two hours that
# a day's run never meets: 00:30 of yesterday (the log's long time has no leading zero before 10:00)
# and the last second of last year's 31 December (the run crosses into a new year). libfaketime sets
# the wall clock of every process the tests start; the monotonic clock stays real, or every timeout
# would be off. Both moments lie in the past, so nothing made now looks older than it is. Without
# libfaketime (a user who may not install it) these runs are skipped, and said to be.
# Usage: scripts/fake-clock.sh BUILD [CTEST_ARGUMENT...]
set -euo pipefail
build=${1:?Использование: scripts/fake-clock.sh ПАПКА_СБОРКИ [АРГУМЕНТ_CTEST...]}
shift
library=
for candidate in /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1; do
  if [ -r "$candidate" ]; then library=$candidate; break; fi
done
if [ -z "$library" ]; then
  echo "Тесты часов под подставным временем пропущены: нет libfaketime (пакет libfaketime)." >&2
  exit 0
fi
# The suite's own log stays the last one: what skipped there is read after these runs (.ci/run).
log="$build/Testing/Temporary/LastTest.log"
kept=
if [ -f "$log" ]; then
  kept=$(mktemp)
  cp "$log" "$kept"
  trap 'cp "$kept" "$log"; rm -f "$kept"' EXIT
fi
moments=("$(date -d yesterday +%F) 00:30:00" "$(($(date +%Y) - 1))-12-31 23:59:59")
code=0
for moment in "${moments[@]}"; do
  echo "Тесты часов (метка clock) при времени $moment"
  # The sanitizers' runtime is then loaded after libfaketime, which it allows when told so.
  LD_PRELOAD="$library${LD_PRELOAD:+:$LD_PRELOAD}" FAKETIME="@$moment" FAKETIME_DONT_FAKE_MONOTONIC=1 \
    ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0" \
    ctest --test-dir "$build" -L '^clock$' --output-on-failure "$@" || code=$?
done
exit "$code"
