#!/usr/bin/env bash
# A clone that a firm's administrator set up for its accountants, in their group and written by it:
# the check command of another user of the group in the build the first one made says in one line
# whose build it is and how to build in a folder of his own, and builds and checks there; never
# CMake's English error about files he may not change. On a small tree of its own; needs root, to
# be the two users.
# Usage: shared_clone_test.sh SOURCE_DIR
set -euo pipefail
src=$1
skip() {
  echo "$0: Skipped"
  echo "$1"
  echo "[  SKIPPED ] ${ROVLAK_TEST_NAME:-shared_clone} (0 ms)"
  exit 0
}
fail() { echo "$1" >&2; exit 1; }
[ "$(id -u)" = 0 ] || skip "needs root to run the command as two users"
command -v setpriv >/dev/null || skip "no setpriv"
group=$(id -gn nobody)
tmp=$(mktemp -d /tmp/rovlak-shared-clone.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
chmod 755 "$tmp"
source "$src/tests/scripts/small_tree.sh"

# The first user's clone, of the group and written by it; what is made in it is the group's too.
tree="$tmp/клон"
small_tree "$tree" "$src"
chgrp -R "$group" "$tree"
chmod -R g+w "$tree"
find "$tree" -type d -exec chmod g+s {} +
out=$(umask 002 && small_run bash "$tree/scripts/check.sh" "$tree/examples/Отчёт.XML") || fail "the first user's check: $out"

# The second user: nobody, in that group alone.
home="$tmp/home"
mkdir -m 0700 "$home"
cp "$tree/examples/Отчёт.XML" "$home/"
chown -R nobody "$home"
as_second() {
  (cd "$home" && setpriv --reuid=nobody --regid="$group" --clear-groups \
    env HOME="$home" XDG_CACHE_HOME="$home/.cache" USER=nobody LOGNAME=nobody bash -c 'umask 002 && "$@"' bash "$@")
}
code=0
out=$(as_second env -u BUILD_DIR bash "$tree/scripts/check.sh" "$home/Отчёт.XML" 2>&1) || code=$?
[ "$code" = 2 ] || fail "exit $code in another user's build: $out"
[ "$(wc -l <<<"$out")" = 1 ] || fail "more than one line: $out"
grep -qF "Папка сборки «$tree/build» — сборка пользователя root" <<<"$out" || fail "whose build it is, not said: $out"
grep -qF 'BUILD_DIR=~/rovlak-build bash scripts/check.sh' <<<"$out" || fail "what to do, not said: $out"

# What it says to do builds in his own folder, and checks.
out=$(as_second env BUILD_DIR="$home/rovlak-build" bash "$tree/scripts/check.sh" "$home/Отчёт.XML" 2>&1) ||
  fail "the second user's own build: $out"
grep -qF 'Итог: ошибок нет' <<<"$out" || fail "$out"
[ "$(stat -c %U "$home/rovlak-build/CMakeCache.txt")" = nobody ] || fail "the build is not the second user's own"
