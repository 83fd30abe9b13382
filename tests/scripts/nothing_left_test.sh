#!/usr/bin/env bash
# Test programs whose windows run without a runtime folder named by the session (as in CI or a root
# shell), one of them as another user, leave nothing in the temporary folder: run with TMPDIR naming
# a folder of their own, which must be empty when they have ended. They run as by hand, with the home
# of whoever runs them, which must not gain what they write to a home (Qt's file dialog history, the
# program's settings).
# Usage: nothing_left_test.sh PROGRAM [ARGUMENT...] [-- PROGRAM [ARGUMENT...]]...
set -euo pipefail
tmp=$(mktemp -d /tmp/rovlak-left.XXXXXX)
seen=$(mktemp -d /tmp/rovlak-home-seen.XXXXXX)
trap 'rm -rf "$tmp" "$seen"' EXIT
chmod 1777 "$tmp"
# The user's own home, where there is one this user may write.
home=$(getent passwd "$(id -u)" | cut -d: -f6)
if [ -z "$home" ] || [ "$home" = / ] || [ ! -w "$home" ]; then home=; fi
# The names a home holds where programs keep what they write (the compiler cache that tests which
# build share with their user aside).
home_state() {
  [ -n "$home" ] || return 0
  local folder
  for folder in "$home" "$home/.config" "$home/.cache" "$home/.local/share" "$home/.local/state"; do
    [ -d "$folder" ] && find "$folder" -mindepth 1 -maxdepth 1 -printf '%p\n'
  done | grep -v ccache | sort || true
}
home_state >"$seen/before"
touch "$seen/stamp"
as_by_hand=(env -u XDG_RUNTIME_DIR)
[ -z "$home" ] || as_by_hand+=(-u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME HOME="$home")
as_by_hand+=(TMPDIR="$tmp")
run_one() {
  local run
  if ! run=$("${as_by_hand[@]}" "$@" 2>&1); then
    echo "failed: $*" >&2
    tail -n 30 <<<"$run" >&2
    exit 1
  fi
}
command=()
for word in "$@" --; do
  if [ "$word" != -- ]; then command+=("$word"); continue; fi
  [ "${#command[@]}" -eq 0 ] || run_one "${command[@]}"
  command=()
done
left=$(ls -A "$tmp")
[ -z "$left" ] || { echo "left in the temporary folder: $left" >&2; exit 1; }
if [ -n "$home" ]; then
  written=$({ comm -13 "$seen/before" <(home_state)
              find "$home/.config" -maxdepth 2 -newer "$seen/stamp" \( -name QtProject.conf -o -path '*/rovlak*' \) 2>/dev/null || true
            } | sort -u)
  [ -z "$written" ] || { echo "written into the home $home:" $written >&2; exit 1; }
fi
