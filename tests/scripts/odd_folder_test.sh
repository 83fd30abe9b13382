#!/usr/bin/env bash
# The build from a clone in a folder named as users name theirs (blanks, parentheses, quotes, a comma,
# an apostrophe, an ampersand, Cyrillic letters), cloned under umask 077 and built under umask 002 as
# the two commands build (through the paths of scripts/tool-paths.sh): it configures, assembles the
# application folder with its own modes (folders and programs 0755, files 0644), builds the
# reference database there, and puts the database helper beside the tests; a second build compiles
# nothing. Then from a folder whose name holds square brackets alone. The steps of the build that take
# paths, without compiling the library; the compiler cache of whoever runs it serves.
# Usage: odd_folder_test.sh SOURCE_DIR
set -euo pipefail
src=$1
skip() {
  echo "$0: Skipped"
  echo "$1"
  echo "[  SKIPPED ] ${ROVLAK_TEST_NAME:-odd_folder} (0 ms)"
  exit 0
}
fail() { echo "$1" >&2; exit 1; }
git -C "$src" rev-parse 2>/dev/null || skip "no git checkout to clone"
tmp=$(mktemp -d /tmp/rovlak-odd-folder.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
clone="$tmp/Проверка отчётов/ООО \"Ромашка\", О'Нил & Ко (2015)"
mkdir -p "$clone"
# The tree as it stands, changes not yet committed included: what a clone of it would hold.
(umask 077 && git -C "$src" ls-files -z --cached --others --exclude-standard |
  (cd "$src" && tar --null --no-recursion -T - -cf -) | tar --no-same-permissions -xf - -C "$clone")
[ "$(stat -c %a "$clone/schema")" = 700 ] || fail "the clone was not made under umask 077"

export CCACHE_BASEDIR=$clone
cache=${CCACHE_DIR:-$(ccache -k cache_dir 2>/dev/null || true)}
if [ -z "$cache" ] || ! [ -w "$cache" ]; then export CCACHE_DISABLE=1; fi
# The links stay in this test's folder.
export XDG_CACHE_HOME=$tmp/cache
source "$src/scripts/tool-paths.sh"
build="$clone/build"
log="$tmp/build.log"
for pass in first second; do
  if ! (umask 002 &&
        tool_paths "$clone" "$build" &&
        cmake -S "$tool_src" -B "$tool_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DROVLAK_TESTS=ON \
          -DROVLAK_BENCHMARKS=OFF -DROVLAK_DESKTOP=OFF &&
        cmake --build "$tool_build" -j"${JOBS:-2}" --target app_files rovlak_refdb rovlak_db_beside_tests) >"$log" 2>&1; then
    fail "the $pass build failed from $clone:"$'\n'"$(tail -n 30 "$log")"
  fi
  grep -qE 'Building (C|CXX) object' "$log" || [ "$pass" = second ] || fail "the first build compiled nothing: $(cat "$log")"
done
! grep -E 'Building (C|CXX) object|Linking' "$log" || fail "the second build compiled again"

app="$build/app"
for f in schema ProtocolTemplate/Rovlak.xsl Check.ini db/Rovlak.gdb firebird.conf plugins RovlakDb; do
  [ -e "$app/$f" ] || fail "no $f in the application folder"
done
wrong=$(find "$app" \( -type d -o -name Check -o -name RovlakDb -o -name '*.so' \) ! -perm 0755 -printf '%m %p\n';
        find "$app" -type f ! \( -name Check -o -name RovlakDb -o -name '*.so' \) ! -perm 0644 -printf '%m %p\n')
[ -z "$wrong" ] || fail "modes not the application folder's own: $wrong"
[ -x "$build/tests/RovlakDb" ] || fail "no database helper beside the tests"

# A folder named with square brackets and nothing else of the above, as accountants mark an archive:
# CMake's globs would read "[архив]" as a pattern and find no folder below the top.
bracketed="$tmp/Клиенты/Вектор [архив]/rovlak"
mkdir -p "$bracketed"
git -C "$src" ls-files -z --cached --others --exclude-standard |
  (cd "$src" && tar --null --no-recursion -T - -cf -) | tar -xf - -C "$bracketed"
export CCACHE_BASEDIR=$bracketed
if ! (tool_paths "$bracketed" "$bracketed/build" &&
      cmake -S "$tool_src" -B "$tool_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DROVLAK_TESTS=OFF \
        -DROVLAK_BENCHMARKS=OFF -DROVLAK_DESKTOP=OFF &&
      cmake --build "$tool_build" -j"${JOBS:-2}" --target app_files rovlak_refdb) >"$log" 2>&1; then
  fail "the build failed from $bracketed:"$'\n'"$(tail -n 30 "$log")"
fi
for f in schema ProtocolTemplate/Rovlak.xsl Check.ini db/Rovlak.gdb firebird.conf plugins; do
  [ -e "$bracketed/build/app/$f" ] || fail "no $f in the application folder built from $bracketed"
done
