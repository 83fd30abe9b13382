// The folders of this process's database engine (lock_folder.h).
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/db/lock_folder.h"
#include "platform/db/trust.h"
#include "platform/os/os.h"

namespace rovlak::db::engine {

namespace {

// kOwnLockMark is written into a folder of a process's own once the process holds the folder's
// lock. A folder nobody holds is a dead process's, or one that another process made this moment and
// has not locked yet: that one is taken away all the same, and its maker makes another.
constexpr std::size_t kUnique = 6;
// Its root folder holds folders of links, and nothing deeper.
constexpr int kDepth = 2;

std::string NamePrefix() { return "firebird-" + std::to_string(geteuid()) + "-"; }

bool OnlyMine(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// The engine and this process make only files, links and the root's folders there; the folder is
// 0700 and this user's, so nobody else put anything in it, and no link is followed.
void RemoveFolder(int parent, const char* name, int fd, int depth) {
  if (DIR* dir = fdopendir(dup(fd))) {
    while (const dirent* e = readdir(dir)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      if (unlinkat(fd, e->d_name, 0) == 0 || errno != EISDIR || depth == 0) continue;
      const int inner = openat(fd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (inner < 0) continue;
      RemoveFolder(fd, e->d_name, inner, depth - 1);
      close(inner);
    }
    closedir(dir);
  }
  unlinkat(parent, name, AT_REMOVEDIR);
}

// The folders of this user's processes that ended without removing theirs (killed): a live owner
// holds its folder's lock, which ends with the owner and every child that shares it. `parent` may be
// a descriptor that only names the folder (O_PATH, as the library's walk opens it): the folder is
// listed through one opened beneath it.
void RemoveAbandoned(int parent) {
  const int listed = openat(parent, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return;
  if (DIR* dir = fdopendir(listed)) {
    const std::string prefix = NamePrefix();
    while (const dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name.size() != prefix.size() + kUnique || name.compare(0, prefix.size(), prefix) != 0) continue;
      const int fd = openat(parent, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) continue;
      struct stat st {};
      if (fstat(fd, &st) == 0 && OnlyMine(st) && flock(fd, LOCK_EX | LOCK_NB) == 0) RemoveFolder(parent, e->d_name, fd, kDepth);
      close(fd);
    }
    closedir(dir);
  } else {
    close(listed);
  }
}

bool WriteFile(int folder, const char* name, const std::string& text) {
  const int fd = openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = os::WriteAll(fd, text);
  return close(fd) == 0 && written;
}

// A link `name` ("a" or "folder/a") in the root folder `root` to `target`, or a copy of it.
bool Make(int root, const std::string& name, const std::string& target, bool copy) {
  const std::size_t slash = name.find('/');
  const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash);
  if (folder != "." && mkdirat(root, folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  const int fd = openat(root, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const char* last = name.c_str() + (slash == std::string::npos ? 0 : slash + 1);
  bool made = false;
  if (!copy) {
    made = symlinkat(target.c_str(), fd, last) == 0;
  } else {
    const int from = open(target.c_str(), O_RDONLY | O_CLOEXEC);
    const int to = openat(fd, last, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    made = from >= 0 && to >= 0 && os::CopyAll(from, to);
    if (to >= 0 && close(to) != 0) made = false;
    if (from >= 0) close(from);
  }
  close(fd);
  return made;
}

// A folder this process made, locked while it lives and removed when it ends normally.
class OwnFolder {
 public:
  // Beneath `base` (at `basePath`), which the library opened as it judged it.
  OwnFolder(int base, const std::string& basePath) : base_(base) {
    RemoveAbandoned(base);
    constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int tries = 0; tries < 100 && fd_ < 0; ++tries) {
      unsigned char random[kUnique];
      if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return;
      std::string name = NamePrefix();
      for (const unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
      if (mkdirat(base, name.c_str(), 0700) != 0) {
        if (errno == EEXIST) continue;
        return;
      }
      const int fd = openat(base, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      int err = fd < 0 ? errno : 0;
      struct stat st {};
      if (fd >= 0 && fstat(fd, &st) == 0 && OnlyMine(st) && flock(fd, LOCK_EX) == 0) {
        // What the folder above gives its new folders (a default ACL) is not this one's.
        fremovexattr(fd, "system.posix_acl_default");
        fremovexattr(fd, "system.posix_acl_access");
        const int mark = openat(fd, kOwnLockMark, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (mark >= 0) {
          close(mark);
          fd_ = fd;
          name_ = name;
          path_ = basePath + "/" + name;
          creator_ = getpid();
          return;
        }
        err = errno;
      }
      if (fd >= 0) close(fd);
      // Another process's clean-up took the folder away before it was locked: another name.
      if (err == ENOENT) continue;
      unlinkat(base, name.c_str(), AT_REMOVEDIR);
      return;
    }
  }
  ~OwnFolder() { Remove(); }
  // A child of a fork keeps its parent's folder as it is.
  void Remove() noexcept {
    if (fd_ < 0 || getpid() != creator_) return;
    RemoveFolder(base_, name_.c_str(), fd_, kDepth);
    close(fd_);
    fd_ = -1;
  }
  OwnFolder(const OwnFolder&) = delete;
  OwnFolder& operator=(const OwnFolder&) = delete;
  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }

 private:
  int base_;
  int fd_ = -1;
  pid_t creator_ = 0;
  std::string name_, path_;
};

OwnFolder* g_own = nullptr;
LockFolder g_folders;

// The root folder of the engine in `own`: its configuration and the links the setup names.
bool MakeRoot(int own, const wire::Setup& setup) {
  if (mkdirat(own, "root", 0700) != 0) return false;
  const int root = openat(own, "root", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (root < 0) return false;
  bool made = WriteFile(root, "firebird.conf", setup.firebirdConf) && WriteFile(root, "plugins.conf", setup.pluginsConf) &&
              WriteFile(root, "databases.conf", setup.databasesConf);
  for (const auto& [name, target] : setup.links)
    if (made) made = Make(root, name, target, false);
  for (const auto& [name, source] : setup.copies)
    if (made) made = Make(root, name, source, true);
  if (made && setup.file) made = symlinkat(setup.database.c_str(), root, wire::kDatabaseAlias) == 0;
  close(root);
  return made;
}

}  // namespace

const LockFolder& MakeEngineFolders(const wire::Setup& setup) {
  if (!g_folders.path.empty() || !g_folders.refusal.empty()) return g_folders;
  struct stat st {};
  if (fstat(wire::kBase, &st) != 0 || !S_ISDIR(st.st_mode)) {
    g_folders.refusal = "Процессу СУБД не передана папка для его файлов";
    return g_folders;
  }
  auto* own = new OwnFolder(wire::kBase, setup.base);  // removed by RemoveOwnLockFolder as the process ends
  if (own->Path().empty() || !MakeRoot(own->Fd(), setup)) {
    const int err = errno;
    delete own;
    g_folders.refusal = "Не удалось создать папку СУБД этого процесса в " + setup.base + ": " + os::ErrorText(err);
    return g_folders;
  }
  g_own = own;
  const std::string locks = setup.locks.empty() ? own->Path() : setup.locks;
  // The engine learns its folders from the environment; without them it would take the system's.
  setenv("FIREBIRD", (own->Path() + "/root").c_str(), 1);
  setenv("FIREBIRD_LOCK", locks.c_str(), 1);
  setenv("FIREBIRD_TMP", own->Path().c_str(), 1);
  g_folders = {locks, !setup.locks.empty(), "", own->Path() + "/root"};
  return g_folders;
}

const LockFolder& ProcessLockFolder() { return g_folders; }

void RemoveKilledFolders() noexcept {
  struct stat st {};
  if (fstat(wire::kBase, &st) == 0 && S_ISDIR(st.st_mode)) RemoveAbandoned(wire::kBase);
}

bool RemoveOwnLockFolder() noexcept {
  if (g_own == nullptr) return false;
  g_own->Remove();
  return !g_folders.shared;
}

}  // namespace rovlak::db::engine
