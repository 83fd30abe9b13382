#!/usr/bin/env bash
# A program that a test runs in a /tmp and a /var/tmp of their own (tests/support/private_tmp.c)
# stays where it was when the tree it lies in stands under either folder, in a path with a blank and
# Cyrillic letters; around it both folders are empty. A user who is not root has it wherever the
# system lets users make user namespaces.
# Usage: private_tmp_test.sh PRIVATE_TMP
set -euo pipefail
private_tmp=$1
fail() { echo "$1" >&2; exit 1; }
for base in /tmp /var/tmp; do
  dir=$(mktemp -d "$base/rovlak-kept.XXXXXX")
  trap 'rm -rf "$dir"' EXIT
  tree="$dir/a b/Проверка отчётов"
  mkdir -p "$tree"
  printf '#!/bin/sh\nls -A /tmp /var/tmp\n' >"$tree/program"
  chmod +x "$tree/program"
  code=0
  out=$(ROVLAK_VAR_TMP_SIZE=1m "$private_tmp" "$tree" -- "$tree/program" 2>&1) || code=$?
  if [ "$code" = 77 ]; then
    # Where a user may make a user namespace and mount in it, so may the helper.
    if unshare --user --map-root-user --mount sh -c 'mount -t tmpfs tmpfs /tmp' 2>/dev/null; then
      fail "no /tmp of its own, though this user may make a user namespace and mount there: $out"
    fi
    echo "$0: Skipped"
    echo "no /tmp of its own here: $out"
    echo "[  SKIPPED ] ${ROVLAK_TEST_NAME:-private_tmp} (0 ms)"
    exit 0
  fi
  [ "$code" = 0 ] || fail "from $tree: exit $code: $out"
  # Each folder holds the way down to the tree where it lies under it, and nothing else.
  top=${dir#"$base"/}
  want=$(printf '/tmp:\n%s\n/var/tmp:\n%s\n' "$([ "$base" = /tmp ] && echo "$top")" "$([ "$base" = /var/tmp ] && echo "$top")")
  [ "$(grep -v '^$' <<<"$out")" = "$(grep -v '^$' <<<"$want")" ] || fail "from $tree: $out"
  rm -rf "$dir"
done
