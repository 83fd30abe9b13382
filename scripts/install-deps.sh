#!/usr/bin/env bash
# Installs every system package the build, the tests and the program need (Debian 12).
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config ccache
  libxml2-dev libxslt1-dev libxml2-utils
  libsoci-dev libboost-dev
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils
  libpcre2-dev libicu-dev uuid-dev
  qt6-base-dev libgl-dev qt6-translations-l10n
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev
  time
  fuse fusefat bindfs dosfstools
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

command="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
cannot() {
  echo "Не установлены пакеты: ${missing[*]}" >&2
  echo "$1 Установите их от имени root одной командой:" >&2
  echo "  $command" >&2
  exit 1
}
export DEBIAN_FRONTEND=noninteractive
if [ "$(id -u)" -eq 0 ]; then
  apt-get update && apt-get install -y --no-install-recommends "${missing[@]}" ||
    cannot "Установка не удалась (сообщения apt-get выше)."
elif command -v sudo >/dev/null 2>&1; then
  sudo apt-get update && sudo apt-get install -y --no-install-recommends "${missing[@]}" ||
    cannot "Установить их через sudo не удалось."
else
  cannot "Установить их может только root, а sudo здесь нет."
fi
