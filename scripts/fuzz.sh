#!/usr/bin/env bash
# Builds the fuzz target with clang (build-fuzz/: only the library's code and the target) and runs
# it for SECONDS (default 60) on the seed corpus fuzz/corpus/ with a dictionary of our element
# names. Fails on any finding: a crash, a sanitizer report, a leak, a hang, a protocol that is not
# well-formed, a file opened outside the report's folder and the application folder.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
source scripts/tool-paths.sh
SECONDS_TO_RUN=${1:-60}
bash scripts/install-deps.sh --tests
BUILD=${FUZZ_BUILD_DIR:-$(default_build . build-fuzz)} || exit 2
tool_paths . "$BUILD" "FUZZ_BUILD_DIR=~/rovlak-build-fuzz bash scripts/fuzz.sh" || exit 2

# -O1, as fuzz targets are commonly built: less to compile than -O2.
CC=clang CXX=clang++ cmake -S "$tool_src" -B "$tool_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" \
  -DROVLAK_SANITIZE=ON -DROVLAK_FUZZ=ON -DROVLAK_TESTS=OFF -DROVLAK_DESKTOP=OFF -DROVLAK_BENCHMARKS=OFF
cmake --build "$tool_build" --target rovlak_fuzz_driver -j"$jobs"

# The dictionary: every element and attribute name of our schemas and of the recognition table,
# in windows-1251 as reports carry them, and the XML tokens around them.
DICT="$BUILD/rovlak.dict"
{
  cat fuzz/xml.dict
  {
    grep -ohE '<xs:(element|attribute) name="[^"]*"' schema/*.xsd | sed -E 's/.*name="([^"]*)"/\1/'
    grep -ohE '"[^"]*"' check/driver/Recognition.cpp | tr -d '"' | tr '/|' '\n\n'
  } | LC_ALL=C.UTF-8 grep -E '^[[:alnum:]_.-]+$' | LC_ALL=C sort -u | while IFS= read -r name; do
    printf '"%s"\n' "$(printf '%s' "$name" | iconv -f UTF-8 -t CP1251 | od -An -v -tx1 | tr -d ' \n' | sed 's/\(..\)/\\x\1/g')"
  done
} >"$DICT"

mkdir -p "$BUILD/corpus" "$BUILD/findings"
source scripts/sanitizers.sh
LOG="$BUILD/fuzz.log"
# The report's folder stays in the build folder, also when a finding ends the run.
export ROVLAK_FUZZ_REPORT_DIR="$(cd "$BUILD" && pwd)/reports"
echo "fuzzing for ${SECONDS_TO_RUN} s: $BUILD/fuzz/rovlak_fuzz_driver $BUILD/corpus fuzz/corpus -dict=$DICT"
status=0
# A finding is a file the fuzzer wrote into findings/ during this run; an earlier run's stay there.
stamp="$BUILD/fuzz.started"
: >"$stamp"
"$BUILD/fuzz/rovlak_fuzz_driver" "$BUILD/corpus" fuzz/corpus -dict="$DICT" -max_total_time="$SECONDS_TO_RUN" \
  -max_len=16384 -timeout=30 -print_final_stats=1 -artifact_prefix="$BUILD/findings/" >"$LOG" 2>&1 || status=$?
tail -n 40 "$LOG"
if [ "$status" -ne 0 ]; then
  mapfile -t found < <(find "$BUILD/findings" -type f -newer "$stamp")
  if [ "${#found[@]}" -gt 0 ]; then
    echo "fuzzing found a fault (log: $LOG); reproduce with:" >&2
    for file in "${found[@]}"; do printf '  %q %q\n' "$BUILD/fuzz/rovlak_fuzz_driver" "$file" >&2; done
  else
    # No finding: it could not start (its options, the sanitizers' options, a library it cannot
    # load) or was ended from outside; its last words say why.
    echo "the fuzzer failed without a finding, exit code $status (log: $LOG): $(grep -v '^[[:space:]]*$' "$LOG" | tail -n 1)" >&2
  fi
  exit "$status"
fi
echo "executions: $(sed -n 's/^stat::number_of_executed_units: *//p' "$LOG"), per second: $(sed -n 's/^stat::average_exec_per_sec: *//p' "$LOG")"
