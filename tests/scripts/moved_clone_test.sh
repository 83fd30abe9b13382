#!/usr/bin/env bash
# A clone that was moved, renamed or copied with its build folders builds and checks with both
# commands, on a small tree of their own: a build folder made for another place is made afresh,
# said in one line, where CMake would stop at its error; the copy's original still builds as it did;
# no link of the build tools is left to where the clone was.
# From a plain path and from one that the tools take through a link (scripts/tool-paths.sh).
# Usage: moved_clone_test.sh SOURCE_DIR
set -euo pipefail
src=$1
tmp=$(mktemp -d /tmp/rovlak-moved.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "$1" >&2; exit 1; }
source "$src/tests/scripts/small_tree.sh"
# The links the commands make stay in this test's folder.
export XDG_CACHE_HOME=$tmp/cache
fresh='собирается заново'

# From a plain path the check command alone; from the other both.
for name in plain "ООО \"Ромашка\", О'Нил & Ко"; do
  tree="$tmp/$name/клон"
  small_tree "$tree" "$src"
  out=$(small_run bash "$tree/scripts/check.sh" "$tree/examples/Отчёт.XML") || fail "the first check from $tree: $out"
  if [ "$name" != plain ]; then
    out=$(small_run bash "$tree/scripts/test.sh") || fail "the first test run from $tree: $(tail -n 30 <<<"$out")"
  fi

  # Renamed: the check command makes build/ afresh, and says so once.
  mv "$tmp/$name" "$tmp/$name 2"
  tree="$tmp/$name 2/клон"
  out=$(small_run bash "$tree/scripts/check.sh" "$tree/examples/Отчёт.XML") || fail "the check after a move from $tree: $out"
  [ "$(grep -c "$fresh" <<<"$out")" = 1 ] || fail "the build folder made for another place not said once: $out"
  grep -qF "$tmp/$name/клон" <<<"$(grep "$fresh" <<<"$out")" || fail "the place it was made for not named: $out"
  grep -qF 'Итог: ошибок нет' <<<"$out" || fail "$out"
  ! grep -q 'CMake Error' "$tree/build/check-build.log" || fail "CMake's error after a move: $(cat "$tree/build/check-build.log")"
  [ "$name" != plain ] || continue
  # The link to where the clone was is gone with it.
  left=$(find "$XDG_CACHE_HOME/rovlak/trees" -xtype l)
  [ -z "$left" ] || fail "a link of the clone's old place left: $left"
  out=$(small_run bash "$tree/scripts/test.sh") || fail "the test command after a move from $tree: $(tail -n 30 <<<"$out")"
  grep -q "$fresh" <<<"$out" || fail "the test command's build folder not made afresh after a move: $out"

  # Copied: the copy's test command configures afresh; the original's builds on as it was.
  copy="$tmp/$name копия/клон"
  mkdir -p "${copy%/*}"
  cp -a "$tree" "$copy"
  out=$(small_run bash "$copy/scripts/test.sh") || fail "the test command from a copy $copy: $(tail -n 30 <<<"$out")"
  grep -q "$fresh" <<<"$out" || fail "the copy's build folder not made afresh: $out"
  grep -q '100% tests passed, 0 tests failed out of 1' <<<"$out" || fail "$out"
  out=$(small_run bash "$tree/scripts/test.sh") || fail "the original after its copy: $(tail -n 30 <<<"$out")"
  ! grep -q "$fresh" <<<"$out" || fail "the original's build folder made afresh: $out"
  ! grep -qE 'Building (C|CXX) object' "$tree/build-asan/test-build.log" ||
    fail "the original compiled again after its copy: $(cat "$tree/build-asan/test-build.log")"
done
