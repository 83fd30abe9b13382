#!/usr/bin/env bash
# Runs a test of the scripts in one locale, as a user who works in it: LC_ALL names it. A locale the
# machine lacks skips the test, saying so as a skipped GoogleTest does (scripts/skipped.sh).
# Usage: in_locale.sh LOCALE TEST-NAME COMMAND...
set -euo pipefail
want=$1 name=$2
shift 2
# locale -a writes "ru_RU.utf8" for "ru_RU.UTF-8".
normal() { tr '[:upper:]' '[:lower:]' | sed 's/utf-8$/utf8/'; }
available=$(locale -a 2>/dev/null | normal)
if [ "$want" != C ] && ! grep -qxF "$(normal <<<"$want")" <<<"$available"; then
  echo "$0: Skipped"
  echo "the locale $want is not generated on this machine (as root: bash scripts/install-deps.sh --tests)"
  echo "[  SKIPPED ] $name (0 ms)"
  exit 0
fi
# A test that skips itself names itself as CTest does.
LC_ALL=$want ROVLAK_TEST_NAME=$name exec "$@"
