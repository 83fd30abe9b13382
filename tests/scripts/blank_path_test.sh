#!/usr/bin/env bash
# scripts/test.sh from a clone whose path holds blanks, Cyrillic letters, quotes, an apostrophe, an
# ampersand and brackets (as accountants name folders): it builds there and runs a sanitized test
# program whose leak only the tree's suppressions excuse, which the build compiles into it.
# Usage: blank_path_test.sh SOURCE_DIR
set -euo pipefail
src=$1
tmp=$(mktemp -d /tmp/rovlak-blank.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
tree="$tmp/a b/Проверка отчётов/ООО \"Ромашка\", О'Нил & Ко (2015)"
mkdir -p "$tree/tests" "$tree/cmake"
cp -r "$src/scripts" "$tree/"
cp "$src/cmake/LeakSuppressions.cmake" "$tree/cmake/"
# Nothing to install for this tree.
printf '#!/usr/bin/env bash\n' >"$tree/scripts/install-deps.sh"
printf 'leak:LeftForTheProcess\n' >"$tree/tests/lsan.supp"
cat >"$tree/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(blank C CXX)
add_compile_options(-fsanitize=address -fno-omit-frame-pointer)
add_link_options(-fsanitize=address)
include(cmake/LeakSuppressions.cmake)
add_executable(leaks leaks.cpp)
enable_testing()
add_test(NAME leaks COMMAND leaks)
CMAKE
cat >"$tree/leaks.cpp" <<'CPP'
#include <cstdlib>
extern "C" __attribute__((noinline)) void* LeftForTheProcess() { return std::malloc(64); }
void* volatile kept;
int main() {
  kept = LeftForTheProcess();
  kept = nullptr;
  return 0;
}
CPP
# The options are the script's own, not those of the run that runs this test.
if ! out=$(env -u ASAN_OPTIONS -u LSAN_OPTIONS -u UBSAN_OPTIONS -u BUILD_DIR JOBS=1 FUZZ_SECONDS=0 \
  bash "$tree/scripts/test.sh" 2>&1); then
  echo "scripts/test.sh failed from $tree:" >&2
  tail -n 30 <<<"$out" >&2
  exit 1
fi
grep -q '100% tests passed, 0 tests failed out of 1' <<<"$out" || { echo "$out" >&2; exit 1; }
