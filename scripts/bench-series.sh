#!/usr/bin/env bash
# Measures every row of the latest series of docs/performance.md at once: each generator's report is
# written once, then each check and the validation of the same file by its schema alone
# (`xmllint --noout --schema`) are timed in turn by scripts/bench-vs.sh, and one table row is
# printed per report, in the page's order, with the medians and the ratio of the pairs.
# It needs a Release build with the benchmarks:
#   cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DROVLAK_BENCHMARKS=ON && cmake --build build
# Usage: scripts/bench-series.sh [-n PAIRS] [-b BUILD] [-w WORKDIR] [-r REGEX] [--commands]
#   -n  pairs per row (default 7)          -b  the build folder (default build)
#   -w  where the reports are written (default a new folder under /tmp, removed at the end unless
#       --commands asks for the commands, which name the reports)
#   -r  only the rows whose name matches   --commands  print each row's two commands, one pair a
#                                          line separated by a tab, for another timer (hyperfine "A" "B")
# The series' raw output (bench-vs.sh's lines per row) goes to standard error.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
pairs=7
build=$root/build
work=
only=
commands=0
usage="Usage: scripts/bench-series.sh [-n PAIRS] [-b BUILD] [-w WORKDIR] [-r REGEX] [--commands]"
while [ $# -gt 0 ]; do
  case $1 in
    -n) pairs=$2; shift 2 ;;
    -b) build=$(cd "$2" && pwd); shift 2 ;;
    -w) work=$2; shift 2 ;;
    -r) only=$2; shift 2 ;;
    --commands) commands=1; shift ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
bench=$build/bench
app=$build/app
for program in rsv2012_bench rsv2015_bench rsv2010_bench rsv2_bench driver_bench spv2_bench szv6_bench; do
  if [ ! -x "$bench/$program" ]; then
    echo "$bench/$program is missing: build with -DROVLAK_BENCHMARKS=ON (Release)" >&2
    exit 2
  fi
done
if [ -z "$work" ]; then
  work=$(mktemp -d /tmp/rovlak-series.XXXXXX)
  # The commands name the reports, so they stay for the timer that runs them.
  if [ "$commands" = 1 ]; then echo "The reports stay in $work" >&2; else trap 'rm -rf "$work"' EXIT; fi
fi
mkdir -p "$work"
example_name=ZYK-700-Y-2015-ORG-077-001-000001-DCK-00001-DPT-000000-DCK-00000.XML

# Each row: its name as the page's table names it, and how to write its report. prepare_NAME
# sets A and B, the two commands, and CODES, the exit codes allowed to A.
rows=(
  "2013 calculation, 20 001 workers and students (\`rsv2012_bench\`)|rsv2012"
  "2015 calculation, students and section-4 rows (\`rsv2015_bench\`)|rsv2015"
  "2010 calculation, 50 000 disabled workers (\`rsv2010_bench\`)|rsv2010"
  "RSV-2, heads of farm households (\`rsv2_bench … farm\`)|farm"
  "RSV-2, 2014 format (\`rsv2_bench … 2014\`)|rsv2_2014"
  "self-employed calculation (\`driver_bench\`)|self_employed"
  "SPV-2 register (\`spv2_bench\`)|spv2"
  "SPV-1 pack (\`szv6_bench … spv1\`)|spv1"
  "SZV-6-3 pack (\`szv6_bench … szv63\`)|szv63"
  "SZV-6-4 pack (\`szv6_bench … szv64\`)|szv64"
  "self-employed calculation, 64 MB (\`driver_bench --prepare DIR 64\`)|self_employed_64"
  "ADV-1, 16 MB, clean (\`Check\`)|adv1_clean"
  "ADV-1, 16 MB, one address finding per person, 20 466 findings (\`Check\`)|adv1_faulty"
  "the example ADV-1 pack, 2 KB (\`Check\`)|example"
)

# One command as bench-vs.sh splits it: each word quoted, so a path with a blank stays one word.
command_line() {
  local line
  printf -v line '%q ' "$@"
  printf '%s' "${line% }"
}
# A generator prints the schema's path and the report's, one a line.
paths() {
  local printed
  printed=$("$@")
  mapfile -t printed_paths <<<"$printed"
}
# A generator that prints the schema's and the report's path, and the check of its application
# folder against xmllint with that schema.
schema_and_report() {
  local program=$1 dir=$2
  shift 2
  paths "$bench/$program" --prepare "$work/$dir" "$@"
  A=$(command_line "$bench/$program" --check "$work/$dir/app" "${printed_paths[1]}")
  B=$(command_line xmllint --noout --schema "${printed_paths[0]}" "${printed_paths[1]}")
  CODES=0
}
# The program Check on an ADV-1 pack, all three protocols written.
check_adv1() {
  local dir=$1 kind=$2
  paths "$bench/driver_bench" --prepare-adv1 "$work/$dir" 16 "$kind"
  mkdir -p "$work/$dir/out"
  A=$(command_line "$work/$dir/app/Check" "${printed_paths[1]}" "$work/$dir/out/")
  B=$(command_line xmllint --noout --schema "${printed_paths[0]}" "${printed_paths[1]}")
  CODES=0,1
}
prepare_rsv2012() {
  local report
  report=$("$bench/rsv2012_bench" --prepare "$work/rsv2012" 20)
  A=$(command_line "$bench/rsv2012_bench" --check "$app" "$report")
  B=$(command_line xmllint --noout --schema "$app/schema/РСВ.xsd" "$report")
  CODES=0
}
prepare_rsv2015() { schema_and_report rsv2015_bench rsv2015 20; }
prepare_rsv2010() { schema_and_report rsv2010_bench rsv2010 20; }
prepare_farm() { schema_and_report rsv2_bench farm farm 20; }
prepare_rsv2_2014() { schema_and_report rsv2_bench rsv2_2014 2014 20; }
prepare_self_employed() { schema_and_report driver_bench self_employed 20; }
prepare_spv2() { schema_and_report spv2_bench spv2 20; }
prepare_spv1() { schema_and_report szv6_bench spv1 spv1 20; }
prepare_szv63() { schema_and_report szv6_bench szv63 szv63 20; }
prepare_szv64() { schema_and_report szv6_bench szv64 szv64 20; }
prepare_self_employed_64() { schema_and_report driver_bench self_employed_64 64; }
prepare_adv1_clean() { check_adv1 adv1_clean clean; }
prepare_adv1_faulty() { check_adv1 adv1_faulty faulty; }
prepare_example() {
  mkdir -p "$work/example/out"
  cp "$root/examples/$example_name" "$work/example/"
  A=$(command_line "$app/Check" "$work/example/$example_name" "$work/example/out/")
  B=$(command_line xmllint --noout --schema "$app/schema/ADV_1.xsd" "$work/example/$example_name")
  CODES=0
}

# Figures are read and printed with a decimal point in every locale (awk and sort follow the
# user's, which in ru_RU writes "0,8").
c_locale() { LC_ALL=C "$@"; }
# "0.798 s" from seconds.
seconds() { c_locale awk -v s="$1" 'BEGIN { printf "%.3g s", s }'; }

if [ "$commands" = 0 ]; then
  echo "| report (generator) | check | \`xmllint --schema\` | ratio (wall) | ratio (peak) |"
  echo "|---|---|---|---|---|"
fi
for row in "${rows[@]}"; do
  name=${row%|*}
  if [ -n "$only" ] && ! [[ $name =~ $only ]]; then continue; fi
  "prepare_${row##*|}"
  if [ "$commands" = 1 ]; then
    printf '%s\t%s\n' "$A" "$B"
    continue
  fi
  out=$(bash "$root/scripts/bench-vs.sh" -n "$pairs" -a "$CODES" "$A" "$B")
  echo "$name" >&2
  echo "$out" >&2
  # "A: 0.798 s wall, 0.75 s CPU, 134 MiB peak (medians of 7 runs): ..."
  read -r a_wall a_cpu a_peak < <(sed -n 's/^A: \([0-9.]*\) s wall, \([0-9.]*\) s CPU, \([0-9]*\) MiB peak.*/\1 \2 \3/p' <<<"$out")
  read -r b_wall b_cpu b_peak < <(sed -n 's/^B: \([0-9.]*\) s wall, \([0-9.]*\) s CPU, \([0-9]*\) MiB peak.*/\1 \2 \3/p' <<<"$out")
  ratio=$(sed -n 's/^A\/B wall, pair by pair: \([0-9.]*\)x median.*/\1/p' <<<"$out")
  peak_ratio=$(c_locale awk -v a="$a_peak" -v b="$b_peak" 'BEGIN { printf "%.2f", a / b }')
  echo "| $name | $(seconds "$a_wall") ($(seconds "$a_cpu") CPU), $a_peak MiB | $(seconds "$b_wall"), $b_peak MiB | **${ratio}×** | ${peak_ratio}× |"
done

# A later call in one process: the example, CheckFile3 mode "XML", the median of the calls after
# the first.
name="a later call in one process: the example pack, \`CheckFile3\` mode \"XML\" (\`driver_bench --repeat\`)"
if [ -z "$only" ] || [[ $name =~ $only ]]; then
  mkdir -p "$work/repeat"
  cp "$root/examples/$example_name" "$work/repeat/"
  if [ "$commands" = 1 ]; then
    printf '%s\n' "$(command_line "$bench/driver_bench" --repeat "$app" "$work/repeat/$example_name" 21)"
  else
    ms=$("$bench/driver_bench" --repeat "$app" "$work/repeat/$example_name" 21 |
      sed -n 's/^call \([0-9]*\): \([0-9.]*\) ms$/\1 \2/p' | c_locale awk '$1 > 1 { print $2 }' | c_locale sort -g |
      c_locale awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
    echo "| $name | $ms ms wall | | | |"
  fi
fi
