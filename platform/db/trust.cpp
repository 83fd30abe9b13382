#include "platform/db/trust.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>

#include "platform/os/os.h"

namespace rovlak::db {

namespace {

// The system's Firebird folder, as the build found it: the engine takes its plug-ins, its character
// sets' configuration and its libraries from there whatever FIREBIRD says.
constexpr const char* kSystemRoot = ROVLAK_FIREBIRD_ROOT;
constexpr const char* kCodeFolders[] = {"plugins", "intl", "lib", "UDF"};
// What the engine reads from its configuration folder that says what it loads.
constexpr const char* kConfigurationFiles[] = {"firebird.conf", "plugins.conf", "databases.conf"};
constexpr int kMaxLinks = 8;
// The folders that the system's layout gives to whoever made the root file system, who owns "/" and
// may replace them anyway: an unmapped owner there cannot be anyone else.
constexpr const char* kSystemFolders[] = {"/tmp", "/var", "/var/tmp", "/run", "/home",
                                         "/usr", "/opt", "/srv", "/mnt", "/media"};

// How this process's user namespace shows owners. One it cannot map reads as the overflow id, which
// may stand for anyone: root, the user himself or another user. Outside a namespace (one range maps
// every id) that id is the user's it names.
struct Ids {
  unsigned long overflowUid = Number("/proc/sys/kernel/overflowuid", 65534);
  unsigned long overflowGid = Number("/proc/sys/kernel/overflowgid", 65534);
  bool allUsers = MapsAll("/proc/self/uid_map"), allGroups = MapsAll("/proc/self/gid_map");

  bool Unmapped(uid_t uid) const { return !allUsers && uid == overflowUid; }
  bool UnmappedGroup(gid_t gid) const { return !allGroups && gid == overflowGid; }

  static unsigned long Number(const char* file, unsigned long fallback) {
    std::ifstream in(file);
    unsigned long n = 0;
    return in >> n ? n : fallback;
  }
  static bool MapsAll(const char* file) {
    std::ifstream in(file);
    unsigned long inside = 0, outside = 0, count = 0;
    while (in >> inside >> outside >> count)
      if (count == 4294967295UL) return true;
    return false;
  }
};

// Every folder from "/" down to `path` and `path` itself.
void EachPrefix(const std::string& path, const std::function<void(const std::string&)>& take) {
  take("/");
  for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
    if (at > 1 && path[at - 1] != '/') take(path.substr(0, at));
  if (path.size() > 1 && path.back() != '/') take(path);
}

// Whose files a walk meets: the system's or the installation's own, where an unmapped owner is
// theirs, or what the environment names, where an unmapped owner may be anyone.
enum class Whose { Own, Named };

// Those who may change what the engine's process runs without being refused.
struct Circle {
  Ids ids;
  uid_t self = ::geteuid();
  std::set<uid_t> owners;
  std::set<gid_t> groups;
  // The folders on the installation's and the system's paths, and the system's own: an unmapped
  // owner there is theirs.
  std::set<std::string> own;

  // Whoever may replace what `st` describes may replace the library: trusted from now on.
  void Add(const struct stat& st) {
    if (!ids.Unmapped(st.st_uid)) owners.insert(st.st_uid);
    const bool sticky = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
    if ((st.st_mode & S_IWGRP) != 0 && !sticky && !ids.UnmappedGroup(st.st_gid)) groups.insert(st.st_gid);
  }
  bool Owner(uid_t uid, const std::string& path, Whose whose) const {
    if (ids.Unmapped(uid)) return whose == Whose::Own || own.count(path) != 0;
    return uid == 0 || uid == self || owners.count(uid) != 0;
  }
  bool Group(gid_t gid, const std::string& path, Whose whose) const {
    if (ids.UnmappedGroup(gid)) return whose == Whose::Own || own.count(path) != 0;
    return groups.count(gid) != 0;
  }
};

Circle Around(const std::string& libraryFolder, const std::string& helperFolder) {
  Circle circle;
  EachPrefix(helperFolder, [&circle](const std::string& path) { circle.own.insert(path); });
  EachPrefix(libraryFolder, [&circle](const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) circle.Add(st);
    circle.own.insert(path);
  });
  struct stat st {};
  if (::lstat((libraryFolder + "/libRovlak.so").c_str(), &st) == 0 && S_ISREG(st.st_mode)) circle.Add(st);
  EachPrefix(kSystemRoot, [&circle](const std::string& path) { circle.own.insert(path); });
  circle.own.insert(std::begin(kSystemFolders), std::end(kSystemFolders));
  return circle;
}

// What is wrong, in the user's words: `where` is empty when it is the path itself.
struct Flaw {
  std::string where, why;
};

std::string Kind(const struct stat& st) {
  return S_ISDIR(st.st_mode) ? "папка " : S_ISLNK(st.st_mode) ? "ссылка " : "файл ";
}

// Walks paths and what they hold for one rule of the circle's.
class Walker {
 public:
  Walker(const Circle& circle, Whose whose) : circle_(circle), whose_(whose) {}
  const Flaw& flaw() const { return flaw_; }
  void Refuse(Flaw flaw) { flaw_ = std::move(flaw); }

  // Opens `path` (O_PATH) from "/" one component at a time, each checked. A link on the way is
  // refused, or with `follow` leads on where it points, as the path would be resolved. -1 where a
  // component does not fit or is missing (`missing` set: whoever may write the folder that would hold
  // it is trusted, so nobody else can put it there).
  int Reach(const std::string& path, bool follow, int links, bool* missing = nullptr) {
    if (path.empty() || path[0] != '/') return Fail({"", "указана не полным путем"});
    int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::string walked = "/";
    for (std::size_t at = 0;;) {
      at = path.find_first_not_of('/', at);
      const bool last = at == std::string::npos;
      struct stat st {};
      if (fd < 0 || ::fstat(fd, &st) != 0) {
        const int err = errno;
        if (fd >= 0) ::close(fd);
        return Fail({On(walked, last), "недоступна: " + os::ErrorText(err)});
      }
      if (const char* why = Why(st, walked, !last)) {
        ::close(fd);
        return Fail({On(walked, last), why});
      }
      if (last) return fd;
      const std::size_t end = path.find('/', at);
      const std::string name = path.substr(at, end - at);
      at = end;
      const std::string next = walked + (walked.size() > 1 ? "/" : "") + name;
      const bool nextLast = path.find_first_not_of('/', at) == std::string::npos;
      const int nextFd = ::openat(fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
      struct stat nextSt {};
      if (nextFd < 0 || ::fstat(nextFd, &nextSt) != 0) {
        const int err = errno;
        ::close(fd);
        if (nextFd >= 0) ::close(nextFd);
        // Missing from a folder that nobody beyond the circle may write, it stays so.
        if (err == ENOENT && missing != nullptr) {
          if (const char* why = Why(st, walked, false))
            return Fail({"папка " + walked + ", в которой нет " + name + ",", why});
          *missing = true;
        }
        return Fail({On(next, nextLast), err == ENOENT ? "не найдена" : "недоступна: " + os::ErrorText(err)});
      }
      ::close(fd);
      if (S_ISLNK(nextSt.st_mode)) {
        const std::string target = follow && links < kMaxLinks ? LinkTarget(nextFd, "", walked) : "";
        const char* why = target.empty() ? nullptr : Why(nextSt, next, false);
        ::close(nextFd);
        if (target.empty()) return Fail({On(next, nextLast), "является символьной ссылкой"});
        if (why != nullptr) return Fail({"ссылка " + next, why});
        return Reach(target + (at == std::string::npos ? "" : path.substr(at)), follow, links + 1, missing);
      }
      if (!nextLast && !S_ISDIR(nextSt.st_mode)) {
        ::close(nextFd);
        return Fail({On(next, false), "не является папкой"});
      }
      fd = nextFd;
      walked = next;
    }
  }

  // An entry of a folder already checked, `shown` by its path: it must fit, and a folder `deep` with
  // all it holds. A link leads where its owner chose, which is walked from "/" as well (a missing
  // target loads nothing).
  bool Entry(int parent, const std::string& name, const std::string& shown, bool deep, int links,
             const std::string& label = "") {
    struct stat st {};
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      return errno == ENOENT || Fail({Shown(label, "", shown), "недоступен: " + os::ErrorText(errno)}) >= 0;
    if (const char* why = Why(st, shown, false)) return Fail({Shown(label, Kind(st), shown), why}) >= 0;
    if (S_ISLNK(st.st_mode)) {
      const std::string target = links < kMaxLinks ? LinkTarget(parent, name, os::ExtractFileDir(shown)) : "";
      if (target.empty()) return Fail({"ссылка " + shown, "ведет по кругу или никуда"}) >= 0;
      bool missing = false;
      const int fd = Reach(target, true, links + 1, &missing);
      if (fd < 0) {
        if (missing) return true;
        flaw_.where = "путь по ссылке " + shown + ": " + (flaw_.where.empty() ? target : flaw_.where);
        return false;
      }
      struct stat at {};
      const bool fits = !deep || ::fstat(fd, &at) != 0 || !S_ISDIR(at.st_mode) || Contents(fd, shown, links + 1);
      ::close(fd);
      return fits;
    }
    if (!deep || !S_ISDIR(st.st_mode)) return true;
    const int fd = ::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Fail({Shown(label, "папка ", shown), "недоступна: " + os::ErrorText(errno)}) >= 0;
    const bool fits = Contents(fd, shown, links);
    ::close(fd);
    return fits;
  }

 private:
  static std::string On(const std::string& path, bool last) { return last ? "" : "папка " + path + " на пути к ней"; }
  static std::string Shown(const std::string& label, const std::string& kind, const std::string& shown) {
    return label.empty() ? kind + shown : label;
  }

  int Fail(Flaw flaw) {
    flaw_ = std::move(flaw);
    return -1;
  }

  // Why `st`, met at `path`, lets someone beyond the circle change what it is; null when nobody.
  // `holder`: a folder on the way, which may be sticky (nobody else can then move what it holds).
  const char* Why(const struct stat& st, const std::string& path, bool holder) const {
    if (!circle_.Owner(st.st_uid, path, whose_))
      return circle_.ids.Unmapped(st.st_uid)
                 ? "принадлежит пользователю, которого не видно в этом пространстве имен пользователей (контейнере): "
                   "это может быть любой другой пользователь"
                 : "принадлежит другому пользователю";
    if (S_ISLNK(st.st_mode) || (holder && (st.st_mode & S_ISVTX) != 0)) return nullptr;
    if ((st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && !circle_.Group(st.st_gid, path, whose_)))
      return S_ISDIR(st.st_mode) ? "открыта для записи не только владельцу" : "открыт для записи не только владельцу";
    return nullptr;
  }

  // Where the link `name` in `parent` (at `folder`) leads, absolute; empty where it cannot be read.
  static std::string LinkTarget(int parent, const std::string& name, const std::string& folder) {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlinkat(parent, name.c_str(), buffer, sizeof buffer);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof buffer)) return "";
    const std::string target(buffer, static_cast<std::size_t>(n));
    return target[0] == '/' ? target : folder + "/" + target;
  }

  bool Contents(int folder, const std::string& shown, int links) {
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (dir == nullptr) {
      if (fd >= 0) ::close(fd);
      return Fail({"папка " + shown, "недоступна: " + os::ErrorText(errno)}) >= 0;
    }
    bool fits = true;
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      if (!(fits = Entry(::dirfd(dir), name, shown + "/" + name, true, links))) break;
    }
    ::closedir(dir);
    return fits;
  }

  const Circle& circle_;
  const Whose whose_;
  Flaw flaw_;
};

// One line: what is refused, what is wrong with it, the rule, and what to do.
std::string Refusal(const std::string& subject, const Flaw& flaw, const std::string& todo) {
  return subject + (flaw.where.empty() ? " " + flaw.why : " не годится: " + flaw.where + " " + flaw.why) +
         ": процесс СУБД запускается, только если его программу, настройки и папки, из которых СУБД загружает код, "
         "папки из переменных FIREBIRD и FIREBIRD_LOCK и все папки на пути к ним может изменить только этот "
         "пользователь, root или тот, кто может заменить саму программу (владелец ее папки и группа, которой эта "
         "папка открыта для записи); папка с битом sticky, как /tmp, может быть только выше такой папки, сама она не "
         "годится; символьные ссылки в путях из переменных не допускаются. " +
         todo + ".";
}

const char* const kFixInstall = "Установите программу в такую папку или исправьте владельца и права (chown, chmod go-w)";

// The engine's configuration folder `folder`: the folder, what it reads there and the folders it
// loads code from, whole.
bool ConfigurationFits(Walker& walker, const std::string& folder) {
  const int fd = walker.Reach(folder, false, 0);
  if (fd < 0) return false;
  struct stat st {};
  bool fits = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  if (!fits) walker.Refuse({"", "не является папкой"});
  for (const char* file : kConfigurationFiles)
    if (fits) fits = walker.Entry(fd, file, folder + "/" + file, false, 0);
  for (const char* code : kCodeFolders) {
    const std::string shown = folder + "/" + code;
    if (fits) fits = walker.Entry(fd, code, shown, true, 0, "папка " + shown + ", из которой СУБД загружает код,");
  }
  ::close(fd);
  return fits;
}

}  // namespace

std::string SharedLockFolder() {
  const char* named = std::getenv("FIREBIRD_LOCK");
  if (named == nullptr || *named == '\0') return "";
  struct stat st {};
  if (::lstat((std::string(named) + "/" + kOwnLockMark).c_str(), &st) == 0) return "";
  return named;
}

std::string ConfigurationFolder(const std::string& own) {
  const char* named = std::getenv("FIREBIRD");
  if (named != nullptr && *named != '\0') return named;
  struct stat st {};
  if (!own.empty() && ::stat((own + "/firebird.conf").c_str(), &st) == 0 && S_ISREG(st.st_mode)) return own;
  return "";
}

std::string InstallRefusal(const std::string& program) {
  // The program may be a link to the installation's (the tests' is): the engine's process takes its
  // configuration beside the program the link leads to.
  const std::string resolved = os::ResolvedPath(program);
  const std::string folder = os::ExtractFileDir(resolved.empty() ? program : resolved);
  const Circle circle = Around(os::ExtractFileDir(program), folder);
  Walker own(circle, Whose::Own);
  bool missing = false;
  if (const int fd = own.Reach(program, true, 0, &missing); fd >= 0) ::close(fd);
  else if (!missing) return Refusal("Программа " + program, own.flaw(), kFixInstall);

  const char* named = std::getenv("FIREBIRD");
  const bool given = named != nullptr && *named != '\0';
  const std::string configuration = ConfigurationFolder(folder);
  if (given && configuration != folder) {
    Walker walker(circle, Whose::Named);
    if (!ConfigurationFits(walker, configuration))
      return Refusal("Папка " + configuration + " из переменной FIREBIRD", walker.flaw(),
                     "Уберите переменную FIREBIRD или укажите в ней такую папку");
  } else if (!configuration.empty() && !ConfigurationFits(own, configuration)) {
    return Refusal(given ? "Папка " + configuration + " из переменной FIREBIRD" : "Папка программы " + configuration,
                   own.flaw(), kFixInstall);
  }
  struct stat st {};
  if (configuration != kSystemRoot && ::lstat(kSystemRoot, &st) == 0) {
    // The system's own configuration counts only where the engine takes it.
    const int fd = own.Reach(kSystemRoot, false, 0);
    bool fits = fd >= 0;
    if (fits && configuration.empty())
      for (const char* file : kConfigurationFiles)
        if (fits) fits = own.Entry(fd, file, std::string(kSystemRoot) + "/" + file, false, 0);
    for (const char* code : kCodeFolders)
      if (fits) fits = own.Entry(fd, code, std::string(kSystemRoot) + "/" + code, true, 0);
    if (fd >= 0) ::close(fd);
    if (!fits)
      return Refusal("Папка СУБД " + std::string(kSystemRoot), own.flaw(),
                     "Администратор может исправить владельца и права (chown root, chmod go-w) или установить пакет "
                     "Firebird заново");
  }

  if (const std::string locks = SharedLockFolder(); !locks.empty()) {
    Walker walker(circle, Whose::Named);
    const int fd = walker.Reach(locks, false, 0);
    struct stat at {};
    if (fd >= 0 && ::fstat(fd, &at) == 0 && !S_ISDIR(at.st_mode)) {
      ::close(fd);
      return Refusal("Папка " + locks + " из переменной FIREBIRD_LOCK", {"", "не является папкой"},
                     "Уберите переменную FIREBIRD_LOCK или укажите в ней такую папку");
    }
    if (fd < 0)
      return Refusal("Папка " + locks + " из переменной FIREBIRD_LOCK", walker.flaw(),
                     "Уберите переменную FIREBIRD_LOCK или укажите в ней такую папку");
    ::close(fd);
  }
  return "";
}

}  // namespace rovlak::db
