#!/usr/bin/env bash
# A benchmark program whose build folder is gone (removed or renamed since) ends with a message that
# says so and exit code 2, not with an uncaught exception.
# Usage: gone_build_test.sh BENCH_PROGRAM BUILD_DIR
set -euo pipefail
program=$1 build=$2
tmp=$(mktemp -d /tmp/rovlak-gone.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
if ! unshare -rm true 2>/dev/null; then
  echo "$0: Skipped"
  echo "this system lets no test hide a folder (unshare -rm)"
  echo "[  SKIPPED ] bench_gone_build (0 ms)"
  exit 0
fi
cp "$program" "$tmp/"
code=0
# The build folder is hidden under an empty one, as if it were removed.
out=$(unshare -rm sh -c 'mount -t tmpfs tmpfs "$1" && exec "$2" --prepare "$3"' sh "$build" \
  "$tmp/$(basename "$program")" "$tmp/out" 2>&1) || code=$?
echo "$out"
[ "$code" = 2 ] || { echo "exit code $code, not 2" >&2; exit 1; }
grep -qF "$(basename "$program"): the application folder of the build this program comes from is gone: $build/app" <<<"$out"
! grep -q "terminate called" <<<"$out"
