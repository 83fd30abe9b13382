# Sourced by the tests of the two commands: a small tree of their own that builds as the project
# does (the scripts, the leak suppressions compiled into a sanitized test program whose leak only
# they excuse, a program Check in build/app) in seconds, with an empty report to check.
#   source small_tree.sh; small_tree TREE SOURCE_DIR   # the report: TREE/examples/Отчёт.XML
small_tree() {
  local tree=$1 src=$2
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
# A file copied into the application folder as the project copies its own (their modes with them).
configure_file(app.txt ${CMAKE_BINARY_DIR}/app/app.txt COPYONLY)
# Where a test names a file in ROVLAK_SHOWN, the build waits (10 s at most) until the check
# command's output there shows a step of it.
add_custom_target(shown ALL COMMAND sh ${CMAKE_SOURCE_DIR}/shown.sh)
add_dependencies(shown Check)
enable_testing()
add_test(NAME leaks COMMAND leaks)
CMAKE
  cat >"$tree/shown.sh" <<'SH'
[ -n "${ROVLAK_SHOWN:-}" ] || exit 0
for i in $(seq 100); do
  grep -q 'Сборка: шаг' "$ROVLAK_SHOWN" && exit 0
  sleep 0.1
done
echo "no step shown while the build ran" >&2
exit 1
SH
  printf 'inline constexpr int kExitCode = 0;\n' >"$tree/code.h"
  printf 'Файл папки программы\n' >"$tree/app.txt"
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
  : >"$tree/examples/Отчёт.XML"
}

# The two commands as a user runs them: the options are the scripts' own, not those of the run that
# runs the test; one job, no fuzzing.
small_run() { env -u ASAN_OPTIONS -u LSAN_OPTIONS -u UBSAN_OPTIONS -u BUILD_DIR JOBS=1 FUZZ_SECONDS=0 "$@" 2>&1; }
