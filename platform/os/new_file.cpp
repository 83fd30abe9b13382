// Files that appear whole or not at all (NewFile), the hidden files of a call and their clean-up,
// and the registry of what no call kept yet: the process-wide state of the file layer, kept apart so
// that a program that writes no such file links none of it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "platform/os/file_systems.h"
#include "platform/os/held_files.h"
#include "platform/os/os.h"

namespace rovlak::os {

namespace {
std::atomic<bool> g_namedTempFiles{false};
}  // namespace

void UseNamedTempFilesForTesting(bool named) { g_namedTempFiles = named; }

namespace {

// The files of calls that have not kept them yet: hidden temporaries and names given. Never
// destroyed, since an end of the process reads it last.
struct PendingFile {
  int dir;  // the folder's descriptor, open while the file is pending
  std::string name;
  bool operator==(const PendingFile&) const = default;
};
struct PendingFiles {
  std::mutex mutex;
  std::vector<PendingFile> files;
};

PendingFiles& Pending() {
  static PendingFiles* pending = new PendingFiles;
  return *pending;
}

// At quick_exit: what no call kept goes. A naming under way holds the lock and ends first; the lock
// stays taken, so no call names a file after this.
void RemovePendingFiles() {
  PendingFiles& p = Pending();
  p.mutex.lock();
  for (const PendingFile& f : p.files) ::unlinkat(f.dir, f.name.c_str(), 0);
}

// Callers hold the lock.
void Remember(int dir, const std::string& name) { Pending().files.push_back({dir, name}); }

void Forget(int dir, const std::string& name) {
  std::vector<PendingFile>& files = Pending().files;
  if (const auto at = std::find(files.begin(), files.end(), PendingFile{dir, name}); at != files.end()) files.erase(at);
}

void RemoveAndForget(int dir, std::string& name) {
  if (name.empty()) return;
  ::unlinkat(dir, name.c_str(), 0);
  Forget(dir, name);
  name.clear();
}

}  // namespace


namespace {

// Whether a hidden file meant for `meant` may have taken `name`, numbered or not: "a.log.xml" also
// answers "a-2.log.xml".
bool MayBeNamedAs(std::string_view meant, std::string_view name) {
  if (name == meant) return true;
  for (std::size_t dot = meant.find('.'); dot != std::string_view::npos; dot = meant.find('.', dot + 1)) {
    if (name.size() <= meant.size() || !name.starts_with(meant.substr(0, dot)) || !name.ends_with(meant.substr(dot)))
      continue;
    const std::string_view number = name.substr(dot, name.size() - meant.size());
    if (number.size() >= 2 && number[0] == '-' &&
        std::all_of(number.begin() + 1, number.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return true;
  }
  return false;
}

bool SameFile(int fd, int dirFd, const std::string& name) {
  struct stat a {}, b {};
  return ::fstat(fd, &a) == 0 && ::fstatat(dirFd, name.c_str(), &b, AT_SYMLINK_NOFOLLOW) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// A lock of the open file, not of the process: the database engine's own locks on a file (and a
// host's) do not meet it, and closing another descriptor of the file does not drop it. A writer
// holds a write lock; a clean-up that gets a read lock knows that nobody writes.
bool LockWhole(int fd, short type, bool wait) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  while (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) != 0)
    if (errno != EINTR || !wait) return false;
  return true;
}

// Removes the regular file `name` of this user's when it holds the first bytes of `whole` and fewer
// of them: a copy cut short. One that a call is still copying into is held locked and stays.
void RemoveIfCutCopyOf(int dirFd, const std::string& name, int whole) {
  const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat part {}, all {};
  bool cut = ::fstat(fd, &part) == 0 && ::fstat(whole, &all) == 0 && S_ISREG(part.st_mode) &&
             part.st_uid == ::geteuid() && part.st_size < all.st_size && LockWhole(fd, F_RDLCK, false) &&
             SameFile(fd, dirFd, name);
  const std::unique_ptr<char[]> a(cut ? new char[2 * kChunk] : nullptr);
  char* const b = cut ? a.get() + kChunk : nullptr;
  for (off_t at = 0; cut && at < part.st_size;) {
    const ssize_t n = ::pread(fd, a.get(), kChunk, at);
    cut = n > 0 && ::pread(whole, b, static_cast<std::size_t>(n), at) == n &&
          std::memcmp(a.get(), b, static_cast<std::size_t>(n)) == 0;
    at += n;
  }
  if (cut) ::unlinkat(dirFd, name.c_str(), 0);
  ::close(fd);
}

// What tells this machine from another that reaches the same files (a share, a stick moved between
// machines): its boot where the kernel tells it, else its name.
std::string MachineBoot() {
  static const std::string boot = [] {
    std::string id;
    try {
      id = ReadFileBytes("/proc/sys/kernel/random/boot_id", 64);
    } catch (const std::exception&) {
    }
    struct utsname host {};
    if (id.empty() && ::uname(&host) == 0) id = host.nodename;
    return id;
  }();
  return boot;
}

}  // namespace

std::optional<std::uint32_t> MountTag(int dirFd) {
  struct stat st {};
  if (dirFd < 0 || ::fstat(dirFd, &st) != 0) return std::nullopt;
  std::uint32_t h = 2166136261u;  // FNV-1a
  const std::string key = std::to_string(st.st_dev) + "/" + MachineBoot();
  for (const char c : key) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

int CreateHeldFile(const Folder& folder, const std::string& name, unsigned mode, std::string& hidden) {
  int err = folder.Fd() < 0 ? folder.Error() : EEXIST;
  const std::optional<std::uint32_t> mount = MountTag(folder.Fd());
  for (int attempt = 0; attempt < 100 && folder.Fd() >= 0; ++attempt) {
    hidden = HiddenName("", name, mount);
    const int fd = ::openat(folder.Fd(), hidden.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    err = errno;
    if (fd < 0 && err == EEXIST) continue;
    if (fd < 0) break;
    // A clean-up may have taken the file for a dead call's between its creation and the lock; it is
    // gone then, and another is made. A file system that takes no lock has no clean-up either.
    if (!LockWhole(fd, F_WRLCK, true) || SameFile(fd, folder.Fd(), hidden)) return fd;
    ::close(fd);
    err = EEXIST;
  }
  hidden.clear();
  errno = err;
  return -1;
}

int CreateHeldFile(const std::string& path, unsigned mode, std::string& hidden) {
  const std::string folder = ExtractFileDir(path);
  const int fd = CreateHeldFile(Folder(folder), ExtractFileName(path), mode, hidden);
  if (fd >= 0) hidden = (folder.empty() ? "" : folder + "/") + hidden;
  return fd;
}

void RemoveAbandoned(const Folder& folder, const std::function<bool(std::string_view)>& ours, CutCopies cut) {
  const int dirFd = folder.Fd();
  if (dirFd < 0) return;
  // Where locks may stay inside one mount or one machine, a file made through another may be
  // written still: only what was made through this one is known to be no one's once unlocked.
  const bool locksReach = LocksReachEveryWriter(dirFd);
  const std::optional<std::uint32_t> here = locksReach ? std::nullopt : MountTag(dirFd);
  if (!locksReach && !here) return;
  const uid_t me = ::geteuid();
  const std::vector<std::string> names = folder.Names();
  for (const std::string& name : names) {
    const std::string_view meant = MeantName(name);
    if (meant.empty() || !ours(meant) || (here && MountOf(name) != here)) continue;
    const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // A file of another user's is never taken for a dead call's: its name and bytes are whatever he
    // made them.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == me && LockWhole(fd, F_RDLCK, false) &&
        SameFile(fd, dirFd, name)) {
      if (cut == CutCopies::Remove)
        for (const std::string& other : names)
          if (MeantName(other).empty() && ours(other) && MayBeNamedAs(meant, other)) RemoveIfCutCopyOf(dirFd, other, fd);
      ::unlinkat(dirFd, name.c_str(), 0);
    }
    ::close(fd);
  }
}

void RemoveAbandoned(const std::string& folder, const std::function<bool(std::string_view)>& ours, CutCopies cut) {
  RemoveAbandoned(Folder(folder), ours, cut);
}

namespace {

// Why a file of the folder could not be created: kNameRefused when the folder takes a file under a
// plain name all the same (a FAT stick through FUSE refuses Cyrillic names with EPERM), else err.
int WhyNotCreated(int dir, int err) {
  err = FullDiscOr(dir, err);
  if (err != EPERM && err != EINVAL && err != EILSEQ) return err;
  const std::string probe = HiddenName("", "rovlak");
  const int fd = ::openat(dir, probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return err;
  ::close(fd);
  ::unlinkat(dir, probe.c_str(), 0);
  return kNameRefused;
}

// Whether the file's bytes are on the disc; a file system with nothing to flush (EINVAL, ENOSYS)
// has them there as far as it can tell.
bool Flushed(int fd) {
  while (::fdatasync(fd) != 0) {
    if (errno == EINVAL || errno == ENOSYS) return true;
    if (errno != EINTR) return false;
  }
  return true;
}

// Whether the folder open as `fd` is met for the first time in this process.
bool FirstInProcess(int fd) {
  static std::mutex mutex;
  static auto* met = new std::set<std::pair<dev_t, ino_t>>;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  const std::lock_guard lock(mutex);
  return met->insert({st.st_dev, st.st_ino}).second;
}

// An unnamed file is named through its link in /proc, which every user may follow (linking the
// descriptor itself needs a privilege).
bool UnnamedFilesCanBeNamed() {
  static const bool can = ::access("/proc/thread-self/fd", X_OK) == 0;
  return can;
}

}  // namespace

void NewFile::RemoveUnkeptAtQuickExit() {
  static std::once_flag registered;
  std::call_once(registered, [] { std::at_quick_exit(RemovePendingFiles); });
}

void NewFile::NotCreated(const std::string& name, int err) const {
  throw FileError("Не удалось создать файл", PathOf(name), WhyNotCreated(dir_, err));
}

NewFile::NewFile(const Folder& folder, const std::string& name, bool (*ours)(std::string_view name))
    : folderPath_(folder.Path().empty() || folder.Path().ends_with('/') ? folder.Path() : folder.Path() + "/"),
      path_(PathOf(name)) {
  if (folder.Fd() < 0) throw FileError("Не удалось создать файл", path_, folder.Error());
  dir_ = ::fcntl(folder.Fd(), F_DUPFD_CLOEXEC, 0);
  if (dir_ < 0) throw FileError("Не удалось создать файл", path_, errno);
  if (!g_namedTempFiles && UnnamedFilesCanBeNamed()) {
    // Read too: where the file cannot be moved into place it is copied.
    fd_ = ::openat(dir_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      way_ = Way::LinkUnnamed;
      // A call killed where it made hidden files (without /proc) left them: they go once per folder
      // and process, which makes none.
      if (ours != nullptr && FirstInProcess(dir_)) RemoveAbandoned(folder, ours, CutCopies::Remove);
      return;
    }
    // File systems without unnamed files (FAT among them) refuse with one of these.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      const int err = errno;
      ::close(dir_);
      throw FileError("Не удалось создать файл", path_, WhyNotCreated(folder.Fd(), err));
    }
  }
  if (ours != nullptr) RemoveAbandoned(folder, ours, CutCopies::Remove);
  std::lock_guard lock(Pending().mutex);
  fd_ = CreateHeldFile(folder, name, 0666, temp_);
  if (fd_ < 0) {
    const int err = errno;
    ::close(dir_);
    throw FileError("Не удалось создать файл", path_, WhyNotCreated(folder.Fd(), err));
  }
  way_ = Way::MoveNoReplace;
  Remember(dir_, temp_);
}

NewFile::~NewFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!kept_) {
    std::lock_guard lock(Pending().mutex);
    RemoveAndForget(dir_, temp_);
    RemoveAndForget(dir_, named_);
  }
  ::close(dir_);
}

void NewFile::KeepAll(std::initializer_list<NewFile*> files) { KeepAll(std::vector<NewFile*>(files)); }

void NewFile::KeepAll(const std::vector<NewFile*>& files) {
  std::lock_guard lock(Pending().mutex);
  for (NewFile* f : files) {
    if (f == nullptr || f->named_.empty()) continue;
    Forget(f->dir_, f->named_);
    f->kept_ = true;
  }
}

void NewFile::Arrived(const std::string& name, bool moved) {
  std::string& from = Source();
  if (moved) Forget(dir_, from);
  else RemoveAndForget(dir_, from);
  from.clear();
  named_ = name;
  namedPath_ = PathOf(name);
  Remember(dir_, named_);
}

NewFile::Naming NewFile::LinkUnnamed(const std::string& name) {
  if (::linkat(AT_FDCWD, ("/proc/thread-self/fd/" + std::to_string(fd_)).c_str(), dir_, name.c_str(),
               AT_SYMLINK_FOLLOW) == 0)
    return Naming::Named;
  if (errno == EEXIST) return Naming::Taken;
  NotCreated(name, errno);
}

NewFile::Naming NewFile::MoveNoReplace(const std::string& name) {
  if (::renameat2(dir_, Source().c_str(), dir_, name.c_str(), RENAME_NOREPLACE) == 0) return Naming::Moved;
  if (errno == EEXIST) return Naming::Taken;
  // The file system (NFS, FAT through FUSE) or the kernel has no such move.
  if (errno == EINVAL || errno == ENOSYS) return Naming::NoWay;
  NotCreated(name, errno);
}

NewFile::Naming NewFile::LinkThenRemove(const std::string& name) {
  if (::linkat(dir_, Source().c_str(), dir_, name.c_str(), 0) == 0) return Naming::Named;
  if (errno == EEXIST) return Naming::Taken;
  // The file system has no links (FAT, exFAT); a folder that refuses a new name for another reason
  // refuses the next way too, which then tells why.
  if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS || errno == EMLINK) return Naming::NoWay;
  NotCreated(name, errno);
}

// The last way: the name is taken by an empty file of this call's own, which nobody else can take
// or replace; the file then moves onto it or, where nothing moves, is copied into it and flushed
// before the hidden file goes. Where the folder takes no lock, that is. The lock on the pending files keeps quick_exit waiting until the copy
// is whole; a call killed outright leaves its copy cut short, which the next file made in the
// folder removes.
NewFile::Naming NewFile::ReserveThenMoveOrCopy(const std::string& name) {
  // Where files move but only onto any name (a FAT stick through FUSE), the file moves onto a name
  // found free while the folder is locked against every other call naming a file in it: nothing
  // stands under the name before the file is whole there.
  if (::flock(dir_, LOCK_EX) == 0) {
    struct stat st {};
    Naming naming = Naming::NoWay;
    if (::fstatat(dir_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) naming = Naming::Taken;
    else if (errno == ENOENT && ::renameat(dir_, Source().c_str(), dir_, name.c_str()) == 0) naming = Naming::Moved;
    ::flock(dir_, LOCK_UN);
    if (naming != Naming::NoWay) return naming;
  }
  const int reserved = ::openat(dir_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (reserved < 0 && errno == EEXIST) return Naming::Taken;
  if (reserved < 0) NotCreated(name, errno);
  // Held while it is short of the whole, so that no clean-up takes it for a dead call's cut copy.
  LockWhole(reserved, F_WRLCK, false);
  if (::renameat(dir_, Source().c_str(), dir_, name.c_str()) == 0) {
    ::close(reserved);
    return Naming::Moved;
  }
  errno = 0;
  int err = CopyAll(fd_, reserved) && Flushed(reserved) ? 0 : FullDiscOr(reserved, errno != 0 ? errno : EIO);
  if (::close(reserved) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlinkat(dir_, name.c_str(), 0);
    throw FileError("Не удалось записать файл", PathOf(name), err);
  }
  return Naming::Named;
}

bool NewFile::Name(const std::string& name) {
  std::lock_guard lock(Pending().mutex);
  // Whole on the disc before it has a name, so that a crash leaves no named file empty or cut short
  // (but one being copied into its name: ReserveThenMoveOrCopy).
  if (!flushed_ && !Flushed(fd_)) throw FileError("Не удалось записать файл", PathOf(name), errno);
  flushed_ = true;
  for (;;) {
    Naming naming = Naming::NoWay;
    switch (way_) {
      case Way::LinkUnnamed: naming = LinkUnnamed(name); break;
      case Way::MoveNoReplace: naming = MoveNoReplace(name); break;
      case Way::LinkThenRemove: naming = LinkThenRemove(name); break;
      case Way::Reserve: naming = ReserveThenMoveOrCopy(name); break;
    }
    switch (naming) {
      case Naming::Taken: return false;
      case Naming::Named:
      case Naming::Moved: Arrived(name, naming == Naming::Moved); return true;
      case Naming::NoWay: way_ = static_cast<Way>(static_cast<int>(way_) + 1); break;
    }
  }
}

}  // namespace rovlak::os
