#!/usr/bin/env bash
# A sanitized program in a tree whose path holds a double quote names the functions of its report:
# the symbolizer that the sanitizers start by default takes a program's path between double quotes
# and waits for ever on one that holds a quote (the fuzz minute of such a clone never ended).
# Usage: quoted_symbols_test.sh SOURCE_DIR
set -euo pipefail
src=$1
tmp=$(mktemp -d /tmp/rovlak-quoted.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
tree="$tmp/ООО \"Ромашка\", О'Нил & Ко"
mkdir -p "$tree/scripts"
cp "$src/scripts/sanitizers.sh" "$tree/scripts/"
cat >"$tmp/leak.cpp" <<'CPP'
#include <cstdlib>
extern "C" __attribute__((noinline)) void* LeftBehindOnPurpose() { return std::malloc(64); }
void* volatile kept;
int main() {
  kept = LeftBehindOnPurpose();
  kept = nullptr;
}
CPP
# Both compilers the build uses: clang's runtime starts llvm-symbolizer, GCC's reads symbols itself.
for compiler in c++ clang++; do
  command -v "$compiler" >/dev/null || { echo "$compiler is not installed" >&2; exit 1; }
  "$compiler" -g -O0 -fsanitize=address -fno-omit-frame-pointer -o "$tree/leak" "$tmp/leak.cpp"
  code=0
  out=$(env -u ASAN_OPTIONS -u LSAN_OPTIONS -u UBSAN_OPTIONS bash -c \
    'source "$1/scripts/sanitizers.sh" && exec timeout 60 "$1/leak"' bash "$tree" 2>&1) || code=$?
  [ "$code" != 124 ] || { echo "$compiler: the report's symbols were not read within a minute" >&2; exit 1; }
  grep -q 'LeftBehindOnPurpose' <<<"$out" || { echo "$compiler: the report names no function:"$'\n'"$out" >&2; exit 1; }
  echo "$compiler: the report names its functions (exit $code)"
done
