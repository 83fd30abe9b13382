// Looks, listings and small writes beneath a folder held open, for the program above the floor.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/os/os.h"

namespace rovlak::os {

namespace {

// Answers questions about a folder held open and makes small changes in it, looking single names
// up against its descriptor. A Folder that failed to open is turned away first, mostly with its
// own saved error, and names with a slash or dot names are refused before the kernel sees them.
// Status calls carry their error in the result, while MayWrite and AppendLine leave it in errno.
// MakeFolders alone starts from a path and walks it by descriptors of its own.
bool Bare(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

EntryStatus StatusFrom(const struct stat& st) {
  EntryStatus s;
  s.folder = S_ISDIR(st.st_mode);
  s.file = S_ISREG(st.st_mode);
  s.link = S_ISLNK(st.st_mode);
  s.device = st.st_dev;
  s.inode = st.st_ino;
  s.size = static_cast<std::uint64_t>(st.st_size);
  s.owner = st.st_uid;
  // Keeps the permission bits with setuid, setgid and sticky, and drops the file type: 0100644
  // becomes 0644.
  s.mode = st.st_mode & 07777;
  return s;
}

EntryStatus Failed(int err) {
  EntryStatus s;
  s.error = err;
  return s;
}

}  // namespace

EntryStatus StatusOf(const Folder& folder, const std::string& name, bool follow) {
  if (folder.Fd() < 0) return Failed(folder.Error());
  if (!Bare(name)) return Failed(ENOENT);
  struct stat st {};
  // Without `follow` a link is described itself; with it, its target is, and a dangling link gives
  // ENOENT.
  if (::fstatat(folder.Fd(), name.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return Failed(errno);
  return StatusFrom(st);
}

EntryStatus StatusOf(const Folder& folder) {
  if (folder.Fd() < 0) return Failed(folder.Error());
  struct stat st {};
  if (::fstat(folder.Fd(), &st) != 0) return Failed(errno);
  return StatusFrom(st);
}

int ListNames(const Folder& folder, std::vector<std::string>& names) {
  int error = 0;
  names = folder.Names(&error);
  return error;
}

bool MayWrite(const Folder& folder, const std::string& name) {
  if (folder.Fd() < 0) {
    errno = folder.Error();
    return false;
  }
  if (!name.empty() && !Bare(name)) {
    errno = ENOENT;
    return false;
  }
  // An empty name asks about the folder itself. With no flags faccessat judges by the real user
  // and group, not the effective ones.
  return ::faccessat(folder.Fd(), name.empty() ? "." : name.c_str(), W_OK, 0) == 0;
}

bool TakesFiles(const Folder& folder) {
  if (folder.Fd() < 0) return false;
  // Tries a real creation, which also meets limits that permission bits do not show; the unnamed
  // file is gone once closed.
  const int fd = ::openat(folder.Fd(), ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  // Only these errors can mean that unnamed files are not supported; another, such as EACCES or
  // EROFS, is the answer itself.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
  // A file system without unnamed files: a hidden file, removed at once.
  const std::string probe = ".rovlak-probe-" + NewGuidBare().substr(0, 8);
  // O_EXCL keeps the probe from opening a file that already has the name.
  const int named = ::openat(folder.Fd(), probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (named < 0) return false;
  ::close(named);
  ::unlinkat(folder.Fd(), probe.c_str(), 0);
  return true;
}

int MakeFolders(const std::string& path, unsigned mode) {
  // O_PATH needs no read permission on the folders passed through.
  int at = ::open(!path.empty() && path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (at < 0) return errno;
  int err = 0;
  for (std::size_t from = 0; err == 0 && from < path.size();) {
    // For "a//b/./c" the steps are "a", "b" and "c". With no slash left, `end` is the path's size
    // and `from` goes past it, which ends the loop.
    const std::size_t end = std::min(path.find('/', from), path.size());
    const std::string name = path.substr(from, end - from);
    from = end + 1;
    if (name.empty() || name == ".") continue;
    int next = ::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (next < 0 && errno == ENOENT) {
      // EEXIST means that another process made it in between, so the open below goes on with that
      // one. `mode` applies only to folders made here, less the umask.
      if (::mkdirat(at, name.c_str(), mode) != 0 && errno != EEXIST) err = errno;
      if (err == 0) next = ::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (err == 0 && next < 0) err = errno;
    ::close(at);
    // `next` is -1 only when `err` is set, so the loop stops before using it.
    at = next;
  }
  if (at >= 0) ::close(at);
  return err;
}

bool AppendLine(const Folder& folder, const std::string& name, std::string_view utf8Line, bool create) noexcept {
  try {
    if (folder.Fd() < 0 || !Bare(name)) {
      errno = folder.Fd() < 0 ? folder.Error() : ENOENT;
      return false;
    }
    std::string bytes(utf8Line);
    bytes += '\n';
    // Without O_NONBLOCK a FIFO put in the log's place would hold the call for good; only a regular
    // file takes the line.
    const int fd = ::openat(folder.Fd(), name.c_str(),
                            O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | (create ? O_CREAT : 0), 0666);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      errno = kNotRegularFile;
      return false;
    }
    // One write call, so lines appended by two processes at once do not interleave.
    const bool ok = WriteAll(fd, bytes);
    // Kept across the close, so that the caller sees why the write failed.
    const int err = errno;
    // Some file systems report a failed write only at close, so that too counts as a line not
    // written.
    if (::close(fd) != 0) return false;
    errno = err;
    return ok;
  } catch (...) {
    // Building the string may throw, and an exception leaving a noexcept function would end the
    // program.
    errno = ENOMEM;
    return false;
  }
}

}  // namespace rovlak::os
