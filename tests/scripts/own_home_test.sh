#!/usr/bin/env bash
# CTest gives the tests a home of their own: what they and the programs they start write to a home
# (Qt's dialog history, caches, settings) never lands in the home of whoever runs them, which may
# hold the clone and so the tests' home.
# Usage: own_home_test.sh TEST_HOME
set -euo pipefail
tests_home=$1
own=$(getent passwd "$(id -u)" | cut -d: -f6)
[ "$HOME" != "$own" ] || { echo "HOME is the home of user $(id -un): $own" >&2; exit 1; }
for name in HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME XDG_STATE_HOME; do
  value=${!name:-}
  [ -n "$value" ] || { echo "$name is not set" >&2; exit 1; }
  case "$value/" in
    "$tests_home"/*) ;;
    *) echo "$name=$value lies outside the tests' home $tests_home" >&2; exit 1 ;;
  esac
done
