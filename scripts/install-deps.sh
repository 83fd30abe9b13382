#!/usr/bin/env bash
# Installs every system package the build, the tests and the program need (Debian 12).
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config ccache
  libxml2-dev libxslt1-dev libxml2-utils
  libsoci-dev libboost-dev
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils
  libpcre2-dev libicu-dev uuid-dev
  qt6-base-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
