#!/usr/bin/env bash
# Runs the tests of what differs between users as an unprivileged user after root has used the
# database engine, as on a machine where root ran the tests first: nothing that root left in /tmp
# may stop another user. Needs root; runs in a mount namespace of its own with a /tmp of its own, so
# the machine's /tmp is never touched. Run after scripts/test.sh, which runs every test as root.
#   scripts/test-as-user.sh [USER [CTEST-ARGUMENT...]]
# Default: user nobody, the tests below; CTest arguments replace them (-L database: every test that
# may attach a database).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
TREE=$PWD
BUILD=$TREE/${BUILD_DIR:-build-asan}
WHO=${1:-nobody}
shift || true
if [ "$(id -u)" != 0 ]; then
  echo "test-as-user.sh: switching users needs root" >&2
  exit 2
fi
# What differs between users, one pattern a kind: the engine's folders and the database's rights,
# the shared machine and the shared install, one check through the program, the window, a host; the
# user namespaces the tests make (a read-only folder, a /tmp of their own), folders a user may not
# write or enter, another user's process limit, the error log a user may not write; the scripts'
# temporary folders.
per_user=(
  '^(Db(Build|ReadOnly|AppFolder)|TestTempDir)\.'
  '^DbTest\.(OpensInEmbeddedModeWithNoServer|TwoProcessesAttachTheSameFileAtOnce|TheEngineStaysOutOfTheCallingProcess|ReadOnlyDatabaseChangesThroughACopyThatTakesItsPlace)$'
  '^Shared(Machine|Install)\.'
  '^CheckBinary\.ProtocolDigitAndExitCodeTellTheOutcome$'
  '^RealLibrary\.TheWindowStatesTheVerdict$'
  '^Guest\.(HostWithoutLocaleAndWithItsOwnSignalHandlers|ProcessLimitIsSaidAsSuch|ALogThatHoldsTheLineAloneIsNotNamed|HostsProcessStaysTheHosts)$'
  '^HostileFolders\.(ReadOnlyReportFolderCostsNoProtocol|ProtocolsThatCannotAllBeWrittenLeaveNone|InterruptedCheckEndsAtOnceAndLeavesNoProtocol|ACheckThroughAnotherMountLeavesARunningChecksFiles)$'
  '^BatchWindow\.(EveryReportHasARowOrANamedReason|EveryFolderTheWalkCannotEnterIsNamed|PackagesOfTheSameNamesInTwoFoldersAreBothChecked)$'
  '^ExportsTest\.ProtocolThatCannotBeWrittenIsLogged$'
  '^(private_tmp|check_script|check_script_ru_RU|nothing_left|own_home)$'
)
if [ $# -eq 0 ]; then
  # A test renamed away from its pattern would leave its kind untested without a word.
  for pattern in "${per_user[@]}"; do
    if ! ctest --test-dir "$BUILD" -N -R "$pattern" | grep -q '^Total Tests: [1-9]'; then
      echo "test-as-user.sh: no test in $BUILD matches $pattern" >&2
      exit 2
    fi
  done
  set -- -R "$(IFS='|'; echo "${per_user[*]}")"
fi

# A tree whose path the build tools do not take was built through a link (scripts/tool-paths.sh):
# the tests name their files by the link's path.
LINK=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$BUILD/CMakeCache.txt" 2>/dev/null || true)
[ -n "$LINK" ] && [ -L "$LINK" ] || LINK=
# The tree is bound back in place from a folder of root's; the folder itself is removed once the
# namespace that mounts it has ended.
STAGE=$(mktemp -d /run/rovlak-tree.XXXXXX)
trap 'rmdir "$STAGE"' EXIT
status=0
unshare --mount --propagation private bash -s "$TREE" "$BUILD" "$WHO" "$STAGE" "$jobs" "$LINK" "$@" <<'INNER' || status=$?
set -euo pipefail
TREE=$1 BUILD=$2 WHO=$3 STAGE=$4 JOBS=$5 LINK=$6
shift 6
umask 022
# The highest folder above PATH that the user cannot pass; empty where he passes them all.
blocked_above() {
  local dir=$1 blocked=
  while [ "$dir" != / ]; do
    dir=$(dirname "$dir")
    if [ "$dir" != / ] && [ -d "$dir" ] && ! setpriv --reuid="$WHO" --regid="$(id -g "$WHO")" --clear-groups test -x "$dir" 2>/dev/null; then
      blocked=$dir
    fi
  done
  echo "$blocked"
}
# The tree stays at its path for the user: a tmpfs over /tmp (in which the folders down to a tree
# cloned under /tmp are made anew) and over the highest folder above the tree that the user cannot
# pass (a clone in /root), the tree bound back in place.
mount --bind "$TREE" "$STAGE"
mount -t tmpfs -o mode=1777 tmpfs /tmp
mkdir -p "$TREE"
blocked=$(blocked_above "$TREE")
if [ -n "$blocked" ]; then
  mount -t tmpfs -o mode=0755 tmpfs "$blocked"
  mkdir -p "$TREE"
fi
mount --bind "$STAGE" "$TREE"
# The link too, where the user cannot reach it (a link in root's cache): a tmpfs over the highest
# folder above it that the user cannot pass, and the link made anew there.
if [ -n "$LINK" ]; then
  blocked=$(blocked_above "$LINK")
  if [ -n "$blocked" ]; then
    mount -t tmpfs -o mode=0755 tmpfs "$blocked"
  fi
  if [ -n "$blocked" ] || [ ! -L "$LINK" ]; then
    mkdir -p "$(dirname "$LINK")"
    ln -sfn "$TREE" "$LINK"
  fi
fi
# What CTest writes about its run goes to the user's own folder.
mkdir -p /tmp/ctest-log && chown "$WHO" /tmp/ctest-log
mount --bind /tmp/ctest-log "$BUILD/Testing" 2>/dev/null || { mkdir -p "$BUILD/Testing" && mount --bind /tmp/ctest-log "$BUILD/Testing"; }

# Root uses the engine first: a check of the example, and one whose engine keeps its files in its
# default folder, as a program of an older build or another program of the engine's does.
for report in "$TREE"/examples/*.XML; do
  "$BUILD/app/Check" "$report" /tmp/ctest-log/ >/dev/null 2>&1 || true
  mkdir -p -m 0770 /tmp/firebird
  FIREBIRD_LOCK=/tmp/firebird "$BUILD/app/Check" "$report" /tmp/ctest-log/ >/dev/null 2>&1 || true
done

mkdir -m 0700 /tmp/home && chown "$WHO" /tmp/home
source "$TREE/scripts/sanitizers.sh"
# Under the umask of a user whose group is the user's own: what the tests make, others may write. No
# runtime folder, as in a session without one: the test programs make their own. What the tests leave
# in /tmp or in the home is a fault of theirs.
before=$(ls -A /tmp | sort)
status=0
setpriv --reuid="$WHO" --regid="$(id -g "$WHO")" --clear-groups \
  env -u XDG_RUNTIME_DIR HOME=/tmp/home USER="$WHO" LOGNAME="$WHO" TMPDIR=/tmp QT_QPA_PLATFORM=offscreen \
  bash -c 'umask 002 && exec "$@"' bash ctest --test-dir "$BUILD" --output-on-failure -j"$JOBS" "$@" || status=$?
left=$(comm -13 <(echo "$before") <(ls -A /tmp | sort); ls -A /tmp/home | sed 's|^|home/|')
if [ -n "$left" ]; then
  echo "test-as-user.sh: the tests left in /tmp: $(echo $left)" >&2
  [ "$status" != 0 ] || status=1
fi
exit "$status"
INNER
exit "$status"
