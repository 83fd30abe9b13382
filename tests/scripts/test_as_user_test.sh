#!/usr/bin/env bash
# scripts/test-as-user.sh on a tree of its own whose CTest file stands for the suite: from a clone
# nested under /tmp in a path with blanks, Cyrillic letters, an apostrophe, an ampersand and brackets
# and from one under a folder the user cannot pass (or built through a link in such a folder), it
# runs exactly the tests of what differs between users, as that user under umask 002, and leaves
# nothing behind; a kind of test that no test name matches any more stops it, and so does a test
# that leaves a file in /tmp or in the home.
# Usage: test_as_user_test.sh SOURCE_DIR
set -euo pipefail
src=$1
if [ "$(id -u)" != 0 ]; then
  echo "$0: Skipped"
  echo "switching users needs root"
  echo "[  SKIPPED ] ${ROVLAK_TEST_NAME:-test_as_user} (0 ms)"
  exit 0
fi
nested=$(mktemp -d /tmp/rovlak-as-user.XXXXXX)
closed=$(mktemp -d /var/tmp/rovlak-as-user.XXXXXX)
trap 'rm -rf "$nested" "$closed"' EXIT
chmod 0700 "$nested" "$closed"
fail() { echo "$1" >&2; exit 1; }
nobody=$(id -u nobody)

# A tree with the script, and a build whose tests pass only as the user; the last one is no test of
# what differs between users and fails wherever it runs.
tree() {
  local t=$1
  mkdir -p "$t/scripts" "$t/examples" "$t/tests" "$t/build-asan"
  cp "$src/scripts/test-as-user.sh" "$src/scripts/jobs.sh" "$src/scripts/sanitizers.sh" "$t/scripts/"
  {
    for name in DbBuild.TheBuildKeepsItsLocksToItself DbTest.OpensInEmbeddedModeWithNoServer SharedMachine.BothAtOnce \
      SharedInstall.ChecksWithTheReadOnlyDatabase CheckBinary.ProtocolDigitAndExitCodeTellTheOutcome \
      RealLibrary.TheWindowStatesTheVerdict Guest.HostWithoutLocaleAndWithItsOwnSignalHandlers \
      HostileFolders.ReadOnlyReportFolderCostsNoProtocol BatchWindow.EveryReportHasARowOrANamedReason \
      ExportsTest.ProtocolThatCannotBeWrittenIsLogged private_tmp; do
      echo "add_test([=[$name]=] /bin/sh -c [=[test \"\$(id -u)\" = $nobody && test \"\$HOME\" = /tmp/home && test -w /tmp && test \"\$(umask)\" = 0002]=])"
    done
    echo "add_test([=[ExportsTest.VersionTexts]=] /bin/false)"
  } >"$t/build-asan/CTestTestfile.cmake"
}
# The script runs under a /run of its own, which shows what it left there (mount's own notes aside).
as_user() {
  JOBS=2 unshare --mount --propagation private bash -c \
    'mount -t tmpfs tmpfs /run && bash "$1" && { left=$(ls -A /run | grep -vx mount || true); [ -z "$left" ] || { echo "left in /run: $left"; exit 1; }; }' \
    bash "$1/scripts/test-as-user.sh" 2>&1
}
for t in "$nested/a b/Проверка отчётов/О'Нил & Ко (2015)" "$closed/a/src"; do
  tree "$t"
  out=$(as_user "$t") || fail "from $t: $out"
  grep -q '100% tests passed, 0 tests failed out of 11' <<<"$out" || fail "from $t, not the eleven tests: $out"
done

# A tree built through a link (scripts/tool-paths.sh) in a folder of root's that the user cannot
# pass: its tests name their files by the link.
t="$nested/linked"
tree "$t"
mkdir -p "$closed/links"
ln -s "$t" "$closed/links/tree"
echo "CMAKE_HOME_DIRECTORY:INTERNAL=$closed/links/tree" >"$t/build-asan/CMakeCache.txt"
sed -i "s|^add_test(\[=\[private_tmp\]=\] /bin/sh -c \[=\[|&test -r $closed/links/tree/scripts/jobs.sh \&\& |" \
  "$t/build-asan/CTestTestfile.cmake"
grep -qF "test -r $closed/links" "$t/build-asan/CTestTestfile.cmake" || fail "the test through the link was not made"
out=$(as_user "$t") || fail "through a link the user cannot reach: $out"
grep -q '100% tests passed, 0 tests failed out of 11' <<<"$out" || fail "through a link, not the eleven tests: $out"

# A test that leaves a file in /tmp, or one in the home, fails the run, which names it.
for where in /tmp/rovlak_left /tmp/home/.left; do
  tree "$t"
  sed -i "s|^add_test(\[=\[private_tmp\]=\] /bin/sh -c \[=\[|&touch $where \&\& |" "$t/build-asan/CTestTestfile.cmake"
  grep -qF "touch $where" "$t/build-asan/CTestTestfile.cmake" || fail "the leaving test was not made"
  if out=$(as_user "$t"); then fail "a file left in $where passed: $out"; fi
  grep -qF "${where#/tmp/}" <<<"$(grep 'left in /tmp' <<<"$out")" || fail "did not name what was left in $where: $out"
done

# A kind whose test was renamed.
sed -i '/RealLibrary/d' "$t/build-asan/CTestTestfile.cmake"
if out=$(as_user "$t"); then fail "ran with no test of the window: $out"; fi
grep -qF 'no test in' <<<"$out" || fail "did not say which kind lacks its test: $out"
