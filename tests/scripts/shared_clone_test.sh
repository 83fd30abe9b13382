#!/usr/bin/env bash
# A clone that a firm's administrator set up for its accountants, in their group and written by it.
# It serves its owner first: another user of the group never takes its build folders. His check
# command, run before the owner's first one and stopped at once, or run to its end, builds in a folder
# of his own from its first step, and the owner's command then builds and checks in the clone. A build
# folder of the owner's that the other user names is refused in one line that says whose it is and
# what to do, and what it says to do works as written, for the check command and for the fuzzing's
# build alike. The test command in the build folder the check command configured (tests off) runs the
# tests. Never CMake's English error about files he may not change. On a small tree of its own; needs
# root, to be the two users.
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

# The owner's clone (root's), of the group and written by it; what is made in it is the group's too.
# Its tests are a build option, off in the check command's build, as the project's are.
tree="$tmp/клон"
small_tree "$tree" "$src"
sed -i 's/^enable_testing()$/option(ROVLAK_TESTS "" ON)\nif(ROVLAK_TESTS)\nenable_testing()/; s/^add_test(NAME leaks COMMAND leaks)$/&\nendif()/' \
  "$tree/CMakeLists.txt"
chgrp -R "$group" "$tree"
chmod -R g+w "$tree"
find "$tree" -type d -exec chmod g+s {} +

# The second user: nobody, in that group alone, with a home of his own.
home="$tmp/home"
mkdir -m 0700 "$home"
cp "$tree/examples/Отчёт.XML" "$home/"
chown -R nobody "$home"
as_second() {
  (cd "$home" && setpriv --reuid=nobody --regid="$group" --clear-groups \
    env -u BUILD_DIR -u FUZZ_BUILD_DIR -u XDG_CACHE_HOME HOME="$home" USER=nobody LOGNAME=nobody \
    bash -c 'umask 002 && "$@"' bash "$@")
}
his() { find "$tree" -user nobody | head -n 5; }

# His command first, before the owner's: stopped as it starts, then run to its end. Neither makes
# anything in the clone.
# (A process group of its own, all of which the stop ends, as Ctrl-C does.)
touch "$tmp/group" && chown nobody "$tmp/group"
(cd "$home" && exec setsid setpriv --reuid=nobody --regid="$group" --clear-groups \
  env --default-signal=INT -u BUILD_DIR -u XDG_CACHE_HOME HOME="$home" USER=nobody LOGNAME=nobody JOBS=1 \
  bash -c 'echo $$ >"$1" && umask 002 && exec bash "$2" "$3"' bash "$tmp/group" "$tree/scripts/check.sh" \
  "$home/Отчёт.XML") >"$tmp/stopped.txt" 2>&1 &
waited=$!
for _ in $(seq 200); do
  [ -z "$(find "$home/.cache/rovlak/builds" -name build 2>/dev/null)" ] || break
  sleep 0.05
done
for _ in $(seq 100); do
  [ ! -s "$tmp/group" ] || break
  sleep 0.05
done
stopped=$(cat "$tmp/group")
kill -INT -- "-$stopped" || fail "the second user's command was not there to stop"
wait "$waited" || true
for _ in $(seq 600); do
  [ -n "$(ps -o pid= -g "$stopped")" ] || break
  sleep 0.1
done
[ -z "$(his)" ] || fail "the stopped command made in the clone: $(his)"
out=$(as_second env JOBS=1 bash "$tree/scripts/check.sh" "$home/Отчёт.XML" 2>&1) || fail "the second user's check: $out"
grep -qF 'Итог: ошибок нет' <<<"$out" || fail "$out"
[ -z "$(his)" ] || fail "the second user's command made in the clone: $(his)"
own=$(find "$home/.cache/rovlak/builds" -mindepth 2 -maxdepth 2 -name build)
[ -n "$own" ] && [ "$(stat -c %U "$own/CMakeCache.txt")" = nobody ] || fail "no build of his own: $own"

# The owner's command: his build in his clone.
out=$(umask 002 && small_run bash "$tree/scripts/check.sh" "$tree/examples/Отчёт.XML") || fail "the owner's check: $out"
[ "$(stat -c %U "$tree/build/CMakeCache.txt")" = root ] || fail "the owner's build is not in the clone"

# The owner's build folders named by the other user: refused in one line; what it says to do works.
mkdir "$tree/build-fuzz"
refused() {
  local what=$1 folder=$2 code=0 out
  shift 2
  out=$(as_second "$@" 2>&1) || code=$?
  [ "$code" = 2 ] || fail "$what: exit $code in another user's build: $out"
  [ "$(wc -l <<<"$out")" = 1 ] || fail "$what: more than one line: $out"
  grep -qF "Папка сборки «$folder» — сборка пользователя root" <<<"$out" || fail "$what: whose build it is, not said: $out"
  advice=${out##*например: }
}
refused check "$tree/build" env BUILD_DIR="$tree/build" bash "$tree/scripts/check.sh" "$home/Отчёт.XML"
[ "$advice" = 'BUILD_DIR=~/rovlak-build bash scripts/check.sh ОТЧЕТ.XML' ] || fail "check: the advice: $advice"
out=$(as_second bash -c "cd '$tree' && ${advice/ОТЧЕТ.XML/\"\$HOME/Отчёт.XML\"}" 2>&1) || fail "check: the advice followed: $out"
grep -qF 'Итог: ошибок нет' <<<"$out" || fail "check: the advice followed: $out"
[ "$(stat -c %U "$home/rovlak-build/CMakeCache.txt")" = nobody ] || fail "check: the advice's build is not his"
refused fuzzing "$tree/build-fuzz" env FUZZ_BUILD_DIR="$tree/build-fuzz" bash "$tree/scripts/fuzz.sh" 1
[ "$advice" = 'FUZZ_BUILD_DIR=~/rovlak-build-fuzz bash scripts/fuzz.sh' ] || fail "fuzzing: the advice: $advice"
# The small tree has no fuzz target: the advice followed goes past the refusal to its own build.
out=$(as_second bash -c "cd '$tree' && $advice 1" 2>&1) || true
! grep -qF 'сборка пользователя' <<<"$out" || fail "fuzzing: the advice followed is refused again: $out"
[ "$(stat -c %U "$home/rovlak-build-fuzz")" = nobody ] || fail "fuzzing: the advice followed made no build of his: $out"

# The test command in the build folder the check command configured without the tests: it runs them.
out=$(as_second env BUILD_DIR="$home/rovlak-build" JOBS=1 FUZZ_SECONDS=0 bash "$tree/scripts/test.sh" 2>&1) ||
  fail "the test command in the check command's build folder: $out"
grep -qF '100% tests passed, 0 tests failed out of 1' <<<"$out" || fail "the test command ran no test: $out"
[ -z "$(his)" ] || fail "the second user's commands made in the clone: $(his)"
echo "the clone's build folders stay its owner's"
