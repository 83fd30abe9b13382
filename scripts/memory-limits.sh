#!/usr/bin/env bash
# The program on the 20 MB and 200 MB reports of every content-checked type, each in a memory control
# group of its own: its peak without a limit, then at 1.2 times that peak (the verdict must stay) and
# at half of it (the same verdict or the refusal's protocol, never a kill); the same under an
# address-space limit. Prints a table row per report.
# Needs root, a control group hierarchy with the memory controller and a Release tree.
# Usage: scripts/memory-limits.sh [BUILD_DIR] [WORK_DIR] ["SIZES"]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
work=${2:-/tmp/rovlak-memory-limits}
sizes=${3:-"20 200"}
bench=$build/bench
[ "$(id -u)" = 0 ] || { echo "needs root (memory control groups)" >&2; exit 2; }

# A group under the hierarchy that has the memory controller: v2 where it does, else v1.
group=""
if grep -qw memory /sys/fs/cgroup/cgroup.controllers 2>/dev/null; then
  group=/sys/fs/cgroup/rovlak-limits-$$
  limit_file=memory.max peak_file=memory.peak none=max
elif [ -d /sys/fs/cgroup/memory ]; then
  group=/sys/fs/cgroup/memory/rovlak-limits-$$
  limit_file=memory.limit_in_bytes peak_file=memory.max_usage_in_bytes none=-1
else
  echo "no memory control group hierarchy here" >&2
  exit 2
fi
mkdir "$group"
trap 'rmdir "$group" 2>/dev/null || true; rm -rf "${links:-}"' EXIT

# The address-space limit is set by a library loaded into the program once it runs (the tests'
# address_limit.c), above what the program holds then; it also tells the program's peak.
# LD_PRELOAD splits at blanks and colons: a build whose path holds one is reached through a link.
preload=$build/tests/librovlak_address_limit.so
links=$(mktemp -d /tmp/rovlak-preload.XXXXXX)
chmod 0755 "$links"
ln -s "$preload" "$links/librovlak_address_limit.so"
preload=$links/librovlak_address_limit.so

# run APP REPORT BYTES [ABOVE_KIB]: the program in the group limited to BYTES; prints "EXIT LEVEL MEMORY" where
# LEVEL is the protocol's level digit (- for none) and MEMORY "refused" when it holds the memory finding.
run() {
  local app=$1 report=$2 bytes=$3 out
  out=$(dirname "$report")/out
  rm -rf "$out" && mkdir -p "$out"
  echo "$bytes" > "$group/$limit_file"
  echo 0 > "$group/$peak_file" 2>/dev/null || true
  local code=0
  rm -f "$out.as"
  env ${4:+ROVLAK_AS_ABOVE_KIB=$4} LD_PRELOAD="$preload" ROVLAK_AS_REPORT="$out.as" \
    sh -c 'echo $$ > "$1/cgroup.procs" && shift && exec "$@"' sh "$group" "$app/Check" "$report" "$out/" \
    > "$out.txt" 2>&1 || code=$?
  AS_GREW=$(awk -F= '/^start=/{s=$2} /^peak=/{p=$2} END{print p-s}' "$out.as" 2>/dev/null || echo 0)
  local level=- memory=checked protocol
  protocol=$(ls "$out"/*.log.xml 2>/dev/null | head -1 || true)
  if [ -n "$protocol" ]; then
    level=$(basename "$protocol" | sed 's/.*-PROTOCOL-\([0-9]\).*/\1/')
    iconv -f cp1251 -t utf-8 "$protocol" | grep -q "Недостаточно памяти" && memory=refused
  fi
  echo "$code $level $memory"
}

# What a limited run gave against the unlimited one: "same" verdict, "refused" with the memory
# finding (exit 1), or "WRONG" and what it gave.
judge() {
  if [ "$1" = "$unlimited" ]; then echo same
  elif [ "$1" = "1 3 refused" ]; then echo refused
  else echo "WRONG ($1)"
  fi
}

mib() { echo $(( ($1 + 1048575) / 1048576 )); }

# case NAME MB: sets APP and REPORT for that type and size.
prepare() {
  local name=$1 mb=$2 dir=$work/${1/:/-}-$2 printed
  rm -rf "$dir" && mkdir -p "$dir"
  case $name in
    rsv2012) APP=$build/app; REPORT=$("$bench/rsv2012_bench" --prepare "$dir" "$mb") ;;
    section6) APP=$build/app; REPORT=$("$bench/section6_bench" --write "$dir" "$mb" | head -1) ;;
    adv1) printed=$("$bench/driver_bench" --prepare-adv1 "$dir" "$mb" clean); APP=$dir/app; REPORT=$(sed -n 2p <<<"$printed") ;;
    *)
      local program=${name%%:*} args=${name#*:}
      [ "$args" = "$name" ] && args=""
      printed=$("$bench/$program" --prepare "$dir" $args "$mb"); APP=$dir/app; REPORT=$(sed -n 2p <<<"$printed") ;;
  esac
}

types="rsv2012 rsv2015_bench rsv2010_bench rsv2_bench:farm rsv2_bench:2014 driver_bench spv2_bench szv6_bench:spv1
szv6_bench:szv63 szv6_bench:szv64 adv1 section6"
printf "| report | MB | peak MiB | at 1.2x peak | at half | address space MiB | at 1.2x | at half |\n"
printf "|---|---|---|---|---|---|---|---|\n"
for mb in $sizes; do
  for t in $types; do
    prepare "$t" "$mb"
    size=$(( $(stat -c %s "$REPORT") / 1048576 ))
    run "$APP" "$REPORT" "$none" > "$work/unlimited"
    unlimited=$(cat "$work/unlimited")
    peak=$(cat "$group/$peak_file")
    grew=$AS_GREW
    fits=$(run "$APP" "$REPORT" $(( peak + peak / 5 )))
    half=$(run "$APP" "$REPORT" $(( peak / 2 )))
    fits=$(judge "$fits") half=$(judge "$half")
    # The same under an address-space limit: its growth from the program's start without one.
    asfits=$(judge "$(run "$APP" "$REPORT" "$none" $(( grew + grew / 5 )))")
    ashalf=$(judge "$(run "$APP" "$REPORT" "$none" $(( grew / 2 )))")
    printf "| %s | %s | %s | %s | %s | %s | %s | %s |\n" "$t" "$size" "$(mib "$peak")" "$fits" "$half" \
      "$(( grew / 1024 ))" "$asfits" "$ashalf"
    rm -rf "$work/${t/:/-}-$mb"
  done
done
