#!/usr/bin/env bash
# One door to the file system: above the platform floor (platform/) the production code names no file
# to the kernel by its path. It goes through the floor (os::Folder, NewFile, ReadOpenedFile…), which
# opens a folder once and works beneath its descriptor. This lists every path-based file-system call
# of the production code outside platform/ (C and POSIX calls, openat and its kin with AT_FDCWD,
# std::filesystem, file streams, Qt's file classes, the loader) and fails on one that the allow-list
# below does not name. Comments and string literals are not read.
# Not production code: platform/ (the floor itself), tests/, scripts/, fuzz/ (a fuzz target) and db/
# (the build's tool that makes the reference database), and any build tree.
# Usage: scripts/door-check.sh [SOURCE_DIR]
set -euo pipefail
root=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}

# What may stay, each with its reason: FILE<TAB>TEXT OF THE CALL<TAB>why. An entry that names no call
# of its file fails the check too, so the list stays as short as the code.
allowed=$(cat <<'EOF'
desktop/main.cpp	::dlopen(	the loader takes a path alone: the program's window library, by the program's own folder
desktop/core/exported_library.cpp	::dlopen(	the loader takes a path alone: the checking library, by the program's own folder
desktop/ui/services.cpp	QFileSystemModel	the file dialog's own listing of the folders the user browses, shown in Russian
EOF
)

cd "$root"
# The tree's own top folders that are not production code go whole, and so do build trees (a folder
# that holds a CMakeCache.txt).
prune=(-path ./.git -o -path ./platform -o -path ./tests -o -path ./scripts -o -path ./fuzz -o -path ./db)
while IFS= read -r -d '' cache; do
  prune+=(-o -path "${cache%/CMakeCache.txt}")
done < <(find . -maxdepth 3 -path ./.git -prune -o -name CMakeCache.txt -print0)
mapfile -d '' files < <(
  find . \( "${prune[@]}" \) -prune -o \
         -type f \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -print0 | sort -z)
[ "${#files[@]}" -gt 0 ] || { echo "door-check: no source file under $root" >&2; exit 2; }

ALLOWED=$allowed LC_ALL=C perl -e '
  use strict;
  use warnings;
  # C and POSIX calls that name a file by its path; the loader and the programs started by a path.
  my $calls = qr/open|open64|creat|creat64|fopen|fopen64|freopen|stat|stat64|lstat|lstat64|access|euidaccess|
                 eaccess|unlink|rmdir|rename|opendir|mkdir|mkfifo|mknod|realpath|canonicalize_file_name|
                 readlink|truncate|truncate64|chmod|chown|lchown|link|symlink|chdir|chroot|utime|utimes|lutimes|
                 statfs|statvfs|scandir|nftw|ftw|glob|mkstemp|mkostemp|mkdtemp|tmpfile|tmpnam|tempnam|
                 setxattr|lsetxattr|getxattr|lgetxattr|listxattr|llistxattr|removexattr|lremovexattr|
                 inotify_add_watch|dlopen|dlmopen|popen|system|execv|execve|execvp|execvpe|execl|execle|execlp|
                 posix_spawn|posix_spawnp/x;
  my @patterns = (
    # ::name( and std::name(, or a bare name( that is no member and no other scope'"'"'s.
    qr/(?:(?<![\w:])::|\bstd::|(?<![\w.>:]))(?:$calls)\s*\(/,
    # remove() of stdio; std::remove of <algorithm> takes iterators.
    qr/(?:(?<![\w:])::|\bstd::|(?<![\w.>:]))remove\s*\((?![^;]*\b(?:c?r?begin|c?r?end)\s*\()/,
    # openat, fstatat and their kin relative to the current folder.
    qr/\bAT_FDCWD\b/,
    qr/\bstd::(?:experimental::)?filesystem\b/,
    qr/\bstd::(?:basic_)?(?:i|o)?fstream\b|\bstd::(?:basic_)?filebuf\b/,
    # Qt'"'"'s file classes; QDir::homePath() only reads $HOME.
    qr/\b(?:QFile|QFileInfo|QSaveFile|QTemporaryFile|QTemporaryDir|QLockFile|QSettings|QDirIterator|QDirListing|
          QFileSystemModel|QFileSystemWatcher|QStorageInfo|QLibrary|QPluginLoader|QImageReader|
          QImageWriter)\b|\bQDir\b(?!::homePath\(\))/x,
  );
  my (@allowed, %used);
  for (split /\n/, $ENV{ALLOWED}) {
    my ($file, $text, $why) = split /\t/;
    die "door-check: the allow-list entry \"$_\" gives no reason\n" unless defined $why && $why =~ /\S/;
    push @allowed, [$file, $text];
  }
  my $found = 0;
  for my $file (@ARGV) {
    open(my $in, "<", $file) or die "door-check: $file: $!\n";
    local $/;
    my $code = <$in>;
    close $in;
    (my $name = $file) =~ s{^\./}{};
    # Comments and literals blanked, line breaks kept, so that what is left keeps its line numbers.
    $code =~ s{
      (//[^\n]*) | (/\*.*?\*/) | ("(?:\\.|[^"\\\n])*") | (\x27(?:\\.|[^\x27\\\n])*\x27)
    }{ my $m = $&; $m =~ s/[^\n]/ /g; $m }gsex;
    my $line = 0;
    for my $text (split /\n/, $code, -1) {
      $line++;
      next if $text =~ /^\s*#\s*include\b/;
      next unless grep { $text =~ $_ } @patterns;
      my $entry = (grep { $_->[0] eq $name && index($text, $_->[1]) >= 0 } @allowed)[0];
      if ($entry) {
        $used{"$entry->[0]\t$entry->[1]"} = 1;
        next;
      }
      (my $shown = $text) =~ s/^\s+|\s+$//g;
      print "$name:$line: $shown\n";
      $found++;
    }
  }
  my $stale = 0;
  for (@allowed) {
    next if $used{"$_->[0]\t$_->[1]"};
    print "scripts/door-check.sh: the allow-list names \"$_->[1]\" in $_->[0], which holds no such call: take the entry away\n";
    $stale++;
  }
  if ($found) {
    print "$found path-based file-system call(s) above the platform floor: go through platform/os (os::Folder, " .
          "NewFile, ReadOpenedFile…), or, where nothing else can serve, name the call on the allow-list of " .
          "scripts/door-check.sh with its reason\n";
  }
  exit($found || $stale ? 1 : 0);
' "${files[@]}"
