// Module folder, GUIDs and the few file operations the system needs. Paths are UTF-8 with "/".
#pragma once
#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/text.h"

namespace rovlak::os {

// Folder (no trailing "/") of the executable or shared object that holds this code: the real path of
// its file, found from the code's own address when the code was loaded (a host that loaded it by a
// relative name may change its folder before the first call). Empty when it could not be found.
std::string ModuleDir();
// Makes ModuleDir() answer `path` from now on; "" goes back to the real folder.
void SetModuleDirForTesting(std::string path);

// The program this process runs, found as the program's module was loaded: where /proc answers, the
// file the kernel ran, open (`fd`, never closed), and the kernel's name for it; without /proc, fd -1
// and the name the program was started by, made absolute against the folder it started in.
struct RunningProgram {
  int fd = -1;
  std::string path;
};
const RunningProgram& ProgramRun();
// The folder of that program, opened once (O_PATH), with `folder` its path: where /proc answered, the
// folder in which the file the kernel ran stands (the same device and inode), whatever a user did to
// the name it was started by; without /proc, the folder that name leads to as the program starts.
// -1 with errno set: ESTALE where the file the kernel ran no longer stands under its name.
int OpenProgramFolder(std::string& folder);
// The library `name` of the folder open as `folder` (named `shown` in messages), loaded by the
// descriptor of the regular file opened beneath it, no link followed: through /proc where it leads
// to that file (the descriptor then stays open, so that the loader's name for it leads there), else by
// its name in that folder. The loader's handle (RTLD_NOW | RTLD_LOCAL), or nullptr with `why` said.
void* LoadBeneath(int folder, const std::string& shown, const char* name, std::string& why);

std::string NewGuid();      // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case
std::string NewGuidBare();  // the same without braces

// The reason of a failed system call (an errno value) in Russian, for messages a user reads.
std::string ErrorText(int err);

// A file that cannot be created, written or read: "what path: reason", and the errno value.
class FileError : public std::runtime_error {
 public:
  FileError(const char* what, const std::string& path, int err);
  int Errno() const { return err_; }

 private:
  int err_;
};
// The reason a file cannot be created when its folder takes files, but not under that name (a FAT
// stick through FUSE takes no Cyrillic name).
inline constexpr int kNameRefused = EILSEQ;

// Writes all of `bytes`, again after a signal or a short write. False with errno set when it fails.
// A socket whose peer is gone fails it with EPIPE, never with a SIGPIPE for the process.
bool WriteAll(int fd, std::string_view bytes);

// A program started as a process that holds nothing of this process's but what it is given: fds[i]
// as its descriptor i (kNullDevice: /dev/null) and no other descriptor, every signal at its default
// and none blocked, in `folder` when one is named, in a process group of its own when asked. It is
// started as posix_spawn starts one (no copy of this process's memory), without close_range or a
// pidfd where they are refused. `program` is an absolute path.
inline constexpr int kNullDevice = -1;
struct ChildSetup {
  const char* folder = nullptr;
  bool ownGroup = false;
};
// Started through a process that ends as soon as the program runs, and is reaped before this
// returns: the program is no child of this process's (its parent is the nearest child subreaper
// above, else init), nothing of it stays in this process, and this process gets no SIGCHLD for it.
// 0, or -1 with errno set (EINTR: the start was killed from outside). A start that a process
// limit refused (EAGAIN) is tried again for a few seconds (WaitForProcessRoom) before it fails.
int StartProgram(const std::string& program, const std::vector<int>& fds, char* const envp[], const ChildSetup& setup);
// Started as a child of this process's with no exit signal (no SIGCHLD; only a wait for clone
// children sees it): its pidfd, close-on-exec, which names it to the calls below, or -1 with errno.
// Tried again as StartProgram is where a process limit refuses it.
int StartChild(const std::string& program, const std::vector<int>& fds, char* const envp[], const ChildSetup& setup);
void SignalChild(int child, int signal);
// How the program ended, waited for at most `withinMs` milliseconds (-1: for as long as it runs).
// Once it has ended its pidfd is closed, and the number names it no more.
struct ChildEnd {
  enum State { Running, Ended, Unknown } state = Running;  // Unknown: reaped by someone else
  int signal = 0;                                           // that ended it, else 0
  int code = 0;                                             // its exit code
};
ChildEnd AwaitChild(int child, int withinMs);
// The program is awaited no more: what is left of it is reaped once it has ended.
void ReleaseChild(int child);

// The library's own descriptors, known by their device and inode: one a host closed (closefrom) and
// got again for a file of its own is never taken for the library's, and is neither used nor closed.
// A fork's child closes those it inherited, and nothing else.
// A connected pair of Unix record sockets (SOCK_SEQPACKET), close-on-exec, both the library's own;
// false with errno.
bool OwnSocketPair(int pair[2]);
// Whether the descriptor is still the library's own.
bool Own(int fd);
// Forgets the descriptor, and closes it when it is still the library's own.
void CloseOwn(int fd);
// Why a process or a thread could not be started, in Russian: the process limit for EAGAIN.
std::string StartErrorText(int err);
// After a start that a process limit refused (EAGAIN): waits a little longer each time and says
// whether to try again, for a few seconds in all, counted in `waitedMs` (0 before the first wait).
// The tasks that fill a limit for a moment (another program's burst, a parallel build) end soon;
// one that stays full is said as such afterwards. Keeps errno.
bool WaitForProcessRoom(int& waitedMs);
// The limit a process that could not start (EAGAIN) ran into: its control group's process count
// (pids.max) where that is reached, else the user's (ulimit -u).
std::string ProcessLimitText();
// Why a thread could not start (pthread_create's error), in Russian: for EAGAIN the limit it ran into.
std::string ThreadStartText(int err);
// 0 where a thread can start now, else why not (pthread_create's error).
int ThreadStartError();
// The control group's process count where it leaves too little room for the database helper's
// threads (which it may have had, and lost with its end); empty where none does.
std::string HelperTaskLimitText();
// How many processes of this thread's memory control group its limits have killed so far.
std::uint64_t MemoryKills();

// What a file is read or copied by at a time: on the heap, never on the stack of a host's thread,
// which may be as small as 64 KiB.
inline constexpr std::size_t kChunk = 64 << 10;

// Copies the whole of the file `from` (from its start, whatever its offset) to `to`'s offset.
// False with errno set when a read or a write fails.
bool CopyAll(int from, int to);

// Creates or overwrites the file in windows-1251 with no byte-order mark; a bare LF is written
// CR LF. Throws std::runtime_error when the file cannot be written.
void WriteTextFileCp1251(const std::string& path, std::string_view utf8Text,
                         text::Unmappable unmappable = text::Unmappable::Question);
// The same file written a piece at a time: the pieces joined give what WriteTextFileCp1251 gives for
// the whole text, and no whole copy of it is ever made. The file is created by the first piece or by
// Close; Write takes whole characters of UTF-8, WriteCp1251 bytes already in windows-1251 (a bare LF
// still becomes CR LF, also when the CR ended the piece before; the undefined byte 0x98 is written
// as Write writes U+0098). Close throws std::runtime_error when the file cannot be written; a writer
// destroyed without Close leaves what it wrote.
class NewFile;
class Cp1251Writer {
 public:
  Cp1251Writer(std::string path, text::Unmappable unmappable = text::Unmappable::Question);
  // Writes into a file not yet named; Close does not name it.
  Cp1251Writer(NewFile& file, text::Unmappable unmappable = text::Unmappable::Question);
  ~Cp1251Writer();
  Cp1251Writer(const Cp1251Writer&) = delete;
  Cp1251Writer& operator=(const Cp1251Writer&) = delete;
  void Write(std::string_view utf8);
  void WriteCp1251(std::string_view bytes);
  void Close();

 private:
  void Put(std::string_view cp1251);
  void Flush();
  std::string path_;
  text::Unmappable unmappable_;
  int fd_ = -1;
  bool ownsFd_ = true;
  int error_ = 0;
  bool lastCr_ = false;
  std::string buffer_;
  std::string converted_;
};

// New files from now on take the way of file systems without unnamed files.
void UseNamedTempFilesForTesting(bool named);

// A file that appears under its name only when it is whole and never in place of another. It is
// written unnamed in its folder (or, where the file system has no unnamed files, under a hidden
// ".…tmp" name) and flushed to the disc before it is named: by a link, by a move that replaces
// nothing, or, where the file system has neither (FAT through FUSE), by taking the name with an
// empty file of its own and moving or copying the whole file onto it.
//
// Until it is kept, a file belongs to the call that writes it: its destructor removes it, named or
// not, and so does an end of the process through std::quick_exit, once the program asked for that
// (RemoveUnkeptAtQuickExit), which first waits for a naming under way. The files of a call thus stay all or none. A hidden file that a call killed outright
// left behind goes when the next hidden file is made in its folder by a call of the same user that
// names its files so too (`ours` accepts their names), and so does the file it was being copied into,
// cut short; where locks do not reach every writer, only what was made through the same mount
// (RemoveAbandoned).
class Folder;
class NewFile {
 public:
  // In `folder`, held open: the file is made, named and removed through the folder's descriptor
  // alone, never by a path. `name` names it in messages, after the folder's path. Throws FileError
  // when the folder takes no new file (kNameRefused: not under this name).
  NewFile(const Folder& folder, const std::string& name, bool (*ours)(std::string_view name) = nullptr);
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }
  const std::string& Named() const { return namedPath_; }  // the folder's path and its name; empty until named
  // Names the file `name` (a bare name of its folder) unless that name is taken: false then. A file
  // named before moves to the new name. Throws FileError on any other failure.
  bool Name(const std::string& name);
  // The named files (null ones skipped) stay from now on, all together.
  static void KeepAll(std::initializer_list<NewFile*> files);
  static void KeepAll(const std::vector<NewFile*>& files);
  // Registers the quick_exit handler that removes the files no call kept, once per process. Only a
  // program of ours asks for it: a host's exit handlers stay the host's. Handlers run in the reverse
  // order of their registration: a program that wants to act after this one registers its own before.
  static void RemoveUnkeptAtQuickExit();

 private:
  // The ways of naming, in the order they are tried; a file system that lacks one goes on to the
  // next. An unnamed file has the first only.
  enum class Way { LinkUnnamed, MoveNoReplace, LinkThenRemove, Reserve };
  enum class Naming { Named, Moved, Taken, NoWay };
  Naming LinkUnnamed(const std::string& name);
  Naming MoveNoReplace(const std::string& name);
  Naming LinkThenRemove(const std::string& name);
  Naming ReserveThenMoveOrCopy(const std::string& name);
  // The name the file has now: its hidden one or the one given before; empty when unnamed.
  std::string& Source() { return named_.empty() ? temp_ : named_; }
  // Named `name`; the file moved there (or was linked or copied, and the old name goes).
  void Arrived(const std::string& name, bool moved);
  [[noreturn]] void NotCreated(const std::string& name, int err) const;
  std::string PathOf(const std::string& name) const { return folderPath_ + name; }

  int dir_ = -1;            // the folder's descriptor, its own copy
  std::string folderPath_;  // the folder's path with its "/", for messages
  std::string path_;
  int fd_ = -1;
  Way way_ = Way::LinkUnnamed;
  bool flushed_ = false;
  std::string temp_;   // the hidden name where the file system has no unnamed files
  std::string named_;  // its name once named
  std::string namedPath_;
  bool kept_ = false;
};

// What a name in a folder leads to: nothing (no entry, a folder, a link to a folder), a regular
// file, a link out of the folder to a file or to nothing (never opened), or something else (a FIFO,
// a device, a socket, wherever it is), which is never opened.
enum class FileKind { None, Regular, Outside, Other };

// The reason a file of a folder cannot be read when its name leads out of the folder.
inline constexpr int kOutsideFolder = EXDEV;

// A folder held open: its names are listed, its files opened and new files made in it through the one
// descriptor, so a folder moved or replaced meanwhile changes nothing. A name is resolved beneath the
// folder by one rule on every kernel and under every filter (openat2 with RESOLVE_BENEATH where it
// works, else a walk that resolves as it does): a link is followed, whatever its form (a bare name,
// "./", a subfolder, an absolute path), while it leads to a place inside the folder, and never out
// of it: a file swapped for a link elsewhere is never read.
class Folder {
 public:
  // "" is the current folder. A folder that cannot be opened lists no name and reads no file; one
  // that may be passed through but not read lists no name and reads its files.
  explicit Folder(const std::string& path);
  // The folder the relative path `beneath` leads to from `base` ("": base itself), walked from base's
  // descriptor as the kernel walks a path; `path` is what messages name it by.
  Folder(const Folder& base, const std::string& beneath, std::string path);
  // One that was not opened, for the reason `error` (an errno value).
  Folder(std::string path, int error);
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  // The path it was opened by, as given: what messages name it by, never looked up again.
  const std::string& Path() const { return path_; }
  // Its descriptor (-1 when it could not be opened, and Error() says why); new files of the folder
  // are made, named and removed through it (NewFile).
  int Fd() const { return fd_; }
  int Error() const { return error_; }
  // Whether the folder holds an entry of that bare name, whatever it is (a link is not followed).
  bool Has(const std::string& name) const;
  // Whether both were opened on the same folder.
  bool SameAs(const Folder& other) const;
  // Names of the entries in byte order. `error` gets why they could not be listed, or were listed only
  // in part (a disc or a share that failed while it was read: the names are a part then), else 0.
  std::vector<std::string> Names(int* error = nullptr) const;
  // Names are bare names of the folder's entries: a name with "/", "." and ".." lead to nothing
  // (None; ENOENT for Read), whatever the caller meant. A link out of the folder to something that
  // is neither a file nor a folder is Other all the same: it is named as a file that cannot be read,
  // and never opened.
  FileKind KindOf(const std::string& name) const;
  // The bytes of the regular file the name leads to, read through one open, at most maxBytes of
  // them. 0, or the reason (an errno value) it cannot be read: kNotRegularFile for anything else
  // (never read), kOutsideFolder, EFBIG, ENOENT…
  int Read(const std::string& name, std::uint64_t maxBytes, std::string& bytes) const;
  // The same file opened for reading instead: its descriptor, or -1 with errno set to the reason
  // Read would give. The caller closes it.
  int Open(const std::string& name, std::uint64_t maxBytes) const;
  // Whether the name leads, as Open would follow it, to the file open as `fd`.
  bool Holds(const std::string& name, int fd) const;
  // Why the folder's names cannot be listed whole (an errno value: EACCES for a folder that may be
  // passed through but not read, EIO for a listing the disc broke off), 0 when they can.
  int ListError() const;
  // The name under which the folder's listing holds the entry `name` finds (a link not followed):
  // `name` itself where no other spelling finds it or the listing holds it so; else, on a file system
  // that finds one entry by several spellings (one that folds case), the entry that is the same
  // (device and inode) or, where each spelling gets an inode of its own (FUSE), the one that differs
  // from it in letter case alone. `name` where the folder cannot be listed whole; empty where the name
  // finds no entry.
  std::string ListedName(const std::string& name) const;

 private:
  std::string path_;
  int fd_ = -1;
  int error_ = 0;  // why the folder could not be opened
};

// Two folders named by paths (the report's and the protocols'), opened so that one folder is one
// descriptor whatever its spelling: the part of the paths that both name ("a/./b", "a//b/" and "a/b"
// name the same) is opened once, and what is left of each beneath it; paths that lead to one folder
// (by the same device and inode: through a link, "..", a relative and an absolute path) give the
// first's object twice. Two folders are taken for two only where every open of both paths met the
// same two; where they changed from one open to the next, neither is opened (ESTALE).
struct FolderPair {
  std::shared_ptr<const Folder> first, second;
};
FolderPair OpenFolders(const std::string& first, const std::string& second);

// Folder: names are resolved by the walk alone, as where openat2 is missing or refused.
void UseOpenat2ForTesting(bool use);

// The file open as `fd` read whole from where it stands, when it is a regular one no larger than
// maxBytes; the descriptor is closed. 0, or the reason (an errno value) as for Folder::Read.
int ReadOpenedFile(int fd, std::uint64_t maxBytes, std::string& bytes);

// Reads a regular file (links followed), at most maxBytes of it. Anything else, a folder, a device, a
// FIFO or a socket, is never opened. Throws std::runtime_error when the file cannot be read or is
// larger.
std::string ReadFileBytes(const std::string& path, std::uint64_t maxBytes = UINT64_MAX);
// Opens a regular file (links followed) for reading and returns its descriptor; -1 with errno set
// when it cannot: kNotRegularFile for anything that is not one (never opened), EFBIG when it holds
// more than maxBytes.
int OpenRegularFile(const std::string& path, std::uint64_t maxBytes = UINT64_MAX);
inline constexpr int kNotRegularFile = ENODEV;

// The memory this process can still take, in bytes: the least of what the machine has available,
// what the limit of the process's control group leaves and what its address-space limit leaves.
std::uint64_t MemoryAvailable();
// The same with the limit that leaves the least, and that limit (the group's, the address space's;
// 0 for the machine's memory).
enum class MemoryBound { Machine, ControlGroup, AddressSpace };
struct MemoryRoom {
  std::uint64_t bytes;
  MemoryBound bound;
  std::uint64_t limit = 0;
};
MemoryRoom MemoryLeft();
// What the address-space limit (RLIMIT_AS) leaves this process, in bytes; UINT64_MAX without one.
std::uint64_t AddressSpaceLeft();
// The same as a room whose bound is that limit, and the limit itself.
MemoryRoom AddressSpaceRoom();
// What the database helper takes of address space once it has started and attached a database
// (99 MiB measured): it inherits the address-space limit, and no check runs under a smaller one.
inline constexpr std::uint64_t kHelperAddressSpace = std::uint64_t{100} << 20;
// Makes MemoryAvailable() answer `bytes` from now on; 0 goes back to the real figure.
void SetMemoryAvailableForTesting(std::uint64_t bytes);
// The one finding of a check that memory ran short for: what it still needed and what `room` left;
// under a limit of the process or its group, that limit and what to raise it to at least for the
// check to run; else the advice to close other programs.
std::string OutOfMemoryMessage(std::uint64_t needed, const MemoryRoom& room);
// A step that refuses to start without `room` bytes of address space left (rather than fail inside)
// notes it: the message below names what the process would have held with that room.
void NoteAddressSpaceRefused(std::uint64_t room) noexcept;
// A process this one started (the database helper) could not start under the address-space limit,
// which it inherits: it needs `need` bytes of it. The message below then says that.
void NoteHelperShortOfMemory(std::uint64_t need) noexcept;
// The database helper was killed for its control group's memory: the next OutOfMemoryMessage says so.
void NoteHelperKilledForMemory() noexcept;
// The same once an allocation has failed or a step was refused: under a limit of the process or its
// group, that limit and what to raise it to at least (what the refused step needed, at least what
// the database helper needs, else a quarter more); under the machine's memory, what the process
// needed (more than it was allowed, at least its peak) and what it was allowed.
std::string OutOfMemoryMessage();

// --- A folder a writer works in through its descriptor (the sorter's door) ---
// The device and inode of what is open; zeros where it cannot be read.
struct FileId {
  unsigned long device = 0, inode = 0;
  bool operator==(const FileId&) const = default;
};
// What a name of a folder is, its link never followed.
enum class EntryKind { Folder, File, Link, Other };
struct DirEntry {
  std::string name;
  EntryKind kind;
};
// The entries of the folder open as `folderFd`, in byte order of their names, listed through a
// descriptor of their own; `error` gets why a listing failed or was cut short (the listing is empty or
// partial then), else 0.
std::vector<DirEntry> ListEntries(int folderFd, int* error = nullptr);
// A folder held open: what is made, filled, read back, named and removed in it goes through its
// descriptor by bare names alone (a name with "/", "." or ".." is refused), and a name that is a
// link is never followed, whatever it leads to (ELOOP or ENOTDIR). Moved or replaced meanwhile, it is
// still the folder opened. Calls that give an int answer 0 or the reason (an errno value), but those
// that give a descriptor (-1 with errno set).
class Dir {
 public:
  Dir() = default;
  ~Dir();
  Dir(Dir&& other) noexcept;
  Dir& operator=(Dir&& other) noexcept;
  // The folder the path leads to, the links on its way followed ("" is the root): the one open by a
  // path, where a run begins.
  static Dir AtPath(const std::string& path);
  // The same folder on a descriptor of its own.
  Dir Again() const;
  explicit operator bool() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  int Error() const { return err_; }  // why it could not be opened
  FileId Id() const;
  // Its entries in byte order of their names; `error` gets why a listing failed (the listing is
  // empty or cut short then), else 0.
  std::vector<DirEntry> Entries(int* error = nullptr) const;
  // The folder `name` in it, never through a link.
  Dir Open(const std::string& name) const;
  // A new folder (0777 less the umask); EEXIST where the name is taken.
  int Make(const std::string& name) const;
  // A new file (0666 less the umask), never in place of anything, open to read and write.
  int Create(const std::string& name) const;
  // A regular file, open to read: nothing else is opened for good (kNotRegularFile, EISDIR).
  int OpenFile(const std::string& name) const;
  // Whether it holds an entry of that name, whatever it is (a link is not followed); false with errno
  // set (ENOENT where it holds none).
  bool Has(const std::string& name) const;
  // Whether the name (not followed) is what is open as `fd`.
  bool Holds(const std::string& name, int fd) const;
  // Moves `from` onto `to` of `into` in one step unless `to` is there (EEXIST); EINVAL or ENOSYS
  // where the file system has no such move.
  int MoveNoReplace(const std::string& from, const Dir& into, const std::string& to) const;
  // The same in place of a file, or of an empty folder, there.
  int Move(const std::string& from, const Dir& into, const std::string& to) const;
  // Removes a file or a link (never what it leads to).
  int Remove(const std::string& name) const;
  // Removes the empty folder `name` only where it is `folder` itself (ESTALE: another stands there).
  int RemoveFolder(const std::string& name, const Dir& folder) const;
  // Whether `path` (as AtPath follows it) still leads to this folder: 0, EXDEV where it leads to
  // another disc (a stick unmounted, its mount folder left), ESTALE to another folder, or why it
  // leads nowhere (ENOENT, ENOTCONN…).
  int StillAt(const std::string& path) const;
  // Its names on the disc (fsync); true where the file system has nothing to flush.
  bool Flush() const;
  // The bytes its disc still gives this user; UINT64_MAX where that cannot be told.
  std::uint64_t Room() const;

 private:
  Dir(int fd, int err);
  int fd_ = -1;
  int err_ = EBADF;
};
// The path made absolute, with every link, "." and ".." resolved as far as it is there; the rest as
// written. Empty when the current folder cannot be told.
std::string ResolvedAsFarAsThere(const std::string& path);
// --- end of the writer's folder ---

bool FileExists(const std::string& path);  // a regular file, links followed
bool PathExists(const std::string& path);  // anything, links followed
bool DirectoryExists(const std::string& path);
// The path with every link, "." and ".." resolved; empty when it leads nowhere.
std::string ResolvedPath(const std::string& path);
std::string ExtractFileDir(std::string_view path);   // "/a/b/c.xml" -> "/a/b"; "/c" -> "/"; "c" -> ""
std::string ExtractFileName(std::string_view path);  // "/a/b/c.xml" -> "c.xml"
// Names of the entries (files and folders) in byte order of their names; empty when the folder
// cannot be read.
std::vector<std::string> ListDirectory(const std::string& path);

// The program above the floor looks at, lists and writes the files of a folder through these, beneath
// the folder's descriptor (Folder), never naming a file to the kernel by its path; scripts/door-check.sh
// keeps it so.
//
// What a name of the folder is, looked at beneath it: as the kernel shows the link itself, or, with
// `follow`, what a link leads to, wherever that is. A name with "/", "." and ".." leads to nothing.
struct EntryStatus {
  int error = 0;  // 0, or why it could not be looked at (an errno value; ENOENT: nothing there)
  bool folder = false, file = false, link = false;  // file: a regular one
  std::uint64_t device = 0, inode = 0, size = 0;
  unsigned owner = 0, mode = 0;  // mode: its permission bits
};
EntryStatus StatusOf(const Folder& folder, const std::string& name, bool follow);
// The folder itself.
EntryStatus StatusOf(const Folder& folder);
// The names of its entries in byte order (Folder::Names): 0, or why they could not be listed whole
// (EACCES for a folder one may pass through but not read; the names are a part of them then).
int ListNames(const Folder& folder, std::vector<std::string>& names);
// Whether this user (the real one, as access(2) asks) may write the entry `name`, or, for "", the
// folder itself. False with errno set.
bool MayWrite(const Folder& folder, const std::string& name);
// Whether a new file can be made in the folder (not on a read-only disc or share, not barred by rights):
// an unnamed file is made there and dropped; where the file system has none, a hidden one made and
// removed at once.
bool TakesFiles(const Folder& folder);
// Makes the folder `path` and those missing on its way (each with `mode`), each beneath the one above
// it; links on the way are followed as a path is. 0, or why not (an errno value).
int MakeFolders(const std::string& path, unsigned mode);
// Appends the line in UTF-8, the system's code page, followed by LF, to the regular file `name` of the
// folder (no link followed, no FIFO waited for), creating it only with `create`: a log is read at a
// terminal. False with errno set when the line was not written; never throws, so it is safe inside
// error handling.
bool AppendLine(const Folder& folder, const std::string& name, std::string_view utf8Line, bool create) noexcept;

}  // namespace rovlak::os
