// The folders of this process's database engine (engine.h): its lock folder and its configuration.
#include <dirent.h>
#include <ibase.h>
#include <sys/statvfs.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/engine.h"
#include "platform/os/os.h"

namespace rovlak::db::engine {

namespace {

// What is wrong with a folder the environment names, in the user's words: `where` is empty when it
// is the folder itself.
struct Flaw {
  std::string where, why;
};

// Only root and this user may change what the engine reads or writes there. A sticky folder (/tmp)
// may hold one: nobody else can move what it holds.
const char* Untrusted(const struct stat& st, bool mayBeSticky, bool file) {
  if (st.st_uid != 0 && st.st_uid != geteuid()) return "принадлежит другому пользователю";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !(mayBeSticky && (st.st_mode & S_ISVTX) != 0))
    return file ? "открыт для записи не только владельцу" : "открыта для записи не только владельцу";
  return nullptr;
}

std::string NotOpened(int parent, const std::string& name, int err) {
  struct stat st {};
  if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return "является символьной ссылкой";
    if (!S_ISDIR(st.st_mode)) return "не является папкой";
  }
  if (err == ENOENT) return "не найдена";
  if (err == EACCES) return "недоступна этому пользователю";
  return "недоступна: " + os::ErrorText(err);
}

// Opens `path` from "/" one component at a time, following no link, and trusts it only when every
// folder on the way is trusted. -1, with `flaw` said, where not.
int OpenTrusted(const std::string& path, Flaw& flaw) {
  if (path.empty() || path[0] != '/') {
    flaw.why = "указана не полным путем";
    return -1;
  }
  int fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  std::string walked = "/";
  for (std::size_t at = 0;;) {
    at = path.find_first_not_of('/', at);
    const bool last = at == std::string::npos;
    const std::string where = last ? "" : "папка " + walked + " на пути к ней";
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
      flaw = {where, "недоступна: " + os::ErrorText(errno)};
      if (fd >= 0) close(fd);
      return -1;
    }
    if (const char* why = Untrusted(st, !last, false)) {
      flaw = {where, why};
      close(fd);
      return -1;
    }
    if (last) return fd;
    const std::size_t end = path.find('/', at);
    const std::string name = path.substr(at, end - at);
    at = end;
    walked += (walked.size() > 1 ? "/" : "") + name;
    const int next = openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      const bool isLast = path.find_first_not_of('/', at) == std::string::npos;
      flaw = {isLast ? "" : "папка " + walked + " на пути к ней", NotOpened(fd, name, errno)};
      close(fd);
      return -1;
    }
    close(fd);
    fd = next;
  }
}

// A folder the engine loads code from, with every folder and file in it, is trusted as the folder
// that holds it; a link there is its owner's choice.
bool TrustedCode(int parent, const std::string& name, const std::string& shown, Flaw& flaw) {
  const std::string where = "папка " + shown + ", из которой СУБД загружает код,";
  const int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    flaw = {where, NotOpened(parent, name, errno)};
    if (fd >= 0) close(fd);
    return false;
  }
  if (const char* why = Untrusted(st, false, false)) {
    flaw = {where, why};
    close(fd);
    return false;
  }
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return false;
  }
  bool trusted = true;
  while (const dirent* e = readdir(dir)) {
    const std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) continue;
    if (S_ISDIR(st.st_mode)) trusted = TrustedCode(fd, entry, shown + "/" + entry, flaw);
    else if (const char* why = Untrusted(st, false, true)) {
      flaw = {"файл " + shown + "/" + entry, why};
      trusted = false;
    }
    if (!trusted) break;
  }
  closedir(dir);
  return trusted;
}

// `variable` null: the program's own folder.
std::string Refusal(const std::string& named, const char* variable, const Flaw& flaw) {
  std::string text = variable != nullptr ? "Папка " + named + " из переменной " + variable : "Папка программы " + named;
  text += flaw.where.empty() ? " " + flaw.why : " не годится: " + flaw.where + " " + flaw.why;
  text += ": программа работает только с папкой, путь к которой не проходит через символьные ссылки, а владелец ее "
          "и каждой папки на пути к ней (и папок plugins, intl, lib и UDF в ней с их файлами) этот пользователь или "
          "root и писать в них никто другой не может; только папка выше нее может быть открыта для записи всем с "
          "битом sticky, как /tmp, но сама такая папка не годится. ";
  text += variable != nullptr ? "Уберите переменную " + std::string(variable) + " или укажите в ней такую папку."
                              : "Установите программу в такую папку.";
  return text;
}

// Why the engine's configuration folder may not be used; empty when it may.
std::string g_configurationRefusal;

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

std::uint64_t Room(int folder) {
  struct statvfs fs {};
  if (fstatvfs(folder, &fs) != 0) return 0;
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

// A folder some process made for itself: a program started by such a process finds it in
// FIREBIRD_LOCK, which no user chose.
bool SomeProcessesOwn(const char* folder) {
  const std::string mark = std::string(folder) + "/" + kOwnMark;
  struct stat st {};
  return lstat(mark.c_str(), &st) == 0;
}

OwnFolder* g_own = nullptr;

LockFolder Choose() {
  const char* named = std::getenv("FIREBIRD_LOCK");
  if (named != nullptr && *named != '\0' && !SomeProcessesOwn(named)) {
    Flaw flaw;
    const int fd = OpenTrusted(named, flaw);
    if (fd < 0) return {"", true, Refusal(named, "FIREBIRD_LOCK", flaw)};
    const std::uint64_t room = Room(fd);
    close(fd);
    if (room < kLockRoom)
      return {"", true,
              "В папке блокировок СУБД " + std::string(named) + " (переменная FIREBIRD_LOCK) нет места для ее файлов: "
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

void RemoveOwnLockFolder() noexcept {
  if (g_own != nullptr) {
    g_own->Remove();
    return;
  }
  // In a shared folder the files the engines use together (their trace configuration's) are the
  // last one's to remove, and only the engine's own end counts them. An end stuck behind a stopped
  // neighbour's lock is cut short.
  if (!EngineStarted()) return;
  try {
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::seconds(2));
      ::_exit(0);
    }).detach();
  } catch (...) {
    return;
  }
  fb_shutdown(0, fb_shutrsn_exit_called);
}

void UseConfiguration(const std::string& own) {
  const char* named = std::getenv("FIREBIRD");
  const bool given = named != nullptr && *named != '\0';
  const std::string folder = given ? named : own;
  struct stat st {};
  if (folder.empty() || (!given && (stat((own + "/firebird.conf").c_str(), &st) != 0 || !S_ISREG(st.st_mode))))
    return;
  Flaw flaw;
  const int fd = OpenTrusted(folder, flaw);
  bool trusted = fd >= 0;
  for (const char* code : {"plugins", "intl", "lib", "UDF"})
    if (trusted && faccessat(fd, code, F_OK, AT_SYMLINK_NOFOLLOW) == 0)
      trusted = TrustedCode(fd, code, folder + "/" + code, flaw);
  if (fd >= 0) close(fd);
  if (!trusted) g_configurationRefusal = Refusal(folder, given ? "FIREBIRD" : nullptr, flaw);
  else if (!given) setenv("FIREBIRD", folder.c_str(), 1);
}

std::string FoldersRefusal() {
  const LockFolder& locks = ProcessLockFolder();
  return locks.path.empty() ? locks.refusal : g_configurationRefusal;
}

}  // namespace rovlak::db::engine
