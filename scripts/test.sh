#!/usr/bin/env bash
# Installs what is missing, builds with the sanitizers and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
bash scripts/install-deps.sh --tests
BUILD=${BUILD_DIR:-build-asan}
cmake -S . -B "$BUILD" -G Ninja -DROVLAK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
cmake --build "$BUILD" -j"$jobs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
# The leak checker of GCC 12 crashes when it scans the thread-local storage of a library the embedded
# database engine has unloaded; thread-local storage is therefore not scanned (tests/lsan.supp).
export LSAN_OPTIONS=${LSAN_OPTIONS:-use_tls=0:suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
ctest_code=0
ctest --test-dir "$BUILD" --output-on-failure -j"$jobs" || ctest_code=$?
# CTest shows a skip as "***Skipped" alone: the reasons the tests gave, and how many skipped.
bash scripts/skipped.sh "$BUILD"
[ "$ctest_code" -eq 0 ] || exit "$ctest_code"
# The fuzz target on the seed corpus; FUZZ_SECONDS=0 leaves it out.
if [ "${FUZZ_SECONDS:-60}" != 0 ]; then bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}"; fi
