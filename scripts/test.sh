#!/usr/bin/env bash
# Installs what is missing, builds with the sanitizers and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
source scripts/tool-paths.sh
bash scripts/install-deps.sh --tests
BUILD=${BUILD_DIR:-build-asan}
tool_paths . "$BUILD" || exit 2
cmake -S "$tool_src" -B "$tool_build" -G Ninja -DROVLAK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
cmake --build "$tool_build" -j"$jobs"
source scripts/sanitizers.sh
export QT_QPA_PLATFORM=offscreen
ctest_code=0
ctest --test-dir "$BUILD" --output-on-failure -j"$jobs" || ctest_code=$?
# CTest shows a skip as "***Skipped" alone: the reasons the tests gave, and how many skipped.
bash scripts/skipped.sh "$BUILD"
[ "$ctest_code" -eq 0 ] || exit "$ctest_code"
# The tests that read the clock, again at 00:30 and at the last second of a year.
bash scripts/fake-clock.sh "$BUILD" -j"$jobs"
# The fuzz target on the seed corpus; FUZZ_SECONDS=0 leaves it out.
if [ "${FUZZ_SECONDS:-60}" != 0 ]; then bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}"; fi
