#!/usr/bin/env bash
# What a host's later calls cost: a C host (build/bench/host_bench) loads the library of application
# folder A and checks the example report CALLS times after one call that starts the engine, then the
# same host does so with application folder B (another build's, or the same one), in turn, ROUNDS
# times. Prints for each the median of the rounds' median call, then the median of the ratios A/B
# taken round by round (pairing keeps the ratio meaningful while the machine's load drifts).
# Both folders are copied first into one temporary folder, so that their paths are equally deep (the
# library walks the path of its folder); -x adds EXTRA more schema files to A's copy (copies of a
# shipped one under other names), as an administrator who drops the fund's schemas into schema/.
# -t spreads the calls over THREADS threads of the host that call at once (the calls take turns in
# the library, so a call's time then includes its wait). -s also counts the system calls of a call
# (strace -f: a run of CALLS calls less a run of none, over CALLS). -p runs the host, and the engine's
# process it starts, on the processors CPUS only (taskset -c), as on a machine of that many cores.
# Needs a Release build with the benchmarks:
#   cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DROVLAK_BENCHMARKS=ON && cmake --build build
# Usage: scripts/bench-host.sh [-r ROUNDS] [-n CALLS] [-t THREADS] [-x EXTRA] [-s] [-p CPUS] [-H HOST_BENCH] APP_A APP_B
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
usage="Usage: scripts/bench-host.sh [-r ROUNDS] [-n CALLS] [-t THREADS] [-x EXTRA] [-s] [-p CPUS] [-H HOST_BENCH] APP_A APP_B"
rounds=9
calls=500
threads=1
extra=0
syscalls=0
pin=()
host=$root/build/bench/host_bench
while [ $# -gt 2 ]; do
  case $1 in
    -r) rounds=$2; shift 2 ;;
    -n) calls=$2; shift 2 ;;
    -t) threads=$2; shift 2 ;;
    -x) extra=$2; shift 2 ;;
    -s) syscalls=1; shift ;;
    -p) pin=(taskset -c "$2"); shift 2 ;;
    -H) host=$2; shift 2 ;;
    *) break ;;
  esac
done
number='^[1-9][0-9]*$'
if [ $# -ne 2 ] || ! [[ $rounds =~ $number && $calls =~ $number && $threads =~ $number ]] ||
  ! [[ $extra =~ ^[0-9]+$ ]]; then
  echo "$usage" >&2
  exit 2
fi
if [ ! -x "$host" ]; then
  echo "$host is missing: build with -DROVLAK_BENCHMARKS=ON (Release), or name it with -H" >&2
  exit 2
fi
if [ "$syscalls" = 1 ] && ! command -v strace >/dev/null; then
  echo "-s needs strace (apt-get install strace)" >&2
  exit 2
fi
for app in "$1" "$2"; do
  if [ ! -f "$app/libRovlak.so" ]; then
    echo "$app is no application folder: it holds no libRovlak.so" >&2
    exit 2
  fi
done
c_locale() { LC_ALL=C "$@"; }
work=$(mktemp -d "${TMPDIR:-/tmp}/rovlak-host.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -a "$1" "$work/a"
cp -a "$2" "$work/b"
schemas=("$work"/a/schema/*.xsd)
for ((i = 1; i <= extra; ++i)); do
  cp -p "${schemas[i % ${#schemas[@]}]}" "$work/a/schema/extra-$i.xsd"
done
mkdir -p "$work/report" "$work/out-a" "$work/out-b"
report=$work/report/ZYK-700-Y-2015-ORG-077-001-000001-DCK-00001-DPT-000000-DCK-00000.XML
cp "$root/examples/$(basename "$report")" "$report"

# One run of the host on side $1 with $2 calls: its line, or the series stops with its last words.
run() {
  local out
  if ! out=$("${pin[@]}" "$host" "$work/$1" "$report" "$work/out-$1" "$2" "$threads" 2>"$work/err"); then
    echo "bench-host.sh: the series stops, a run of $1 failed: $(tail -n 3 "$work/err")" >&2
    exit 1
  fi
  echo "$out"
}
median() {
  c_locale sort -g | c_locale awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

for ((r = 0; r < rounds; ++r)); do
  for side in a b; do
    run "$side" "$calls" | sed -n 's/.*median_ms=\([0-9.]*\).*/\1/p' >>"$work/$side.ms"
  done
done
for side in a b; do
  app=$1
  [ "$side" = b ] && app=$2
  c_locale awk -v s="$side" -v m="$(median <"$work/$side.ms")" -v r="$rounds" -v n="$calls" -v t="$threads" \
    -v x="$([ "$side" = a ] && [ "$extra" -gt 0 ] && echo " with $extra more schema files")" -v app="$app" \
    'BEGIN { printf "%s: %.3f ms a call (median of %d rounds of %d calls, %d thread(s)): %s%s\n", toupper(s), m, r, n, t, app, x }'
done
paste -d' ' "$work/a.ms" "$work/b.ms" | c_locale awk '{ print $1 / $2 }' >"$work/ratios"
c_locale awk -v m="$(median <"$work/ratios")" -v lo="$(c_locale sort -g "$work/ratios" | head -n 1)" \
  -v hi="$(c_locale sort -g "$work/ratios" | tail -n 1)" \
  'BEGIN { printf "A/B, round by round: %.3fx median (%.3f - %.3fx)\n", m, lo, hi }'

if [ "$syscalls" = 1 ]; then
  # The total line of strace's summary: its fourth figure is the number of calls.
  count() {
    strace -f -c -o "$work/strace" "${pin[@]}" "$host" "$work/$1" "$report" "$work/out-$1" "$2" "$threads" >/dev/null 2>&1
    c_locale awk '$NF == "total" { print $4 }' "$work/strace"
  }
  for side in a b; do
    all=$(count "$side" "$calls")
    none=$(count "$side" 0)
    c_locale awk -v s="$side" -v a="$all" -v z="$none" -v n="$calls" \
      'BEGIN { printf "%s: %.0f system calls a call\n", toupper(s), (a - z) / n }'
  done
fi
