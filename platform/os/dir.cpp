// A folder held open by its descriptor, in which a writer works by bare names alone (os::Dir).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/os/os.h"

namespace rovlak::os {

namespace {

// Keeps a folder open by its descriptor and looks each entry up against that descriptor, so a
// rename of the folder's path meanwhile does not lead the work elsewhere. AtPath opens the first
// folder by path and Open steps down one level at a time. A Dir owns its descriptor, or holds -1
// with the error that kept it from opening, which later calls such as Make, Entries or Open hand
// on.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A name of an entry of the folder itself: nothing a walk would take elsewhere.
bool Bare(const std::string& name) {
  // A name such as ".profile" passes, while "a/b", ".." and the empty name do not.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Makes a refusal decided here look like a failed open: -1 with errno set.
int Failed(int err) {
  errno = err;
  return -1;
}

}  // namespace

Dir::Dir(int fd, int err) : fd_(fd), err_(err) {}

Dir::~Dir() {
  if (fd_ >= 0) ::close(fd_);
}

// The source is left with -1, so a single destructor closes the descriptor.
Dir::Dir(Dir&& other) noexcept : fd_(std::exchange(other.fd_, -1)), err_(other.err_) {}

Dir& Dir::operator=(Dir&& other) noexcept {
  // Without this check a move onto itself would close the descriptor and go on holding its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    err_ = other.err_;
  }
  return *this;
}

Dir Dir::AtPath(const std::string& path) {
  // Links in the path are followed here, unlike in Open; an empty path means the root.
  const int fd = ::open(path.empty() ? "/" : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd < 0 ? Dir(-1, errno) : Dir(fd, 0);
}

Dir Dir::Again() const {
  if (fd_ < 0) return Dir(-1, err_);
  // The copy is closed on its own, so either object may outlive the other; the close-on-exec flag
  // is set in the same call.
  const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  return fd < 0 ? Dir(-1, errno) : Dir(fd, 0);
}

FileId Dir::Id() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return {};
  return {static_cast<unsigned long>(st.st_dev), static_cast<unsigned long>(st.st_ino)};
}

// What was read before an error is returned too, so only a zero in `error` tells that the list is
// whole.
std::vector<DirEntry> ListEntries(int folderFd, int* error) {
  std::vector<DirEntry> entries;
  if (error) *error = 0;
  // A descriptor of its own: the listing's position is its own too.
  const int fd = folderFd < 0 ? -1 : ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (!dir) {
    // errno is taken before the close below, which could change it; for a negative descriptor no
    // system call has set one.
    if (error) *error = folderFd < 0 ? EBADF : errno;
    if (fd >= 0) ::close(fd);
    return entries;
  }
  // readdir returns null both at the end and on an error, and only errno tells them apart, so it
  // is cleared before the first call and again after each entry's own work.
  errno = 0;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = e->d_type;
    // Some file systems do not give the type with the entry, so it is asked for without following
    // a link. DT_FIFO stands for whatever is no folder, file or link and ends as Other, as does an
    // entry whose status cannot be read.
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_FIFO;
    }
    const EntryKind kind = type == DT_DIR   ? EntryKind::Folder
                           : type == DT_REG ? EntryKind::File
                           : type == DT_LNK ? EntryKind::Link
                                            : EntryKind::Other;
    entries.push_back({name, kind});
    errno = 0;
  }
  // A listing cut short by the disc is no listing.
  if (errno != 0 && error) *error = errno;
  ::closedir(dir);
  // readdir promises no order; sorting by bytes makes the result repeatable.
  std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

std::vector<DirEntry> Dir::Entries(int* error) const {
  if (fd_ < 0) {
    if (error) *error = err_;
    return {};
  }
  return ListEntries(fd_, error);
}

Dir Dir::Open(const std::string& name) const {
  if (fd_ < 0) return Dir(-1, err_);
  if (!Bare(name)) return Dir(-1, ENOENT);
  const int fd = ::openat(fd_, name.c_str(), kFolderFlags);
  // A link is refused whatever it leads to: ELOOP, or ENOTDIR where the kernel says so.
  return fd < 0 ? Dir(-1, errno) : Dir(fd, 0);
}

int Dir::Make(const std::string& name) const {
  if (fd_ < 0) return err_;
  if (!Bare(name)) return EINVAL;
  // The process's umask takes its bits off 0777.
  return ::mkdirat(fd_, name.c_str(), 0777) == 0 ? 0 : errno;
}

int Dir::Create(const std::string& name) const {
  if (fd_ < 0) return Failed(err_);
  if (!Bare(name)) return Failed(EINVAL);
  // O_EXCL fails with EEXIST when anything has the name, even a dangling link, so a descriptor
  // returned here is always of a new file. The caller closes it.
  return ::openat(fd_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

int Dir::OpenFile(const std::string& name) const {
  if (fd_ < 0) return Failed(err_);
  if (!Bare(name)) return Failed(ENOENT);
  // A FIFO opens at once without a writer, and is never read.
  const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  // The type is read from the open descriptor, so it is that of the very file returned, whatever
  // the name leads to by then.
  const int err = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
  if (err == 0) return fd;
  ::close(fd);
  // errno is set after the close, so the close cannot overwrite the reason.
  return Failed(err);
}

bool Dir::Has(const std::string& name) const {
  struct stat st {};
  if (fd_ < 0 || !Bare(name)) {
    // On false, errno tells absence (ENOENT) from a look that failed. A link counts as present
    // even when its target is gone.
    errno = fd_ < 0 ? err_ : ENOENT;
    return false;
  }
  return ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Compares device and inode, so it tells whether the name still leads to the open file; a link
// under the name is compared as itself, not as its target.
bool Dir::Holds(const std::string& name, int fd) const {
  struct stat a {}, b {};
  return fd_ >= 0 && fd >= 0 && Bare(name) && ::fstatat(fd_, name.c_str(), &a, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int Dir::MoveNoReplace(const std::string& from, const Dir& into, const std::string& to) const {
  if (fd_ < 0 || into.fd_ < 0) return fd_ < 0 ? err_ : into.err_;
  if (!Bare(from) || !Bare(to)) return EINVAL;
  // The kernel checks for `to` and renames in one step: an existing entry gives EEXIST and stays
  // as it was.
  return ::renameat2(fd_, from.c_str(), into.fd_, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

int Dir::Move(const std::string& from, const Dir& into, const std::string& to) const {
  if (fd_ < 0 || into.fd_ < 0) return fd_ < 0 ? err_ : into.err_;
  if (!Bare(from) || !Bare(to)) return EINVAL;
  // An existing file at `to` is replaced in one step, so other processes see either the old one or
  // the new one.
  return ::renameat(fd_, from.c_str(), into.fd_, to.c_str()) == 0 ? 0 : errno;
}

int Dir::Remove(const std::string& name) const {
  if (fd_ < 0) return err_;
  if (!Bare(name)) return EINVAL;
  return ::unlinkat(fd_, name.c_str(), 0) == 0 ? 0 : errno;
}

int Dir::RemoveFolder(const std::string& name, const Dir& folder) const {
  if (fd_ < 0) return err_;
  if (folder.fd_ < 0) return folder.err_;
  struct stat there {}, made {};
  if (!Bare(name)) return EINVAL;
  if (::fstatat(fd_, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 || ::fstat(folder.fd_, &made) != 0) return errno;
  // Another folder (or anything else) under the name is another's.
  if (there.st_dev != made.st_dev || there.st_ino != made.st_ino) return ESTALE;
  // AT_REMOVEDIR takes only an empty folder, so one that still has entries fails and keeps them.
  return ::unlinkat(fd_, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

int Dir::StillAt(const std::string& path) const {
  struct stat here {}, there {};
  if (fd_ < 0) return err_;
  if (::fstat(fd_, &here) != 0) return errno;
  if (::stat(path.empty() ? "/" : path.c_str(), &there) != 0) return errno;
  // Inode numbers are unique only within one device, so the device is compared first: EXDEV for
  // another file system, ESTALE for another folder on the same one.
  if (here.st_dev != there.st_dev) return EXDEV;
  return here.st_ino == there.st_ino ? 0 : ESTALE;
}

bool Dir::Flush() const {
  if (fd_ < 0) return false;
  // An fsync interrupted by a signal is tried again.
  while (::fsync(fd_) != 0) {
    // A file system with nothing to flush has it there as far as it can tell.
    if (errno == EINVAL || errno == ENOSYS || errno == EROFS) return true;
    if (errno != EINTR) return false;
  }
  return true;
}

std::uint64_t Dir::Room() const {
  struct statvfs disc {};
  // Unknown room reads as the largest value, so a comparison with a needed size does not refuse
  // the work.
  if (fd_ < 0 || ::fstatvfs(fd_, &disc) != 0) return UINT64_MAX;
  // f_bavail counts the blocks open to ordinary users in units of f_frsize: 1000 blocks of 4096
  // bytes give 4096000.
  return static_cast<std::uint64_t>(disc.f_bavail) * disc.f_frsize;
}

std::string ResolvedAsFarAsThere(const std::string& path) {
  std::error_code ec;
  // Made absolute first, since weakly_canonical may leave a path relative when its first part does
  // not exist. It resolves links in the part that exists and tidies the rest as text; a failure
  // gives an empty string.
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return {};
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, ec);
  return ec ? std::string() : resolved.string();
}

}  // namespace rovlak::os
