#!/usr/bin/env bash
# Measures the figures the program promises that no test bounds by the clock (a test runs on machines
# it does not own, loaded by anything): the time from a stop to the batch window's end (a report of
# 20 000 records under way; the promise: within 2 s), from the main window's close during a check to
# its end (the same promise), and the processor time of the HTML page of 20 000 findings. Runs the
# tests that report them ("[ figure ] " lines), ROUNDS times (default 5), and prints each figure's
# median and range. Run it on an idle machine, with nothing else of this project's running.
# Needs a build with the tests (build-asan/ of scripts/test.sh, or any build with ROVLAK_TESTS=ON).
# Usage: scripts/bench-promises.sh [-n ROUNDS] [BUILD]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
rounds=5
usage="Usage: scripts/bench-promises.sh [-n ROUNDS] [BUILD]"
while [ $# -gt 0 ]; do
  case $1 in
    -n) [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || { echo "$usage" >&2; exit 2; }; rounds=$2; shift 2 ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -le 1 ] || { echo "$usage" >&2; exit 2; }
build=${1:-$root/build-asan}
# Each program with the tests that report a figure.
runs=(
  "desktop_check_binary_test BatchWindow.ClosingStopsTheReportUnderWayAtOnce:BatchWindow.ClosingTheMainWindowDuringItsCheckAsksAndStops"
  "protocol_test ProtocolTest.HtmlPageOfTwentyThousandFindingsGrowsWithItsFindings"
)
for run in "${runs[@]}"; do
  if [ ! -x "$build/tests/${run%% *}" ]; then
    echo "No $build/tests/${run%% *}: build the tests first (bash scripts/test.sh, or cmake --build $build)" >&2
    exit 2
  fi
done
[ ! -f "$root/scripts/sanitizers.sh" ] || source "$root/scripts/sanitizers.sh"
export QT_QPA_PLATFORM=offscreen
figures=$(mktemp)
trap 'rm -f "$figures"' EXIT
for ((round = 1; round <= rounds; round++)); do
  for run in "${runs[@]}"; do
    out=$("$build/tests/${run%% *}" --gtest_filter="${run#* }" 2>&1) || {
      printf '%s\n' "$out" | tail -n 20 >&2
      echo "bench-promises.sh: ${run%% *} failed" >&2
      exit 1
    }
    printf '%s\n' "$out" | sed -n 's/^\[ figure \] //p' >>"$figures"
  done
done
# "WHAT: NUMBER UNIT": the median and the range of each WHAT.
LC_ALL=C sort -t: -k1,1 -s "$figures" | LC_ALL=C awk -F': ' -v rounds="$rounds" '
  function flush(   i, j, t, m) {
    if (n == 0) return
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
    m = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    printf "%s: %g %s median of %d (%g to %g)\n", what, m, unit, n, v[1], v[n]
  }
  {
    split($2, parts, " ")
    if ($1 != what) { flush(); what = $1; n = 0 }
    v[++n] = parts[1] + 0; unit = parts[2]
  }
  END { flush() }'
