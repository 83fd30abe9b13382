#!/usr/bin/env bash
# Installs what is missing, builds with the sanitizers and runs every test: CTest, the skips' reasons,
# the clock's tests under a fake clock and the fuzz minute, each of them whatever the one before it
# gave; the run fails at the end if any of them failed, and where CTest found no test to run.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
source scripts/tool-paths.sh
bash scripts/install-deps.sh --tests
BUILD=${BUILD_DIR:-$(default_build . build-asan)} || exit 2
tool_paths . "$BUILD" "BUILD_DIR=~/rovlak-build-asan bash scripts/test.sh" || exit 2
# The tests are named: a build folder that another command configured without them (the check
# command's, say) builds them again. The build's output goes to its log, its step counter to the
# terminal, as the check command shows them.
log="$BUILD/test-build.log"
: >"$log"
echo "Сборка с AddressSanitizer и UBSan (журнал: $log)..."
if ! { cmake -S "$tool_src" -B "$tool_build" -G Ninja -DROVLAK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DROVLAK_TESTS=ON \
         -DROVLAK_DESKTOP=ON && cmake --build "$tool_build" -j"$jobs"; } 2>&1 | build_steps "$log"; then
  tail -n 40 "$log" >&2
  echo "Сборка не удалась; весь журнал: $log" >&2
  exit 2
fi
source scripts/sanitizers.sh
export QT_QPA_PLATFORM=offscreen
failed=()
# step NAME COMMAND...: runs the command; a failure is kept for the end, and the next step runs.
step() {
  local name=$1 code=0
  shift
  "$@" || code=$?
  [ "$code" -eq 0 ] || failed+=("$name (код $code)")
}
# An empty run is a failure too ("No tests were found").
step CTest ctest --test-dir "$BUILD" --output-on-failure --no-tests=error -j"$jobs"
# CTest shows a skip as "***Skipped" alone: the reasons the tests gave, and how many skipped.
step skipped.sh bash scripts/skipped.sh "$BUILD"
# The tests that read the clock, again at 00:30 and at the last second of a year.
step fake-clock.sh bash scripts/fake-clock.sh "$BUILD" -j"$jobs"
# The fuzz target on the seed corpus; FUZZ_SECONDS=0 leaves it out.
if [ "${FUZZ_SECONDS:-60}" != 0 ]; then
  step fuzz.sh bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
else
  echo "Фаззинг пропущен: FUZZ_SECONDS=0."
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "Тесты не прошли: $(printf '%s, ' "${failed[@]}" | sed 's/, $//')." >&2
  exit 1
fi
