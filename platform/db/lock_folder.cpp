// The lock folder of this process's database engine (db.h, LockFolder).
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/db/db.h"

namespace rovlak::db {

namespace {

// Written into a folder of a process's own once the process holds the folder's lock: a folder
// without it may be one that another process is making this moment.
constexpr const char* kOwnMark = ".rovlak-own";
constexpr std::size_t kUnique = 6;  // mkdtemp's
constexpr std::time_t kMarkWithin = 10;  // seconds

std::string NamePrefix() { return "firebird-" + std::to_string(geteuid()) + "-"; }

bool OnlyMine(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// The engine makes only files there; the folder is 0700 and this user's, so nobody else put
// anything in it, and no entry is followed.
void RemoveFolder(int parent, const char* name, int fd) {
  if (DIR* dir = fdopendir(dup(fd))) {
    while (const dirent* e = readdir(dir)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      if (unlinkat(fd, e->d_name, 0) != 0 && errno == EISDIR) unlinkat(fd, e->d_name, AT_REMOVEDIR);
    }
    closedir(dir);
  }
  unlinkat(parent, name, AT_REMOVEDIR);
}

// The folders of this user's processes that ended without removing theirs (killed): a live owner
// holds its folder's lock, which ends with the owner and every child that shares it.
void RemoveAbandoned(const std::string& base) {
  const int parent = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return;
  if (DIR* dir = fdopendir(dup(parent))) {
    const std::string prefix = NamePrefix();
    while (const dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name.size() != prefix.size() + kUnique || name.compare(0, prefix.size(), prefix) != 0) continue;
      const int fd = openat(parent, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) continue;
      struct stat st {};
      // A folder still without its mark is older than any maker that lives takes to mark it.
      if (fstat(fd, &st) == 0 && OnlyMine(st) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
          (faccessat(fd, kOwnMark, F_OK, AT_SYMLINK_NOFOLLOW) == 0 || st.st_ctime + kMarkWithin < std::time(nullptr)))
        RemoveFolder(parent, e->d_name, fd);
      close(fd);
    }
    closedir(dir);
  }
  close(parent);
}

// A folder this process made, locked while it lives and removed when it ends normally.
class OwnFolder {
 public:
  explicit OwnFolder(const std::string& base) {
    RemoveAbandoned(base);
    std::string path = base + "/" + NamePrefix() + std::string(kUnique, 'X');
    if (mkdtemp(path.data()) == nullptr) return;
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && fstat(fd, &st) == 0 && OnlyMine(st) && flock(fd, LOCK_EX) == 0) {
      const int mark = openat(fd, kOwnMark, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (mark >= 0) {
        close(mark);
        fd_ = fd;
        path_ = path;
        base_ = base;
        creator_ = getpid();
        return;
      }
    }
    if (fd >= 0) close(fd);
    rmdir(path.c_str());
  }
  // A child of a fork keeps its parent's folder as it is.
  ~OwnFolder() {
    if (fd_ < 0 || getpid() != creator_) return;
    const int parent = open(base_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent >= 0) {
      RemoveFolder(parent, path_.substr(base_.size() + 1).c_str(), fd_);
      close(parent);
    }
    close(fd_);
  }
  OwnFolder(const OwnFolder&) = delete;
  OwnFolder& operator=(const OwnFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  int fd_ = -1;
  pid_t creator_ = 0;
  std::string path_, base_;
};

// The user's runtime folder, when it is the user's alone (a variable inherited through su names
// another user's), else /tmp, where a folder made fresh is this user's and no other user's to rename.
std::string Base() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  if (runtime != nullptr && runtime[0] == '/' && lstat(runtime, &st) == 0 && OnlyMine(st)) return runtime;
  return "/tmp";
}

// A folder some process made for itself: a program started by such a process finds it in
// FIREBIRD_LOCK, which no user chose.
bool SomeProcessesOwn(const char* folder) {
  const std::string mark = std::string(folder) + "/" + kOwnMark;
  struct stat st {};
  return lstat(mark.c_str(), &st) == 0;
}

}  // namespace

const LockFolder& ProcessLockFolder() {
  static const LockFolder chosen = [] {
    const char* named = std::getenv("FIREBIRD_LOCK");
    if (named != nullptr && *named != '\0' && !SomeProcessesOwn(named)) return LockFolder{named, true};
    static const OwnFolder own(Base());
    // The engine learns its folder from the environment; without one it would take /tmp/firebird.
    if (own.Path().empty()) unsetenv("FIREBIRD_LOCK");
    else setenv("FIREBIRD_LOCK", own.Path().c_str(), 1);
    return LockFolder{own.Path(), false};
  }();
  return chosen;
}

}  // namespace rovlak::db
