#!/usr/bin/env bash
# CTest gives the tests a home of their own: what they and the programs they start write to a home
# (Qt's dialog history, caches, settings) never lands in the home of whoever runs them.
set -euo pipefail
own=$(getent passwd "$(id -u)" | cut -d: -f6)
[ -n "$own" ] && [ "$own" != / ] || own=/nonexistent
for name in HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME XDG_STATE_HOME; do
  value=${!name:-}
  [ -n "$value" ] || { echo "$name is not set" >&2; exit 1; }
  case "$value/" in
    "$own"/*) echo "$name=$value lies in the home of user $(id -un)" >&2; exit 1 ;;
  esac
done
