#!/usr/bin/env bash
# Installs what is missing, builds the application folder and checks the given report with the
# command-line checker. Usage: scripts/check.sh REPORT.XML [PROTOCOL-FOLDER/]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
BUILD=${BUILD_DIR:-$root/build}
mkdir -p "$BUILD"
log="$BUILD/check-build.log"
if ! { bash "$root/scripts/install-deps.sh" &&
       cmake -S "$root" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DROVLAK_TESTS=OFF -DROVLAK_BENCHMARKS=OFF &&
       cmake --build "$BUILD" -j"$(nproc)"; } >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "Set-up or build failed; the whole log is in $log" >&2
  exit 2
fi
exec "$BUILD/app/Check" "$@"
