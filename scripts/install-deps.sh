#!/usr/bin/env bash
# Installs the system packages that are missing (Debian 12): those that building and running the
# program need; with --tests also those of the tests, the benchmarks and the fuzzing, and the locale
# ru_RU.UTF-8 that the scripts' tests run in besides C.
# Usage: scripts/install-deps.sh [--tests]
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config
  libxml2-dev libxslt1-dev
  libsoci-dev libboost-dev
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils
  libpcre2-dev libicu-dev uuid-dev
  qt6-base-dev libgl-dev qt6-translations-l10n
)
TEST_PKGS=(
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev lld
  # The loader's and the C library's symbols: the leak checker's suppressions name their functions.
  libc6-dbg
  libxml2-utils time
  # A fake wall clock for the tests that read it (scripts/fake-clock.sh).
  libfaketime
  fuse fusefat bindfs dosfstools
  locales
  # A program's start under memcheck, as hosts run theirs.
  valgrind
)
tests=0
case ${1:-} in
  '') ;;
  --tests) tests=1 ;;
  *) echo "Использование: scripts/install-deps.sh [--tests]" >&2; exit 2 ;;
esac
[ "$tests" = 1 ] && PKGS+=("${TEST_PKGS[@]}")

# One look-up for all of them: a run of the check command pays for it each time.
declare -A installed=()
while read -r name _; do
  installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${PKGS[@]}" 2>/dev/null | grep ' install ok installed$' || true)
missing=()
for p in "${PKGS[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
# The locale is generated only where the packages could be installed too: a user without root runs
# the tests without it, and they say that they skipped its runs.
locale_missing=0
if [ "$tests" = 1 ] && ! locale -a 2>/dev/null | grep -qix 'ru_RU\.utf-\?8'; then locale_missing=1; fi

# Root's commands: run as they are by root, through sudo by another user where it is installed.
as_root=()
may_root=1
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then as_root=(sudo); else may_root=0; fi
fi
if [ ${#missing[@]} -gt 0 ]; then
  command="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
  cannot() {
    echo "Не установлены пакеты: ${missing[*]}" >&2
    echo "$1 Установите их от имени root одной командой:" >&2
    echo "  $command" >&2
    exit 1
  }
  [ "$may_root" = 1 ] || cannot "Установить их может только root, а sudo здесь нет."
  export DEBIAN_FRONTEND=noninteractive
  if ! { "${as_root[@]}" apt-get update && "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; }; then
    [ ${#as_root[@]} -eq 0 ] && cannot "Установка не удалась (сообщения apt-get выше)."
    cannot "Установить их через sudo не удалось."
  fi
elif [ ${#as_root[@]} -gt 0 ]; then
  # Everything is installed: the locale alone asks no one for a password.
  may_root=0
fi

if [ "$locale_missing" = 1 ] && [ "$may_root" = 1 ]; then
  # Enabled in /etc/locale.gen, so that a later locale-gen keeps it.
  "${as_root[@]}" sed -i 's/^# *\(ru_RU\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -qx 'ru_RU\.UTF-8 UTF-8' /etc/locale.gen || echo 'ru_RU.UTF-8 UTF-8' | "${as_root[@]}" tee -a /etc/locale.gen >/dev/null
  "${as_root[@]}" locale-gen >/dev/null
fi
