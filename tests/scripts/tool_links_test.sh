#!/usr/bin/env bash
# The folder of the build tools' links (scripts/tool-paths.sh) is one that only the user may change:
# under umask 002 the folders made for it are written by the user alone; a folder on the way that a
# group or other users may write, that another user owns or that is a link (from the home down)
# passes the cache by for the temporary folder, and where neither will do, the command names each
# folder and what to do, and makes no link.
# Usage: tool_links_test.sh SOURCE_DIR
set -euo pipefail
src=$1
tmp=$(mktemp -d /tmp/rovlak-links.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "$1" >&2; exit 1; }
source "$src/scripts/tool-paths.sh"
umask 002
export HOME=$tmp/home TMPDIR=$tmp/temporary XDG_CACHE_HOME=
mkdir -m 0755 "$HOME" "$TMPDIR"
cache=$HOME/.cache/rovlak/trees temporary=$TMPDIR/rovlak-trees-$(id -u)

[ "$(tool_links_dir)" = "$cache" ] || fail "not the cache's folder: $(tool_links_dir 2>&1)"
for dir in "$HOME/.cache" "$HOME/.cache/rovlak" "$cache"; do
  [ "$(stat -c %a "$dir")" = 755 ] || fail "$dir made $(stat -c %a "$dir") under umask 002"
done

# What passes the cache by: a folder the group may write, one of another user's, a link.
cases=(group link)
[ "$(id -u)" != 0 ] || cases+=(owner)
for case in "${cases[@]}"; do
  case $case in
    group) chmod g+w "$HOME/.cache/rovlak" ;;
    link) mv "$HOME/.cache" "$tmp/cache" && ln -s "$tmp/cache" "$HOME/.cache" ;;
    owner) chown nobody "$HOME/.cache/rovlak" ;;
  esac
  [ "$(tool_links_dir)" = "$temporary" ] || fail "$case: not the temporary folder: $(tool_links_dir 2>&1)"
  [ "$(stat -c %a "$temporary")" = 755 ] || fail "$case: $temporary made $(stat -c %a "$temporary")"
  case $case in
    group) chmod g-w "$HOME/.cache/rovlak" ;;
    link) rm "$HOME/.cache" && mv "$tmp/cache" "$HOME/.cache" ;;
    owner) chown "$(id -u)" "$HOME/.cache/rovlak" ;;
  esac
  [ "$(tool_links_dir)" = "$cache" ] || fail "$case: the cache not taken again"
done

# Neither: the cache's folder the group may write, the temporary folder others may write and not
# sticky. Each is named with what to do, and a tree whose path needs a link is not built.
chmod g+w "$HOME/.cache"
chmod o+w "$TMPDIR"
said=$(tool_links_dir 2>&1 >/dev/null) && fail "a folder taken where none will do"
grep -qF "в папку «$HOME/.cache» могут писать и другие пользователи" <<<"$said" || fail "the cache not named: $said"
grep -qF "chmod go-w '$HOME/.cache'" <<<"$said" || fail "what to do not said: $said"
grep -qF "в папку «$TMPDIR» могут писать" <<<"$said" || fail "the temporary folder not named: $said"
tree="$tmp/О'Нил"
mkdir -p "$tree"
code=0
said=$(tool_paths "$tree" "$tree/build" 2>&1) || code=$?
[ "$code" != 0 ] || fail "a link made where none will do: $said"
grep -qF 'Перенесите клон' <<<"$said" || fail "$said"
[ -z "$(find "$cache" "$temporary" -mindepth 1)" ] || fail "a link was made: $(find "$cache" "$temporary" -mindepth 1)"
