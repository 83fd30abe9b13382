#!/usr/bin/env bash
# scripts/install-deps.sh as a user without root or sudo, on a machine whose packages a fake
# dpkg-query tells: the program's packages alone are enough for the check command, and the test
# command names what its tests lack, in one root command, without installing anything.
# Usage: install_deps_test.sh SOURCE_DIR
set -euo pipefail
src=$1
tmp=$(mktemp -d /tmp/rovlak-deps.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
bin=$tmp/bin
mkdir "$bin"
# Only these tools: no sudo, no apt-get, no locale-gen.
for tool in bash grep sed tr tee; do ln -s "$(command -v "$tool")" "$bin/$tool"; done
printf '#!/bin/sh\necho 1000\n' >"$bin/id"
# dpkg-query -W -f='${Package} ${Status}\n' PACKAGE...: each installed unless it is named in
# $tmp/missing, which it does not find.
cat >"$bin/dpkg-query" <<SH
#!/bin/sh
code=0
for p; do
  case \$p in -*) continue ;; esac
  if grep -qx "\$p" $tmp/missing; then echo "dpkg-query: no packages found matching \$p" >&2; code=1
  else echo "\$p install ok installed"; fi
done
exit \$code
SH
printf '#!/bin/sh\necho C\necho C.utf8\n' >"$bin/locale"
chmod +x "$bin"/id "$bin"/dpkg-query "$bin"/locale
deps() { PATH=$bin bash "$src/scripts/install-deps.sh" "$@"; }
fail() { echo "$1" >&2; exit 1; }

# Every package of the tests is missing, and the locale: the check command's needs are met.
printf '%s\n' libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-dev lld libc6-dbg libxml2-utils time fuse \
  fusefat bindfs dosfstools locales >"$tmp/missing"
out=$(deps 2>&1) || fail "the program's packages alone were refused: $out"
[ -z "$out" ] || fail "with every package the program needs, something was said: $out"

code=0
out=$(deps --tests 2>&1) || code=$?
[ "$code" = 1 ] || fail "missing test packages gave exit $code: $out"
grep -qF 'Не установлены пакеты: libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-dev lld libc6-dbg libxml2-utils time fuse fusefat bindfs dosfstools locales' <<<"$out" ||
  fail "the missing packages are not named: $out"
grep -qxF '  apt-get update && apt-get install -y --no-install-recommends libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-dev lld libc6-dbg libxml2-utils time fuse fusefat bindfs dosfstools locales' <<<"$out" ||
  fail "the one root command is not given: $out"

# Everything installed but the locale, which only root generates: the tests run without it.
: >"$tmp/missing"
out=$(deps --tests 2>&1) || fail "a missing locale was refused: $out"
[ -z "$out" ] || fail "a missing locale was talked about: $out"

# A package of the program missing stops both commands.
echo qt6-base-dev >"$tmp/missing"
for mode in "" --tests; do
  if out=$(deps $mode 2>&1); then fail "a missing program package passed ($mode)"; fi
  grep -qF 'Не установлены пакеты: qt6-base-dev' <<<"$out" || fail "the program's package is not named: $out"
done
