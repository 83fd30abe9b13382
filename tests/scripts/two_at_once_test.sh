#!/usr/bin/env bash
# Two check commands started at once in one clone, round after round: both build and check, whichever
# comes first (the second waits for the first's build and says so). The first round begins from a
# clone with no build (both would configure), the others from a build without its application folder
# (both would assemble it), which the small tree assembles as the project does, copying folders of
# files.
# Usage: two_at_once_test.sh SOURCE_DIR [ROUNDS]
set -euo pipefail
src=$1 rounds=${2:-20}
tmp=$(mktemp -d /tmp/rovlak-two-at-once.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "$1" >&2; exit 1; }
source "$src/tests/scripts/small_tree.sh"
export XDG_CACHE_HOME=$tmp/cache
tree=$tmp/клон
small_tree "$tree" "$src"
mkdir -p "$tree/schema"
for i in $(seq 200); do printf '<xs:schema n="%s"/>\n' "$i" >"$tree/schema/s$i.xsd"; done
cat >>"$tree/CMakeLists.txt" <<'CMAKE'
add_custom_target(app_files ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/app/schema
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/schema ${CMAKE_BINARY_DIR}/app/schema
  VERBATIM)
CMAKE
for round in $(seq "$rounds"); do
  if [ "$round" = 1 ]; then rm -rf "$tree/build"; else rm -rf "$tree/build/app"; fi
  small_run bash "$tree/scripts/check.sh" "$tree/examples/Отчёт.XML" >"$tmp/a.txt" &
  first=$!
  small_run bash "$tree/scripts/check.sh" "$tree/examples/Отчёт.XML" >"$tmp/b.txt" &
  second=$!
  a=0 b=0
  wait "$first" || a=$?
  wait "$second" || b=$?
  [ "$a" = 0 ] && [ "$b" = 0 ] || fail "round $round: exit $a and $b:"$'\n'"$(cat "$tmp/a.txt")"$'\n---\n'"$(cat "$tmp/b.txt")"
  grep -qF 'Итог: ошибок нет' "$tmp/a.txt" && grep -qF 'Итог: ошибок нет' "$tmp/b.txt" || fail "round $round: no verdict"
  [ "$(ls "$tree/build/app/schema" | wc -l)" = 200 ] || fail "round $round: the application folder is not whole"
done
echo "$rounds rounds of two at once"
