// The lock folder of this process's database engine (lock_folder.h).
#include <dirent.h>
#include <sys/statvfs.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/db/lock_folder.h"
#include "platform/db/trust.h"
#include "platform/os/os.h"

namespace rovlak::db::engine {

namespace {

// kOwnLockMark is written into a folder of a process's own once the process holds the folder's
// lock: a folder without it may be one that another process is making this moment.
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
          (faccessat(fd, kOwnLockMark, F_OK, AT_SYMLINK_NOFOLLOW) == 0 || st.st_ctime + kMarkWithin < std::time(nullptr)))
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
      const int mark = openat(fd, kOwnLockMark, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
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
  ~OwnFolder() { Remove(); }
  // A child of a fork keeps its parent's folder as it is.
  void Remove() noexcept {
    if (fd_ < 0 || getpid() != creator_) return;
    const int parent = open(base_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent >= 0) {
      RemoveFolder(parent, path_.substr(base_.size() + 1).c_str(), fd_);
      close(parent);
    }
    close(fd_);
    fd_ = -1;
  }
  OwnFolder(const OwnFolder&) = delete;
  OwnFolder& operator=(const OwnFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  int fd_ = -1;
  pid_t creator_ = 0;
  std::string path_, base_;
};

// The engine maps its lock table (1 MiB), monitor and trace files there and grows them as it needs;
// where a file system cannot give it the pages it touches, it dies of SIGBUS. So a folder is taken
// only with room to spare.
constexpr std::uint64_t kLockRoom = std::uint64_t{8} << 20;

std::uint64_t Room(const std::string& folder) {
  struct statvfs fs {};
  if (statvfs(folder.c_str(), &fs) != 0) return 0;
  return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
}

std::string Megabytes(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " МБ"; }

// The user's runtime folder, when it is the user's alone (a variable inherited through su names
// another user's), else /tmp, else /var/tmp: the first with room for the engine's files.
std::vector<std::string> Bases() {
  std::vector<std::string> bases;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  if (runtime != nullptr && runtime[0] == '/' && lstat(runtime, &st) == 0 && OnlyMine(st)) bases.push_back(runtime);
  bases.push_back("/tmp");
  bases.push_back("/var/tmp");
  return bases;
}

OwnFolder* g_own = nullptr;

LockFolder Choose() {
  // The library decided the folder, and made sure that nobody beyond whom it trusts may change it
  // (trust.h), before it started this process: FIREBIRD_LOCK holds its decision, taken as it is.
  if (const char* decided = std::getenv("FIREBIRD_LOCK"); decided != nullptr && *decided != '\0') {
    const std::string named = decided;
    if (Room(named) < kLockRoom)
      return {"", true,
              "В папке блокировок СУБД " + named + " (переменная FIREBIRD_LOCK) нет места для ее файлов: "
              "нужно не меньше " + Megabytes(kLockRoom) + " свободного места. Освободите место в этой папке или "
              "уберите переменную FIREBIRD_LOCK"};
    return {named, true, ""};
  }
  std::string tried;
  for (const std::string& base : Bases()) {
    const std::uint64_t room = Room(base);
    if (room < kLockRoom) {
      tried += (tried.empty() ? "" : ", ") + base + " (свободно " + std::to_string(room >> 10) + " КБ)";
      continue;
    }
    auto* own = new OwnFolder(base);  // removed by RemoveOwnLockFolder as the process ends
    if (own->Path().empty()) {
      delete own;
      continue;
    }
    g_own = own;
    // The engine learns its folder from the environment; without one it would take /tmp/firebird.
    setenv("FIREBIRD_LOCK", own->Path().c_str(), 1);
    return {own->Path(), false, ""};
  }
  if (!tried.empty())
    return {"", false,
            "Для файлов блокировок СУБД нет места: нужно не меньше " + Megabytes(kLockRoom) + ", а в " + tried +
                " меньше. Освободите место в /tmp или укажите в переменной FIREBIRD_LOCK свою папку на диске, где "
                "оно есть"};
  return {"", false, "Не удалось создать папку блокировок СУБД этого процесса (в $XDG_RUNTIME_DIR, /tmp или /var/tmp)"};
}

}  // namespace

const LockFolder& ProcessLockFolder() {
  static const LockFolder chosen = Choose();
  return chosen;
}

bool RemoveOwnLockFolder() noexcept {
  if (g_own == nullptr) return false;
  g_own->Remove();
  return true;
}

}  // namespace rovlak::db::engine
