#!/usr/bin/env bash
# Both commands from a clone whose path holds blanks, Cyrillic letters, quotes, a comma, an
# apostrophe, an ampersand and brackets (as accountants name folders), on a small tree of their
# own: scripts/test.sh builds there and runs a sanitized test program whose leak only the tree's
# suppressions excuse, which the build compiles into it; scripts/check.sh builds and runs its
# program. The tree finds its compiler's library folder, which the compiler probe of CMake loses in
# a path with a quote. A second run of either compiles nothing. Where no folder can hold a link
# that the tools take, the command says which character they do not take.
# Usage: blank_path_test.sh SOURCE_DIR
set -euo pipefail
src=$1
tmp=$(mktemp -d /tmp/rovlak-blank.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "$1" >&2; exit 1; }
tree="$tmp/a b/Проверка отчётов/ООО \"Ромашка\", О'Нил & Ко (2015) [копия]"
mkdir -p "$tree/tests" "$tree/cmake" "$tree/examples"
cp -r "$src/scripts" "$tree/"
cp "$src/cmake/LeakSuppressions.cmake" "$tree/cmake/"
# Nothing to install for this tree.
printf '#!/usr/bin/env bash\n' >"$tree/scripts/install-deps.sh"
printf 'leak:LeftForTheProcess\n' >"$tree/tests/lsan.supp"
cat >"$tree/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(blank C CXX)
if(NOT CMAKE_LIBRARY_ARCHITECTURE)
  message(FATAL_ERROR "the compiler's library folder is unknown")
endif()
add_compile_options(-fsanitize=address -fno-omit-frame-pointer)
add_link_options(-fsanitize=address)
include(cmake/LeakSuppressions.cmake)
include_directories(${CMAKE_SOURCE_DIR})
add_executable(leaks leaks.cpp)
add_executable(Check check.cpp)
set_target_properties(Check PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/app)
enable_testing()
add_test(NAME leaks COMMAND leaks)
CMAKE
printf 'inline constexpr int kExitCode = 0;\n' >"$tree/code.h"
cat >"$tree/leaks.cpp" <<'CPP'
#include <cstdlib>
#include "code.h"
extern "C" __attribute__((noinline)) void* LeftForTheProcess() { return std::malloc(64); }
void* volatile kept;
int main() {
  kept = LeftForTheProcess();
  kept = nullptr;
  return kExitCode;
}
CPP
cat >"$tree/check.cpp" <<'CPP'
#include "code.h"
int main() { return kExitCode; }
CPP
report="$tree/examples/Отчёт.XML"
: >"$report"

# The links the commands make stay in this test's folder.
export XDG_CACHE_HOME=$tmp/cache
# The options are the script's own, not those of the run that runs this test.
run() { env -u ASAN_OPTIONS -u LSAN_OPTIONS -u UBSAN_OPTIONS -u BUILD_DIR JOBS=1 FUZZ_SECONDS=0 "$@" 2>&1; }
compiled() { grep -cE 'Building (C|CXX) object' <<<"$1" || true; }
for pass in first second; do
  out=$(run bash "$tree/scripts/test.sh") || fail "scripts/test.sh failed from $tree ($pass run):"$'\n'"$(tail -n 30 <<<"$out")"
  grep -q '100% tests passed, 0 tests failed out of 1' <<<"$out" || fail "$out"
  [ "$pass" = first ] || [ "$(compiled "$out")" = 0 ] || fail "the test command's second run compiled again:"$'\n'"$out"
  out=$(run bash "$tree/scripts/check.sh" "$report") || fail "scripts/check.sh failed from $tree ($pass run):"$'\n'"$out"
  grep -qF 'Итог: ошибок нет' <<<"$out" || fail "$out"
  log=$(cat "$tree/build/check-build.log")
  [ "$pass" = first ] || [ "$(compiled "$log")" = 0 ] || fail "the check command's second run compiled again:"$'\n'"$log"
done
# A changed header is seen through the link: the objects that include it, and only they, are built
# again.
printf 'inline constexpr int kExitCode = 0;  // changed\n' >"$tree/code.h"
out=$(run bash "$tree/scripts/check.sh" "$report") || fail "$out"
[ "$(compiled "$(cat "$tree/build/check-build.log")")" = 2 ] || fail "a changed header did not build both objects again"

# No folder for a link: neither the cache nor the temporary folder has a path the tools take.
odd="$tmp/О'Нил"
mkdir -p "$odd"
rm -rf "$tree/build"
code=0
out=$(XDG_CACHE_HOME=$odd TMPDIR=$odd run bash "$tree/scripts/check.sh" "$report") || code=$?
[ "$code" = 2 ] || fail "exit $code without a folder for the link: $out"
grep -qF "содержит символ «\"»" <<<"$out" || fail "the character not named: $out"
grep -qF 'Перенесите клон' <<<"$out" || fail "what to do not said: $out"
[ ! -e "$tree/build/app" ] || fail "built without a folder for the link: $out"
