#!/usr/bin/env bash
# scripts/door-check.sh on a small tree of its own: the files its allow-list names pass; a path-based
# call planted above the platform floor is named with its file and line, whatever its form, while the
# same words in a comment or a string, a member's call, the floor itself and the tests are not; an
# allow-list entry whose call is gone fails the check too.
# Usage: door_check_test.sh SOURCE_DIR
set -euo pipefail
src=$1
tmp=$(mktemp -d /tmp/rovlak-door-check.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
tree=$tmp/tree
# The files the allow-list names, as they stand: what the check allows in them.
for f in desktop/main.cpp desktop/core/exported_library.cpp desktop/ui/services.cpp; do
  mkdir -p "$tree/$(dirname "$f")"
  cp "$src/$f" "$tree/$f"
done
check() { bash "$src/scripts/door-check.sh" "$tree"; }
out=$(check) || { echo "the allowed calls were refused: $out" >&2; exit 1; }

plant() {  # FILE LINE: the only file of the planted kind, holding LINE as its line 3
  mkdir -p "$tree/$(dirname "$1")"
  printf '#include <string>\nvoid f(const std::string& path) {\n%s\n}\n' "$2" >"$tree/$1"
}
named=0
while IFS='|' read -r where line; do
  plant "$where" "$line"
  if out=$(check); then
    echo "the check passed $where holding: $line" >&2
    exit 1
  fi
  grep -qF "$where:3: " <<<"$out" || { echo "the check did not name $where:3 for: $line; it said: $out" >&2; exit 1; }
  rm "$tree/$where"
  named=$((named + 1))
done <<'EOF'
engine/core/Planted.cpp|  const int fd = ::open(path.c_str(), O_RDONLY);
engine/core/Planted.cpp|  FILE* f = fopen(path.c_str(), "r");
engine/core/Planted.cpp|  struct stat st {}; stat(path.c_str(), &st);
engine/core/Planted.cpp|  const int fd = openat(AT_FDCWD, path.c_str(), O_RDONLY);
engine/core/Planted.cpp|  std::remove(path.c_str());
desktop/core/planted.cpp|  std::filesystem::remove_all(path);
desktop/core/planted.cpp|  std::ifstream in(path);
desktop/ui/planted.cpp|  QFile file(QString::fromStdString(path));
desktop/ui/planted.cpp|  const bool there = QDir(QString::fromStdString(path)).exists();
check/planted.h|  if (::access(path.c_str(), W_OK) == 0) ::unlink(path.c_str());
EOF

# Nothing of these is a call by path above the floor.
for clean in \
  'engine/core/Planted.cpp|  // ::open(path) would follow a swapped link; os::Folder does not.' \
  'engine/core/Planted.cpp|  const std::string said = "::unlink(path) refused";' \
  'engine/core/Planted.cpp|  file.open(); db->Open(path); Registry::remove(path);' \
  'engine/core/Planted.cpp|  names.erase(std::remove(names.begin(), names.end(), path), names.end());' \
  'desktop/ui/planted.cpp|  const QString home = QDir::homePath();' \
  'platform/os/planted.cpp|  const int fd = ::open(path.c_str(), O_RDONLY);' \
  'tests/os/planted.cpp|  std::ifstream in(path);'; do
  plant "${clean%%|*}" "${clean#*|}"
  out=$(check) || { echo "the check refused: ${clean#*|}; it said: $out" >&2; exit 1; }
  rm "$tree/${clean%%|*}"
done

# An entry of the allow-list whose call is gone.
rm "$tree/desktop/main.cpp"
if out=$(check); then
  echo "the check passed an allow-list entry that names nothing" >&2
  exit 1
fi
grep -qF 'names "::dlopen(" in desktop/main.cpp, which holds no such call' <<<"$out" ||
  { echo "the check did not name the stale entry; it said: $out" >&2; exit 1; }
echo "door-check: $named planted calls named, the allowed ones passed"
