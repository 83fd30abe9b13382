#!/usr/bin/env bash
# One door to the file system: above the platform floor (platform/os) the production code names no file
# to the kernel by its path. It goes through the floor (os::Folder, NewFile, ReadOpenedFile…), which
# opens a folder once and works beneath its descriptor. The check reads what the compiler produced, not
# the source's text: every object file of the build tree's production code (all but platform/os, tests/,
# fuzz/ and db/, the build's tool that makes the reference database) is asked for the symbols it takes
# from elsewhere; a reference to a by-path entry (C and POSIX calls by path, std::filesystem, file
# streams, Qt's by-path classes and members, the loader, a program started by path) is named with the
# function that holds it, and fails unless the allow-list names that function for that entry.
#
# The `*at` calls (openat, fstatat, unlinkat…) take a folder's descriptor, and that argument is a value
# in a register: the compiled code shows it only where it is a constant. So outside platform/ they are
# refused outright (such code goes through platform/os), and in the other platform floors, which work
# beneath descriptors of their own, a function of an object that calls one is refused where it holds the
# constant AT_FDCWD (-100) at all: openat(AT_FDCWD, …), a local set to it, a helper of the same file
# handed it. A value brought from another file is not seen. syscall() is refused outright: its number
# is a value too.
# Usage: scripts/door-check.sh BUILD_DIR [ALLOW_LIST]
#   ALLOW_LIST: lines FILE<TAB>FUNCTION<TAB>ENTRY<TAB>why (default: scripts/door-allowed.tsv); FUNCTION
#   as the check prints it. An entry that matches no reference fails the check too.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: door-check.sh BUILD_DIR [ALLOW_LIST]}
allow=${2:-$here/door-allowed.tsv}
[ -r "$allow" ] || { echo "door-check: cannot read the allow-list $allow" >&2; exit 2; }
cd "$build"
# Every object CMake's build makes: BUILD/<folder>/CMakeFiles/<target>.dir/<source>.o. CMake's own
# probes (CMakeFiles/<version>, CMakeFiles/CMakeScratch) are no production code. No folder is skipped
# for what lies beside it.
mapfile -d '' objects < <(find . \( -path ./CMakeFiles/CMakeScratch -o -path './CMakeFiles/[0-9]*' \) -prune -o \
                                  -type f -path '*/CMakeFiles/*.dir/*' -name '*.o' -print0 | sort -z)
[ "${#objects[@]}" -gt 0 ] || { echo "door-check: no object file under $build: build first" >&2; exit 2; }

LC_ALL=C perl -e '
  use strict;
  use warnings;
  use File::Temp qw(tempfile);
  my $allowFile = shift @ARGV;

  # Where an object comes from: <folder>/CMakeFiles/<target>.dir/<source path, ".." as "__">.o
  sub Source {
    my ($object) = @_;
    $object =~ s{^\./}{};
    my ($folder, $rest) = $object =~ m{^(.*?)/?CMakeFiles/[^/]+\.dir/(.*)\.o$} or return undef;
    my @parts;
    for (split m{/}, ($folder eq "" ? "" : "$folder/") . $rest) {
      next if $_ eq "" || $_ eq ".";
      if ($_ eq "__" || $_ eq "..") { pop @parts; } else { push @parts, $_; }
    }
    return join "/", @parts;
  }
  sub Production { my ($s) = @_; return $s !~ m{^(?:platform/os|tests|fuzz|db)(?:/|$)}; }
  sub InFloor { my ($s) = @_; return $s =~ m{^platform/}; }

  my %source;
  for (@ARGV) {
    my $s = Source($_);
    $source{$_} = $s if defined $s && Production($s);
  }
  my @objects = sort keys %source;
  die "door-check: no object file of production code in the build tree\n" unless @objects;

  # C and POSIX calls that name a file by its path; the loader and the programs started by a path.
  my %byPath = map { $_ => 1 } qw(
    open open64 creat creat64 fopen fopen64 freopen freopen64 stat stat64 lstat lstat64 access euidaccess
    eaccess unlink rmdir rename remove opendir mkdir mkfifo mknod realpath canonicalize_file_name readlink
    truncate truncate64 chmod lchmod chown lchown link symlink chdir chroot utime utimes lutimes statfs
    statfs64 statvfs statvfs64 scandir scandir64 nftw nftw64 ftw ftw64 glob glob64 mkstemp mkstemp64
    mkostemp mkostemp64 mkstemps mkostemps mkdtemp tmpfile tmpfile64 tmpnam tempnam pathconf setxattr
    lsetxattr getxattr lgetxattr listxattr llistxattr removexattr lremovexattr inotify_add_watch dlopen
    dlmopen popen system execv execve execvp execvpe execl execle execlp posix_spawn posix_spawnp syscall
    statx);
  # Relative to a folder descriptor; AT_FDCWD makes each a call by path.
  my %at = map { $_ => 1 } qw(
    openat openat64 fstatat fstatat64 newfstatat faccessat unlinkat renameat renameat2 mkdirat mknodat
    mkfifoat readlinkat symlinkat linkat fchmodat fchownat utimensat futimesat execveat scandirat
    scandirat64 name_to_handle_at);
  # The C library'"'"'s own spellings of some (fortified, or the old stat entries).
  my %alias = (__xstat => "stat", __xstat64 => "stat", __lxstat => "lstat", __lxstat64 => "lstat",
               __fxstatat => "fstatat", __fxstatat64 => "fstatat", __xmknod => "mknod", __xmknodat => "mknodat");
  # Qt: classes whose every member works by path; QDir'"'"'s and QFile'"'"'s exceptions; by-path members.
  my $qtWhole = qr/QFileInfo|QSaveFile|QTemporaryFile|QTemporaryDir|QLockFile|QSettings|QDirIterator|
                   QDirListing|QFileSystemModel|QFileSystemWatcher|QStorageInfo|QLibrary|QPluginLoader|
                   QImageReader|QImageWriter|QProcess|QDesktopServices|QFileDialog|QFile|QDir/x;
  my $qtSpared = qr/^QDir::(?:homePath|cleanPath|toNativeSeparators|fromNativeSeparators|separator|
                   listSeparator|isAbsolutePath|isRelativePath)\(|^QFile::(?:QFile\(\)|~QFile\(\)|
                   open\((?:int|_IO_FILE\*),|fileName\(\))/x;
  my $qtByPath = qr/^(QImage|QPixmap|QIcon|QMovie)::(?:\1|load|save|addFile|setFileName)\((?:QString\x20const&|char\x20const\*)|
                   ^(QTranslator)::load\((?:QString\x20const&|QLocale\x20const&)|^(QFontDatabase)::addApplicationFont\(/x;

  sub Entry {  # the by-path entry a symbol (mangled, demangled) is, or undef
    my ($raw, $name) = @_;
    my $c = $raw =~ /^__(\w+?)(?:_chk|_2)$/ ? $1 : $raw;
    $c = $alias{$raw} if exists $alias{$raw};
    return $c if $byPath{$c} || $at{$c};
    # A class'"'"'s tables and meta-object open nothing: what works by path is a member called.
    return undef if $name =~ /^(?:vtable|typeinfo(?: name)?|VTT|construction vtable) for |::staticMetaObject$/;
    return "std::filesystem" if $name =~ /\bstd::(?:\w+::)*?filesystem::/;
    return "file stream" if $name =~ /\bbasic_(?:filebuf|[io]?fstream)\b|\b__basic_file</;
    (my $member = $name) =~ s/^(?:non-)?virtual thunk to //;
    return $1 // $2 // $3 if $member =~ $qtByPath;
    return $1 if $member =~ /^($qtWhole)(?:::|$)/ && $member !~ $qtSpared;
    return undef;
  }

  sub Demangle {  # mangled names -> names as the allow-list writes them
    my ($params, @names) = @_;
    return () unless @names;
    my ($fh, $tmp) = tempfile(UNLINK => 1);
    print $fh "$_\n" for @names;
    close $fh;
    open(my $in, "-|", "c++filt" . ($params ? "" : " -p") . " <\"$tmp\"") or die "door-check: c++filt: $!\n";
    chomp(my @out = <$in>);
    close $in or die "door-check: c++filt failed\n";
    for (@out) {
      s/std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >/std::string/g;
      s/std::__cxx11::/std::/g;
      # A lambda is its defining function'"'"'s code, whether or not the compiler kept it apart.
      next if $params || !/::\{lambda\(/;
      (my $t = $_) =~ s/\(anonymous namespace\)/\x01/g;
      # The defining function ends where its lambda begins, and before its own parameters (a function
      # of C linkage has none).
      if ($t =~ /^(.*?)::\{lambda\(/) { ($_ = $1) =~ s/\(.*//; s/\x01/(anonymous namespace)/g; }
    }
    return @out;
  }

  # The symbols each object takes from elsewhere, all objects in one run.
  my (%undefined, %names);
  open(my $nm, "-|", "nm", "-uA", "--", @objects) or die "door-check: nm: $!\n";
  while (<$nm>) {
    my ($object, $symbol) = /^(.*?):\s+U (\S+)$/ or next;
    $undefined{$object}{$symbol} = 1;
    $names{$symbol} = 1;
  }
  close $nm or die "door-check: nm failed\n";
  my @symbols = sort keys %names;
  my @demangled = Demangle(1, @symbols);
  my %entry;
  for my $i (0 .. $#symbols) {
    my $e = Entry($symbols[$i], $demangled[$i]);
    $entry{$symbols[$i]} = $e if defined $e;
  }

  # Each reference with the function (or datum) that holds it: the relocations of the object, by the
  # section they patch, against the symbols defined in that section. Only the relocations against the
  # symbols looked for are read (grep): a debug build holds millions of others.
  my @found;  # [object, mangled holder, entry, symbol]
  my (%sections, %symbolsIn);  # per object: index -> [name, file offset, size, flags]; index -> symbols
  sub Lines { my @command = @_; open(my $in, "-|", @command) or die "door-check: $command[0]: $!\n"; return $in; }
  for my $object (@objects) {
    my @hit = grep { exists $entry{$_} } keys %{$undefined{$object}};
    next unless @hit;
    my %wanted = map { $_ => 1 } @hit;
    my (%byOffset, $patched, @relocs);
    my $in = Lines("readelf", "-SsW", "--", $object);
    while (<$in>) {
      if (/^\s*\[\s*(\d+)\]\s+(\S+)\s+\S+\s+[0-9a-f]+\s+([0-9a-f]+)\s+([0-9a-f]+)\s+[0-9a-f]+\s+([A-Za-z]*)\s+\d+\s+(\d+)\s+\d+\s*$/) {
        $sections{$object}{$1} = [$2, hex $3, hex $4, $5];
        $byOffset{hex $3} = $6;
      } elsif (/^\s*\d+:\s+([0-9a-f]+)\s+(0x[0-9a-f]+|\d+)\s+(FUNC|OBJECT)\s+\S+\s+\S+\s+(\d+)\s+(\S+)/) {
        push @{$symbolsIn{$object}{$4}}, [hex $1, ($2 =~ /^0x/ ? hex $2 : $2), $5];
      }
    }
    close $in or die "door-check: readelf failed on $object\n";
    $in = Lines("sh", "-c", "readelf -rW -- \"\$0\" | LC_ALL=C grep -F -e \"Relocation section\" " .
                join(" ", map { "-e \" $_ \"" } @hit), $object);
    while (<$in>) {
      if (/^Relocation section .* at offset 0x([0-9a-f]+) contains/) {
        $patched = $byOffset{hex $1};
      } elsif (/^([0-9a-f]{8,})\s+[0-9a-f]+\s+\S+\s+[0-9a-f]+\s+(\S+)/) {
        push @relocs, [$patched, hex $1, $2] if defined $patched && $wanted{$2};
      }
    }
    close $in or die "door-check: readelf failed on $object\n";
    my %seen;
    for (@relocs) {
      my ($section, $offset, $symbol) = @$_;
      my $name = $sections{$object}{$section}[0] // "?";
      next if $name =~ /^\.(?:debug|eh_frame|gcc_except_table|note|comment)/;
      my ($holder) = map { $_->[2] } grep { $offset >= $_->[0] && $offset < $_->[0] + $_->[1] } @{$symbolsIn{$object}{$section} // []};
      $holder //= "section $name";
      push @found, [$object, $holder, $entry{$symbol}, $symbol] unless $seen{"$holder\t$symbol"}++;
    }
  }

  # In the floors, a function of an object that calls an `*at` form and holds AT_FDCWD. The code is
  # searched for the constant'"'"'s bytes (9c ff ff ff) first, and only the functions that hold them are
  # disassembled, to tell an operand -100 from bytes that only look like one.
  my %atObjects;
  for (@found) { $atObjects{$_->[0]} = 1 if $at{$_->[2]} && InFloor($source{$_->[0]}); }
  for my $object (sort keys %atObjects) {
    open(my $file, "<:raw", $object) or die "door-check: $object: $!\n";
    my %candidates;
    for my $index (keys %{$sections{$object}}) {
      my ($name, $offset, $size, $flags) = @{$sections{$object}{$index}};
      next unless $flags =~ /X/ && $size > 0;
      seek($file, $offset, 0) && read($file, my $bytes, $size) == $size or die "door-check: cannot read $object\n";
      for (my $at = index($bytes, "\x9c\xff\xff\xff"); $at >= 0; $at = index($bytes, "\x9c\xff\xff\xff", $at + 1)) {
        for (@{$symbolsIn{$object}{$index} // []}) {
          $candidates{"$name\t$_->[0]\t$_->[1]\t$_->[2]"} = 1 if $at >= $_->[0] && $at < $_->[0] + $_->[1];
        }
      }
    }
    close $file;
    for (sort keys %candidates) {
      my ($name, $start, $size, $function) = split /\t/;
      my $dis = Lines("objdump", "-d", "--no-show-raw-insn", "-j", $name, "--start-address=$start",
                      "--stop-address=" . ($start + $size), "--", $object);
      my $held = grep { /\$0xf{6,14}9c\b/ } <$dis>;
      close $dis or die "door-check: objdump failed on $object\n";
      push @found, [$object, $function, "AT_FDCWD", "AT_FDCWD"] if $held;
    }
  }
  # Outside the floors an `*at` form is refused whatever it is handed: shown under its own name.

  my @holders = Demangle(0, map { $_->[1] } @found);
  $found[$_][1] = $holders[$_] for 0 .. $#found;
  @found = grep { !($at{$_->[2]} && InFloor($source{$_->[0]})) } @found;

  my (%allowed, $bad);
  open(my $list, "<", $allowFile) or die "door-check: $allowFile: $!\n";
  while (<$list>) {
    chomp;
    next if /^\s*(?:#|$)/;
    my ($file, $function, $entry, $why) = split /\t/;
    if (!defined $why || $why !~ /\S/) { print "door-check: the allow-list entry \"$_\" gives no reason\n"; $bad++; next; }
    $allowed{"$file\t$function\t$entry"} = 0;
  }
  close $list;
  my $refused = 0;
  my %said;
  for (sort { $source{$a->[0]} cmp $source{$b->[0]} || "@$a" cmp "@$b" } @found) {
    my ($object, $holder, $e, $symbol) = @$_;
    my $src = $source{$object};
    my $key = "$src\t$holder\t$e";
    if (exists $allowed{$key}) { $allowed{$key}++; next; }
    my $how = $e eq "AT_FDCWD" ? "passes AT_FDCWD to an *at call" : $symbol eq $e ? "calls $e" : "uses $e ($symbol)";
    print "$src: $holder: $how\n" unless $said{"$src\t$holder\t$how"}++;
    $refused++;
  }
  # An entry of a file this build did not compile (the window, where it is not built) is not judged.
  my %built = map { $_ => 1 } values %source;
  for (sort grep { !$allowed{$_} } keys %allowed) {
    my ($file, $function, $e) = split /\t/;
    next unless $built{$file};
    print "door-check: the allow-list names $e in $function of $file, which holds no such reference: take the entry away\n";
    $bad++;
  }
  if ($refused) {
    print "$refused path-based file-system reference(s) above the platform floor: go through platform/os " .
          "(os::Folder, NewFile, ReadOpenedFile…), or, where nothing else can serve, name the function and " .
          "its entry on the allow-list ($allowFile) with the reason\n";
  }
  exit($refused || $bad ? 1 : 0);
' "$allow" "${objects[@]}"
