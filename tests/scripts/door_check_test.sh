#!/usr/bin/env bash
# scripts/door-check.sh on a small project of its own, built by CMake as the tree is: every disguise of a
# path-based call planted above the platform floor is named with the function that holds it (a
# namespace alias, `using namespace std`, a macro, a function pointer, a call over two lines,
# syscall(SYS_open…), openat(AT_FDCWD…), files named .cxx/.hh/.inl, a call after a raw string holding
# a quote, a folder beside a stray CMakeCache.txt, a second dlopen in an allowed file, Qt's by-path
# members; a lambda's under the function that defines it); the clean plants alone pass, and an
# allow-list entry that matches nothing fails.
# Usage: door_check_test.sh SOURCE_DIR
set -euo pipefail
src=$1
tmp=$(mktemp -d /tmp/rovlak-door-check.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
tree=$tmp/tree
put() {  # FILE: the file, from standard input
  mkdir -p "$tree/$(dirname "$1")"
  cat >"$tree/$1"
}

# The project: one target at the top for everything but desktop/, which has its own, as the tree has.
put CMakeLists.txt <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(Plants CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
option(CLEAN "Only the clean plants" OFF)
if(CLEAN)
  add_compile_definitions(CLEAN)
endif()
file(GLOB_RECURSE sources RELATIVE ${CMAKE_SOURCE_DIR} */*.cpp */*.cxx)
list(FILTER sources EXCLUDE REGEX "^desktop/")
if(CLEAN)
  list(FILTER sources INCLUDE REGEX "clean")
endif()
add_library(plants OBJECT ${sources})
target_include_directories(plants PRIVATE ${CMAKE_SOURCE_DIR})
add_subdirectory(desktop)
EOF
put desktop/CMakeLists.txt <<'EOF'
file(GLOB_RECURSE sources RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} *.cpp)
if(CLEAN)
  list(FILTER sources INCLUDE REGEX "clean|main")
endif()
find_package(Qt6 QUIET COMPONENTS Core Gui)
if(NOT Qt6_FOUND)
  list(FILTER sources EXCLUDE REGEX "qt")
endif()
add_library(desktop_plants OBJECT ${sources})
if(Qt6_FOUND)
  target_link_libraries(desktop_plants PRIVATE Qt6::Core Qt6::Gui)
endif()
EOF

# Each planted function is named Plant…; each must be named by the check.
put engine/core/paths.hh <<'EOF'
#include <filesystem>
namespace fs = std::filesystem;
EOF
put engine/core/alias.cpp <<'EOF'
#include <string>
#include "engine/core/paths.hh"
void PlantAlias(const std::string& path) { fs::remove_all(path); }
EOF
put engine/core/using.cpp <<'EOF'
#include <fstream>
#include <string>
using namespace std;
string PlantUsing(const string& path) {
  ifstream in(path);
  string first;
  in >> first;
  return first;
}
EOF
put engine/core/macro.cpp <<'EOF'
#include <unistd.h>
#define THROUGH(call, ...) call(__VA_ARGS__)
int PlantMacro(const char* path) { return THROUGH(unlink, path); }
EOF
put engine/core/lambda.cpp <<'EOF'
#include <sys/stat.h>
int PlantLambda(const char* path) {
  const auto loosen = [path](mode_t mode) { return ::chmod(path, mode); };
  return loosen(0777);
}
EOF
put engine/core/pointer.cpp <<'EOF'
#include <unistd.h>
int (*const kRemover)(const char*) = ::rmdir;
int PlantPointer(const char* path) {
  int (*remover)(const char*) = &::unlink;
  return remover(path) + kRemover(path);
}
EOF
put engine/core/two_lines.cpp <<'EOF'
#include <sys/stat.h>
int PlantTwoLines(const char* path) {
  struct stat st {};
  return ::stat
      (path, &st);
}
EOF
put engine/core/raw_string.cpp <<'EOF'
#include <cstdio>
#include <string>
std::string PlantRawString(const char* path) {
  const std::string said = R"(")"; std::rename(path, "elsewhere");
  return said;
}
EOF
put engine/core/syscall.cpp <<'EOF'
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
long PlantSyscall(const char* path) { return syscall(SYS_open, path, O_RDONLY); }
EOF
put engine/core/at_cwd.cpp <<'EOF'
#include <fcntl.h>
int PlantAtOutside(const char* path) { return openat(AT_FDCWD, path, O_RDONLY); }
EOF
put engine/core/planted.cxx <<'EOF'
#include <cstdio>
std::FILE* PlantCxx(const char* path) { return std::fopen(path, "r"); }
EOF
put engine/core/planted.hh <<'EOF'
#include <unistd.h>
inline int PlantHh(const char* path) { return ::access(path, R_OK); }
EOF
put engine/core/planted.inl <<'EOF'
#include <sys/stat.h>
inline int PlantInl(const char* path) { return ::mkdir(path, 0700); }
EOF
put engine/core/headers.cpp <<'EOF'
#include "engine/core/planted.hh"
#include "engine/core/planted.inl"
int UseHeaders(const char* path) { return PlantHh(path) + PlantInl(path); }
EOF
put check/stray/CMakeCache.txt </dev/null
put check/stray/beside.cpp <<'EOF'
#include <cstdlib>
char* PlantBesideCache(const char* path) { return ::realpath(path, nullptr); }
EOF
put platform/db/at_cwd.cpp <<'EOF'
#include <fcntl.h>
#include <sys/stat.h>
static int Beneath(int dir, const char* name) { return openat(dir, name, O_RDONLY | O_NOFOLLOW); }
int PlantAtHelper(const char* path) { return Beneath(AT_FDCWD, path); }
int PlantAtFloor(const char* path) {
  struct stat st {};
  return fstatat(AT_FDCWD, path, &st, 0);
}
EOF
put platform/xml/clean_at.cpp <<'EOF'
#include <fcntl.h>
// openat(AT_FDCWD, …) is what the floor's folders replace.
int CleanBeneath(int dir, const char* name) { return openat(dir, name, O_RDONLY | O_NOFOLLOW); }
EOF
put desktop/main.cpp <<'EOF'
#include <dlfcn.h>
#ifndef CLEAN
void* PlantSecondDlopen(const char* path) { return ::dlopen(path, RTLD_NOW); }
#endif
int main(int, char** argv) { return ::dlopen(argv[0], RTLD_NOW) == nullptr; }
EOF
put desktop/qt_plants.cpp <<'EOF'
#include <QDesktopServices>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QUrl>
QImage PlantQImage(const QString& path) { return QImage(path); }
bool PlantQPixmap(QPixmap& pixmap, const QString& path) { return pixmap.load(path); }
void PlantQProcess(const QString& path) { QProcess::startDetached(path, {}); }
bool PlantQDesktop(const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }
bool PlantQFile(const QString& path) { return QFile::exists(path); }
EOF
put desktop/qt_clean.cpp <<'EOF'
#include <QDir>
#include <QFile>
#include <QImage>
QString CleanHome() { return QDir::homePath(); }
bool CleanFromDescriptor(QFile& file, int fd) { return file.open(fd, QIODevice::ReadOnly); }
QImage CleanImage(const QByteArray& bytes) { return QImage::fromData(bytes); }
EOF
# Nothing of these is a call by path above the floor.
put engine/core/clean.cpp <<'EOF'
#include <algorithm>
#include <string>
#include <vector>
struct Registry { static bool remove(const std::string&) { return true; } bool open() { return true; } };
// ::open(path) would follow a swapped link; os::Folder does not.
const char* const kSaid = "::unlink(path) refused";
bool CleanNames(std::vector<std::string>& names, const std::string& path) {
  Registry registry;
  names.erase(std::remove(names.begin(), names.end(), path), names.end());
  return registry.open() && Registry::remove(path) && kSaid != nullptr;
}
EOF
put platform/os/clean_floor.cpp <<'EOF'
#include <fcntl.h>
int CleanFloor(const char* path) { return ::open(path, O_RDONLY); }
EOF
put tests/os/clean_test.cpp <<'EOF'
#include <fstream>
#include <string>
std::string CleanTest(const std::string& path) { std::ifstream in(path); std::string s; in >> s; return s; }
EOF
put db/clean_tool.cpp <<'EOF'
#include <cstdio>
std::FILE* CleanTool(const char* path) { return std::fopen(path, "r"); }
EOF
printf 'desktop/main.cpp\tmain\tdlopen\tthe plant that stands for the program'"'"'s own loader\n' >"$tmp/allowed.tsv"

build() {  # FOLDER OPTIONS…
  local out=$1
  shift
  cmake -S "$tree" -B "$out" -G Ninja "$@" >"$out.log" 2>&1 && cmake --build "$out" >>"$out.log" 2>&1 ||
    { cat "$out.log" >&2; exit 1; }
}
build "$tmp/dirty"
mkdir -p "$tmp/dirty/engine/core" && : >"$tmp/dirty/engine/core/CMakeCache.txt"
if out=$(bash "$src/scripts/door-check.sh" "$tmp/dirty" "$tmp/allowed.tsv"); then
  echo "the check passed the planted calls" >&2
  exit 1
fi
planted=(PlantAlias PlantUsing PlantMacro PlantLambda PlantPointer PlantTwoLines PlantRawString PlantSyscall PlantAtOutside
         PlantCxx PlantHh PlantInl PlantBesideCache PlantAtHelper PlantAtFloor PlantSecondDlopen kRemover)
[ ! -f "$tmp/dirty/desktop/CMakeFiles/desktop_plants.dir/qt_plants.cpp.o" ] ||
  planted+=(PlantQImage PlantQPixmap PlantQProcess PlantQDesktop PlantQFile)
for name in "${planted[@]}"; do
  grep -qE "^[^:]+: ([^ ]+::)?$name\b" <<<"$out" || { echo "the check did not name $name; it said: $out" >&2; exit 1; }
done
for line in 'engine/core/using.cpp: PlantUsing: uses file stream' 'engine/core/lambda.cpp: PlantLambda: calls chmod' \
            'platform/db/at_cwd.cpp: PlantAtFloor: passes AT_FDCWD' \
            'engine/core/syscall.cpp: PlantSyscall: calls syscall' 'engine/core/at_cwd.cpp: PlantAtOutside: calls openat'; do
  grep -qF "$line" <<<"$out" || { echo "the check did not say: $line; it said: $out" >&2; exit 1; }
done
if grep -E ': (main|Clean[A-Za-z]*|Beneath|UseHeaders):' <<<"$out" >&2; then
  echo "the check refused what is no call by path (above)" >&2
  exit 1
fi

build "$tmp/clean" -DCLEAN=ON
out=$(bash "$src/scripts/door-check.sh" "$tmp/clean" "$tmp/allowed.tsv") ||
  { echo "the check refused the clean plants: $out" >&2; exit 1; }
printf 'desktop/main.cpp\tPlantSecondDlopen\tdlopen\tgone\n' >>"$tmp/allowed.tsv"
if out=$(bash "$src/scripts/door-check.sh" "$tmp/clean" "$tmp/allowed.tsv"); then
  echo "the check passed an allow-list entry that matches nothing" >&2
  exit 1
fi
grep -qF 'names dlopen in PlantSecondDlopen of desktop/main.cpp, which holds no such reference' <<<"$out" ||
  { echo "the check did not name the stale entry; it said: $out" >&2; exit 1; }
echo "door-check: ${#planted[@]} planted references named, the clean ones passed"
