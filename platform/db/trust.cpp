#include "platform/db/trust.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <grp.h>
#include <pwd.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "platform/db/known_files.h"
#include "platform/os/os.h"

namespace rovlak::db {

namespace {

// The system's Firebird folder, as the build found it: the engine takes its plug-ins, its character
// sets' configuration and its libraries from there whatever FIREBIRD says.
constexpr const char* kSystemRoot = ROVLAK_FIREBIRD_ROOT;
constexpr const char* kCodeFolders[] = {"plugins", "intl", "lib", "UDF"};
constexpr int kMaxLinks = 8;
// How deep the configuration's files may include each other, and how large one may be.
constexpr int kMaxIncludes = 16;
constexpr off_t kMaxConfiguration = 1 << 20;
// The folders that the system's layout gives to whoever made the root file system, who owns "/" and
// may replace them anyway: an unmapped owner there cannot be anyone else.
constexpr const char* kSystemFolders[] = {"/tmp", "/var", "/var/tmp", "/run", "/home",
                                         "/usr", "/opt", "/srv", "/mnt", "/media"};
// Where the system gives its users folders of their own: what stands in them is no longer the
// system's by its place.
constexpr const char* kUsersPlaces[] = {"/home", "/var/home", "/run/user", "/media", "/run/media", "/mnt",
                                        "/tmp", "/var/tmp", "/dev/shm"};

// How this process's user namespace shows owners. One it cannot map reads as the overflow id, which
// may stand for anyone: root, the user himself or another user. Outside a namespace (one range maps
// every id) that id is the user's it names.
struct Ids {
  unsigned long overflowUid = Number("/proc/sys/kernel/overflowuid", 65534);
  unsigned long overflowGid = Number("/proc/sys/kernel/overflowgid", 65534);
  bool allUsers = MapsAll("/proc/self/uid_map"), allGroups = MapsAll("/proc/self/gid_map");
  bool rootMapped = MapsRoot("/proc/self/uid_map");
  bool known = std::ifstream("/proc/self/uid_map").good();

  // An ACL names an id the namespace cannot map as -1.
  bool Unmapped(uid_t uid) const { return !allUsers && (uid == overflowUid || uid == static_cast<uid_t>(-1)); }
  bool UnmappedGroup(gid_t gid) const {
    return !allGroups && (gid == overflowGid || gid == static_cast<gid_t>(-1));
  }
  // Where root reads as unmapped, an unmapped owner is root where only root could have put what
  // it owns (Walker::Holds).
  bool PlaceTells() const { return known && !allUsers && !rootMapped; }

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
  static bool MapsRoot(const char* file) {
    std::ifstream in(file);
    unsigned long inside = 0, outside = 0, count = 0;
    while (in >> inside >> outside >> count)
      if (outside == 0 && count > 0) return true;
    return false;
  }
};

// How this process's user namespace shows owners. A namespace's maps are written once: they are read
// again only when the process is in another namespace than at the last walk. The overflow ids, a
// setting of the system's, are read each time they count.
Ids CurrentIds() {
  static std::mutex mutex;
  static std::pair<dev_t, ino_t> lastNamespace{};
  static Ids* last = nullptr;
  struct stat ns {};
  if (::stat("/proc/thread-self/ns/user", &ns) != 0) return Ids{};
  const std::lock_guard lock(mutex);
  if (last == nullptr || lastNamespace != std::pair{ns.st_dev, ns.st_ino}) {
    if (last == nullptr) last = new Ids;  // never destroyed: a host's thread may walk while it exits
    else *last = Ids{};
    lastNamespace = {ns.st_dev, ns.st_ino};
    return *last;
  }
  Ids ids = *last;
  if (!ids.allUsers) ids.overflowUid = Ids::Number("/proc/sys/kernel/overflowuid", 65534);
  if (!ids.allGroups) ids.overflowGid = Ids::Number("/proc/sys/kernel/overflowgid", 65534);
  return ids;
}

// Who an ACL lets write besides the owner: the owning group (which the mode shows only as the ACL's
// mask) and the users and groups it names.
struct Acl {
  bool present = false;
  bool groupWrites = false;
  std::vector<uid_t> users;
  std::vector<gid_t> groups;
  int error = 0;  // why it could not be read
};

// The calling thread's own descriptors in /proc: the process's are gone once its main thread ended.
std::string ProcFd(int fd) { return "/proc/thread-self/fd/" + std::to_string(fd); }

// The access ACL of the file `st` describes: `name` in the folder `dir` (of `dir` itself when null),
// or `shown` where /proc is not mounted. Read again only once the file changed (known_files.h).
Acl AclOf(const struct stat& st, int dir, const char* name, const std::string& shown) {
  Acl acl;
  AclBytes known;
  if (!KnownAcl(st, known)) {
    struct timespec readFrom {};
    ::clock_gettime(CLOCK_REALTIME, &readFrom);
    std::vector<unsigned char> buffer(256);
    ssize_t n = -1;
    // Through the descriptor where /proc shows it, else by the path the walk has checked.
    for (const bool proc : {dir != AT_FDCWD, false}) {
      const std::string path = proc ? ProcFd(dir) + (name != nullptr ? "/" + std::string(name) : "") : shown;
      for (int tries = 0; tries < 4; ++tries) {
        n = name != nullptr || !proc ? ::lgetxattr(path.c_str(), "system.posix_acl_access", buffer.data(), buffer.size())
                                     : ::getxattr(path.c_str(), "system.posix_acl_access", buffer.data(), buffer.size());
        if (n >= 0 || errno != ERANGE) break;
        buffer.resize(buffer.size() * 8);
      }
      if (n >= 0 || !proc || (errno != ENOENT && errno != EACCES)) break;
    }
    if (n < 0 && errno != ENODATA && errno != ENOTSUP && errno != EOPNOTSUPP) {
      acl.error = errno;
      return acl;
    }
    if (n >= 0) known = {true, std::string(buffer.begin(), buffer.begin() + n)};
    KeepAcl(st, readFrom, known);
  }
  if (!known.present) return acl;
  const std::string& bytes = known.bytes;
  const auto n = static_cast<ssize_t>(bytes.size());
  // A version word, then entries of a tag, permissions (16 bits each) and an id (32 bits), little-endian.
  auto word = [&](std::size_t at, int size) {
    std::uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  if (n < 4 || (n - 4) % 8 != 0 || word(0, 4) != 2) {
    acl.error = EINVAL;
    return acl;
  }
  constexpr std::uint32_t kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10, kWrite = 2;
  std::uint32_t mask = 7;
  for (ssize_t at = 4; at < n; at += 8)
    if (word(at, 2) == kMask) mask = word(at + 2, 2);
  acl.present = true;
  for (ssize_t at = 4; at < n; at += 8) {
    const std::uint32_t tag = word(at, 2), writes = word(at + 2, 2) & mask & kWrite, id = word(at + 4, 4);
    if (writes == 0) continue;
    if (tag == kUser) acl.users.push_back(static_cast<uid_t>(id));
    else if (tag == kGroup) acl.groups.push_back(static_cast<gid_t>(id));
    else if (tag == kGroupObj) acl.groupWrites = true;
  }
  return acl;
}

bool GroupWrites(const struct stat& st, const Acl& acl) {
  return acl.present ? acl.groupWrites : (st.st_mode & S_IWGRP) != 0;
}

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
  Ids ids = CurrentIds();
  uid_t self = ::geteuid();
  std::set<uid_t> owners;
  std::set<gid_t> groups;
  // The folders on the installation's and the system's paths, and the system's own: an unmapped
  // owner there is theirs.
  std::set<std::string> own;
  // The library's folder from "/" on as it stood when the circle was drawn; cut short where a
  // component could not be looked at.
  struct Seen {
    std::string path;
    struct stat st;
    Acl acl;
  };
  std::vector<Seen> libraryPath;

  // Whoever may replace what `st` describes may replace the library: trusted from now on.
  void Add(const struct stat& st, const Acl& acl) {
    if (!ids.Unmapped(st.st_uid)) owners.insert(st.st_uid);
    const bool sticky = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
    if (sticky) return;
    if (GroupWrites(st, acl) && !ids.UnmappedGroup(st.st_gid)) groups.insert(st.st_gid);
    for (const uid_t uid : acl.users)
      if (!ids.Unmapped(uid)) owners.insert(uid);
    for (const gid_t gid : acl.groups)
      if (!ids.UnmappedGroup(gid)) groups.insert(gid);
  }
  // `placed`: where it stands, only the system could have put it (Walker::Holds).
  bool Owner(uid_t uid, const std::string& path, Whose whose, bool placed) const {
    if (ids.Unmapped(uid)) return whose == Whose::Own || own.count(path) != 0 || placed;
    return uid == 0 || uid == self || owners.count(uid) != 0 || Member(uid);
  }
  // A member of a group that may replace the library may replace it himself (a file of a group's
  // installation that one of them wrote last is his).
  bool Member(uid_t uid) const {
    if (groups.empty()) return false;
    if (const auto known = members.find(uid); known != members.end()) return known->second;
    bool member = false;
    std::vector<char> buffer(16384);
    passwd user {};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &user, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
      member = groups.count(user.pw_gid) != 0;
      const std::string name = user.pw_name;
      for (auto it = groups.begin(); !member && it != groups.end(); ++it) {
        std::vector<char> more(16384);
        group g {};
        group* in = nullptr;
        if (::getgrgid_r(*it, &g, more.data(), more.size(), &in) != 0 || in == nullptr) continue;
        for (char** m = g.gr_mem; !member && m != nullptr && *m != nullptr; ++m) member = name == *m;
      }
    }
    members.emplace(uid, member);
    return member;
  }
  mutable std::map<uid_t, bool> members;
  bool Group(gid_t gid, const std::string& path, Whose whose) const {
    if (ids.UnmappedGroup(gid)) return whose == Whose::Own || own.count(path) != 0;
    return groups.count(gid) != 0;
  }
};

Circle Around(const std::string& libraryFolder, const std::string& helperFolder) {
  Circle circle;
  EachPrefix(helperFolder, [&circle](const std::string& path) { circle.own.insert(path); });
  bool seen = true;
  EachPrefix(libraryFolder, [&circle, &seen](const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
      const Acl acl = S_ISLNK(st.st_mode) ? Acl{} : AclOf(st, AT_FDCWD, nullptr, path);
      circle.Add(st, acl);
      if (seen) circle.libraryPath.push_back({path, st, acl});
    } else {
      seen = false;
    }
    circle.own.insert(path);
  });
  struct stat st {};
  const std::string library = libraryFolder + "/libRovlak.so";
  if (::lstat(library.c_str(), &st) == 0 && S_ISREG(st.st_mode)) circle.Add(st, AclOf(st, AT_FDCWD, nullptr, library));
  EachPrefix(kSystemRoot, [&circle](const std::string& path) { circle.own.insert(path); });
  circle.own.insert(std::begin(kSystemFolders), std::end(kSystemFolders));
  return circle;
}

// What is wrong, for the line that refuses it and for what it advises.
enum class Problem { Owner, Unmapped, Writable, Acl, Link, Unreadable, Unparsed, Anywhere, Other };
struct Flaw {
  std::string where, why;  // `where` is empty when it is the path itself
  Problem problem = Problem::Other;
  std::string path;   // what is wrong, for the command that mends it
  bool mine = false;  // this user owns it
};

std::string Kind(const struct stat& st) {
  return S_ISDIR(st.st_mode) ? "папка " : S_ISLNK(st.st_mode) ? "ссылка " : "файл ";
}

// Walks paths and what they hold for one rule of the circle's.
class Walker {
 public:
  Walker(const Circle& circle, Whose whose) : circle_(circle), whose_(whose) {}
  const Flaw& flaw() const { return flaw_; }
  bool Refuse(Flaw flaw) {
    flaw_ = std::move(flaw);
    return false;
  }
  // Where the folder the last Reach opened stands: whether only the system could have put what it holds.
  bool ReachedHolds() const { return reachedHolds_; }

  // Opens `path` (O_PATH) from "/" one component at a time, each checked. A link on the way is
  // refused, or with `follow` leads on where it points, as the path would be resolved. -1 where a
  // component does not fit or is missing (`missing` set: whoever may write the folder that would hold
  // it is trusted, so nobody else can put it there).
  int Reach(const std::string& path, bool follow, int links, bool* missing = nullptr) {
    if (path.empty() || path[0] != '/') return Fail({"", "указана не полным путем", Problem::Other, path});
    int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::string walked = "/";
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      const int err = errno;
      if (fd >= 0) ::close(fd);
      return Fail({"", "недоступна: " + os::ErrorText(err), Problem::Unreadable, walked});
    }
    Acl acl = AclOf(st, fd, nullptr, walked);
    bool placed = circle_.ids.PlaceTells() && circle_.ids.Unmapped(st.st_uid);
    for (std::size_t at = 0;;) {
      at = path.find_first_not_of('/', at);
      const bool last = at == std::string::npos;
      if (std::optional<Flaw> wrong = Why(st, acl, walked, !last, placed)) {
        ::close(fd);
        wrong->where = On(walked, last);
        return Fail(std::move(*wrong));
      }
      if (last) {
        reachedHolds_ = Holds(st, acl, walked, placed);
        return fd;
      }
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
          if (std::optional<Flaw> wrong = Why(st, acl, walked, false, placed)) {
            wrong->where = "папка " + walked + ", в которой нет " + name + ",";
            return Fail(std::move(*wrong));
          }
          *missing = true;
        }
        return Fail({On(next, nextLast), err == ENOENT ? "не найдена" : "недоступна: " + os::ErrorText(err),
                     err == ENOENT ? Problem::Other : Problem::Unreadable, next});
      }
      const bool nextPlaced = Holds(st, acl, walked, placed);
      ::close(fd);
      if (S_ISLNK(nextSt.st_mode)) {
        const std::string target = follow && links < kMaxLinks ? LinkTarget(nextFd, "", walked) : "";
        std::optional<Flaw> wrong = target.empty() ? std::nullopt : Why(nextSt, {}, next, false, nextPlaced);
        ::close(nextFd);
        if (target.empty()) return Fail({On(next, nextLast), "является символьной ссылкой", Problem::Link, next});
        if (wrong) {
          wrong->where = "ссылка " + next;
          return Fail(std::move(*wrong));
        }
        return Reach(target + (at == std::string::npos ? "" : path.substr(at)), follow, links + 1, missing);
      }
      if (!nextLast && !S_ISDIR(nextSt.st_mode)) {
        ::close(nextFd);
        return Fail({On(next, false), "не является папкой", Problem::Other, next});
      }
      fd = nextFd;
      walked = next;
      st = nextSt;
      acl = AclOf(st, fd, nullptr, walked);
      placed = nextPlaced;
    }
  }

  // An entry of a folder already checked, `shown` by its path: it must fit, and a folder `deep` with
  // all it holds. A link leads where its owner chose, which is walked from "/" as well (a missing
  // target loads nothing). `placed`: the folder stands where only the system could have put it.
  bool Entry(int parent, const std::string& name, const std::string& shown, bool deep, int links,
             const std::string& label = "", bool placed = false) {
    struct stat st {};
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      return errno == ENOENT ||
             Fail({Shown(label, "", shown), "недоступен: " + os::ErrorText(errno), Problem::Unreadable, shown}) >= 0;
    const Acl acl = S_ISLNK(st.st_mode) ? Acl{} : AclOf(st, parent, name.c_str(), shown);
    if (std::optional<Flaw> wrong = Why(st, acl, shown, false, placed)) {
      wrong->where = Shown(label, Kind(st), shown);
      return Fail(std::move(*wrong)) >= 0;
    }
    if (S_ISLNK(st.st_mode)) {
      const std::string target = links < kMaxLinks ? LinkTarget(parent, name, os::ExtractFileDir(shown)) : "";
      if (target.empty()) return Fail({"ссылка " + shown, "ведет по кругу или никуда", Problem::Link, shown}) >= 0;
      bool missing = false;
      const int fd = Reach(target, true, links + 1, &missing);
      if (fd < 0) {
        if (missing) return true;
        flaw_.where = "путь по ссылке " + shown + ": " + (flaw_.where.empty() ? target : flaw_.where);
        return false;
      }
      struct stat at {};
      const bool fits = !deep || ::fstat(fd, &at) != 0 || !S_ISDIR(at.st_mode) || Contents(fd, shown, links + 1, reachedHolds_);
      ::close(fd);
      return fits;
    }
    if (!deep || !S_ISDIR(st.st_mode)) return true;
    const int fd = ::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
      return Fail({Shown(label, "папка ", shown), "недоступна: " + os::ErrorText(errno), Problem::Unreadable, shown}) >= 0;
    const bool fits = Contents(fd, shown, links, Holds(st, acl, shown, placed));
    ::close(fd);
    return fits;
  }

  // All that the folder the last Reach opened (`fd`) holds.
  bool Whole(int fd, const std::string& shown) { return Contents(fd, shown, 0, reachedHolds_); }

  // The path the circle saw of the library's folder, judged as Reach judges it from the same looks
  // (no second look to differ from the first); false, with nothing refused, where a link on it or a
  // component not seen leaves it to Reach.
  bool Along(const std::string& folder, bool& fits) {
    const std::vector<Circle::Seen>& seen = circle_.libraryPath;
    if (seen.empty() || seen.back().path != folder) return false;
    for (const Circle::Seen& s : seen)
      if (S_ISLNK(s.st.st_mode)) return false;
    bool placed = circle_.ids.PlaceTells() && circle_.ids.Unmapped(seen.front().st.st_uid);
    fits = true;
    for (std::size_t i = 0; i < seen.size() && fits; ++i) {
      const Circle::Seen& s = seen[i];
      const bool last = i + 1 == seen.size();
      if (std::optional<Flaw> wrong = Why(s.st, s.acl, s.path, !last, placed)) {
        wrong->where = On(s.path, last);
        fits = Fail(std::move(*wrong)) >= 0;
      } else if (!last && !S_ISDIR(s.st.st_mode)) {
        fits = Fail({On(seen[i + 1].path, false), "не является папкой", Problem::Other, s.path}) >= 0;
      }
      placed = Holds(s.st, s.acl, s.path, placed);
    }
    reachedHolds_ = placed;
    return true;
  }

  // `path`, below the folder `from` that was judged already (`placed` as for Entry), one component
  // at a time by its path: each must fit, a link leading where Entry lets it lead. What is missing
  // fits: nothing of it can be read. ReachedHolds() then tells of the last.
  bool Below(const std::string& from, const std::string& path, bool placed) {
    for (std::size_t at = from.size() + 1;;) {
      const std::size_t end = path.find('/', at);
      const std::string prefix = path.substr(0, end);
      const bool last = end == std::string::npos;
      struct stat st {};
      if (::lstat(prefix.c_str(), &st) != 0)
        return errno == ENOENT ||
               Fail({Shown("", "", prefix), "недоступен: " + os::ErrorText(errno), Problem::Unreadable, prefix}) >= 0;
      if (S_ISLNK(st.st_mode))
        return Entry(AT_FDCWD, prefix, prefix, false, 0, "", placed) && (last || Below(prefix, path, reachedHolds_));
      const Acl acl = AclOf(st, AT_FDCWD, prefix.c_str(), prefix);
      if (std::optional<Flaw> wrong = Why(st, acl, prefix, !last, placed)) {
        wrong->where = Kind(st) + prefix;
        return Fail(std::move(*wrong)) >= 0;
      }
      placed = Holds(st, acl, prefix, placed);
      if (last) {
        reachedHolds_ = placed;
        return true;
      }
      if (!S_ISDIR(st.st_mode)) return Fail({On(prefix, false), "не является папкой", Problem::Other, prefix}) >= 0;
      at = end + 1;
    }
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

  // Whether what the folder `st` at `path` holds stands where only the system could have put it: in
  // a namespace where root reads as unmapped, a folder of an unmapped owner that nobody else may
  // write, below "/" through such folders alone, and outside the places the system gives its users.
  bool Holds(const struct stat& st, const Acl& acl, const std::string& path, bool placed) const {
    return placed && S_ISDIR(st.st_mode) && circle_.ids.Unmapped(st.st_uid) && (st.st_mode & (S_ISVTX | S_IWOTH)) == 0 &&
           !GroupWrites(st, acl) && acl.users.empty() && acl.groups.empty() &&
           std::find(std::begin(kUsersPlaces), std::end(kUsersPlaces), path) == std::end(kUsersPlaces);
  }

  // What lets someone beyond the circle change `st`, met at `path`; nothing when nobody may.
  // `holder`: a folder on the way, which may be sticky (nobody else can then move what it holds).
  std::optional<Flaw> Why(const struct stat& st, const Acl& acl, const std::string& path, bool holder,
                          bool placed) const {
    // A sticky folder such as /tmp is there to be shared: it is not to be closed, whoever owns it.
    const bool mine = st.st_uid == circle_.self && !circle_.ids.Unmapped(st.st_uid) &&
                      !(S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0);
    if (!circle_.Owner(st.st_uid, path, whose_, placed)) {
      if (circle_.ids.Unmapped(st.st_uid))
        return Flaw{"", "принадлежит пользователю, которого не видно в этом пространстве имен пользователей "
                        "(контейнере): это может быть любой другой пользователь",
                    Problem::Unmapped, path, false};
      return Flaw{"", "принадлежит другому пользователю", Problem::Owner, path, false};
    }
    if (S_ISLNK(st.st_mode) || (holder && (st.st_mode & S_ISVTX) != 0)) return std::nullopt;
    const bool folder = S_ISDIR(st.st_mode);
    if (acl.error != 0)
      return Flaw{"", "не дает прочитать свой список доступа (ACL): " + os::ErrorText(acl.error), Problem::Unreadable,
                  path, mine};
    if ((st.st_mode & S_IWOTH) != 0 || (GroupWrites(st, acl) && !circle_.Group(st.st_gid, path, whose_)))
      return Flaw{"", folder ? "открыта для записи не только владельцу" : "открыт для записи не только владельцу",
                  Problem::Writable, path, mine};
    for (const uid_t uid : acl.users)
      if (!circle_.Owner(uid, path, whose_, false))
        return Flaw{"", std::string(folder ? "открыта" : "открыт") + " для записи пользователю " + std::to_string(uid) +
                            " по списку доступа (ACL)",
                    Problem::Acl, path, mine};
    for (const gid_t gid : acl.groups)
      if (!circle_.Group(gid, path, whose_))
        return Flaw{"", std::string(folder ? "открыта" : "открыт") + " для записи группе " + std::to_string(gid) +
                            " по списку доступа (ACL)",
                    Problem::Acl, path, mine};
    return std::nullopt;
  }

  // Where the link `name` in `parent` (at `folder`) leads, absolute; empty where it cannot be read.
  static std::string LinkTarget(int parent, const std::string& name, const std::string& folder) {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlinkat(parent, name.c_str(), buffer, sizeof buffer);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof buffer)) return "";
    const std::string target(buffer, static_cast<std::size_t>(n));
    return target[0] == '/' ? target : folder + "/" + target;
  }

  bool Contents(int folder, const std::string& shown, int links, bool placed) {
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (dir == nullptr) {
      const int err = errno;
      if (fd >= 0) ::close(fd);
      return Fail({"папка " + shown, "недоступна: " + os::ErrorText(err), Problem::Unreadable, shown}) >= 0;
    }
    bool fits = true;
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      if (!(fits = Entry(::dirfd(dir), name, shown + "/" + name, true, links, "", placed))) break;
    }
    ::closedir(dir);
    return fits;
  }

  const Circle& circle_;
  const Whose whose_;
  Flaw flaw_;
  bool reachedHolds_ = false;
};

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string Trim(const std::string& s) {
  const std::size_t from = s.find_first_not_of(" \t\r");
  if (from == std::string::npos) return "";
  return s.substr(from, s.find_last_not_of(" \t\r") - from + 1);
}

std::string Unquoted(const std::string& s) {
  return s.size() >= 2 && s.front() == '"' && s.back() == '"' ? s.substr(1, s.size() - 2) : s;
}

std::string Joined(const std::string& folder, const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  return folder + (folder.empty() || folder.back() != '/' ? "/" : "") + path;
}

// The engine's configuration as the engine reads it: its files with what they include, and every path
// their values name that decides what code it loads. The paths are walked by the walker of the folder
// whose files name them.
class ConfigurationWalk {
 public:
  // `configuration`: the folder FIREBIRD names or the application folder; empty where the engine
  // takes the system's own.
  ConfigurationWalk(Walker& walker, std::string configuration)
      : walker_(walker), configuration_(std::move(configuration)) {
    roots_.push_back(configuration_.empty() ? std::string(kSystemRoot) : configuration_);
  }

  // The configuration folder `folder`: the files the engine reads there, the folders it loads code
  // from, whole, and the character sets' configuration.
  bool Folder(const std::string& folder, bool files) {
    const int fd = walker_.Reach(folder, false, 0);
    if (fd < 0) return false;
    struct stat st {};
    const bool placed = walker_.ReachedHolds();
    bool fits = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    if (!fits) walker_.Refuse({"", "не является папкой", Problem::Other, folder});
    if (fits && files) {
      ::close(fd);
      fits = Files(folder);
      if (!fits) return false;
      return Folder(folder, false);
    }
    for (const char* code : kCodeFolders) {
      const std::string shown = folder + "/" + code;
      if (fits) fits = walker_.Entry(fd, code, shown, true, 0, "папка " + shown + ", из которой СУБД загружает код,", placed);
    }
    ::close(fd);
    return fits && File(folder + "/intl/fbintl.conf", Syntax::Intl, "");
  }

  // The engine's own files of `folder`, with all they include and name.
  bool Files(const std::string& folder) {
    return File(folder + "/firebird.conf", Syntax::Engine, "") && File(folder + "/plugins.conf", Syntax::Engine, "") &&
           File(folder + "/databases.conf", Syntax::Engine, "");
  }

 private:
  // A plug-in's own configuration: every value that names a path may name its code.
  enum class Syntax { Engine, Intl, Plugin };

  // A configuration file: walked, read and parsed. `from` says where it was named; empty for one the
  // engine reads by its place.
  bool File(const std::string& path, Syntax syntax, const std::string& from) {
    const std::string label = "файл " + path + from;
    if (depth_ > kMaxIncludes) return Unparsed(label, "включает файлы слишком глубоко (по кругу?)");
    bool missing = false;
    const int fd = walker_.Reach(path, true, 0, &missing);
    if (fd < 0) return missing || Labelled(label);
    struct stat st {};
    std::string text;
    bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxConfiguration;
    if (read) {
      // Through the descriptor the walk opened: what it walked is what is read.
      int in = ::open(ProcFd(fd).c_str(), O_RDONLY | O_CLOEXEC);
      if (in < 0 && errno == ENOENT) in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      read = in >= 0;
      for (char buffer[4096]; in >= 0;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          read = n == 0;
          break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
      }
      if (in >= 0) ::close(in);
    }
    ::close(fd);
    if (!read)
      return walker_.Refuse({label, S_ISREG(st.st_mode) || st.st_mode == 0 ? "не читается" : "не является файлом",
                             Problem::Unreadable, path});
    ++depth_;
    const bool fits = Parse(text, path, syntax, label);
    --depth_;
    return fits;
  }

  bool Labelled(const std::string& label) {
    Flaw flaw = walker_.flaw();
    flaw.where = label + (flaw.where.empty() ? "" : ": " + flaw.where);
    return walker_.Refuse(std::move(flaw));
  }
  bool Unparsed(const std::string& label, const std::string& why) {
    return walker_.Refuse({label, why, Problem::Unparsed, ""});
  }

  // The lines of the engine's configuration format: "key = value", "key value", a block opened by
  // "{" at the end of its line (or alone on the next) and closed by "}", "include FILE", "#" comments.
  bool Parse(const std::string& text, const std::string& path, Syntax syntax, const std::string& label) {
    std::vector<std::string> blocks;  // the keys of the blocks a line stands in, in lower case
    std::string lastKey;
    int number = 0;
    for (std::size_t from = 0; from <= text.size();) {
      std::size_t end = text.find('\n', from);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(from, end - from);
      from = end + 1;
      ++number;
      bool quoted = false;
      for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == '#' && !quoted) {
          line.resize(i);
          break;
        }
      }
      line = Trim(line);
      if (line.empty()) continue;
      const std::string at = label + ", строка " + std::to_string(number) + ",";
      if (line == "{" || line == "}") {
        if (line == "{" && lastKey.empty()) return Unparsed(at, "открывает блок без имени");
        if (line == "}" && blocks.empty()) return Unparsed(at, "закрывает блок, который не открыт");
        if (line == "{") blocks.push_back(lastKey);
        else blocks.pop_back();
        continue;
      }
      const bool opens = line.back() == '{';
      if (opens) line = Trim(line.substr(0, line.size() - 1));
      if (line.find_first_of("{}") != std::string::npos) return Unparsed(at, "не удалось разобрать");
      if (Lower(line.substr(0, 7)) == "include" && (line.size() == 7 || line[7] == ' ' || line[7] == '\t')) {
        if (opens) return Unparsed(at, "не удалось разобрать");
        if (!Include(Unquoted(Trim(line.substr(7))), path, syntax, at)) return false;
        continue;
      }
      const std::size_t eq = line.find('=');
      const std::size_t cut = eq != std::string::npos ? eq : line.find_first_of(" \t");
      const std::string written = Trim(line.substr(0, cut)), key = Lower(written);
      const std::string value = cut == std::string::npos ? "" : Unquoted(Trim(line.substr(cut + 1)));
      if (key.empty()) return Unparsed(at, "не удалось разобрать");
      const bool inConfig = std::find(blocks.begin(), blocks.end(), "config") != blocks.end();
      if (!Value(key, value, path, syntax == Syntax::Plugin || inConfig, at, " (" + written + " в " + path + ")"))
        return false;
      lastKey = key;
      if (opens) blocks.push_back(key);
    }
    if (!blocks.empty()) return Unparsed(label, "не закрывает блок " + blocks.back());
    return true;
  }

  // What a value names: `plugin`, a value of a plug-in's own configuration.
  bool Value(const std::string& key, const std::string& value, const std::string& file, bool plugin,
             const std::string& at, const std::string& from) {
    if (key == "module" || key == "filename") return Modules(value, false, file, from);
    if (key == "configfile") {
      std::vector<std::string> paths;
      if (!Expand(value, file, paths, at)) return false;
      for (const std::string& p : paths)
        if (!File(Joined(os::ExtractFileDir(file), p), Syntax::Plugin, from)) return false;
      return true;
    }
    if (key == "providers" || key == "authserver" || key == "authclient" || key == "usermanager" ||
        key.ends_with("plugin") || key.ends_with("plugins")) {
      // The engine looks a plug-in up in its plug-ins' folder by its name, also one with a path.
      for (std::size_t from2 = 0; from2 < value.size();) {
        const std::size_t end = std::min(value.find_first_of(" \t,;", from2), value.size());
        const std::string name = value.substr(from2, end - from2);
        from2 = end + 1;
        if (name.find('/') != std::string::npos && !Modules(name, true, file, from)) return false;
      }
      return true;
    }
    if (key == "udfaccess") return Udf(value, file, from, at);
    if (key == "rootdirectory") {
      std::vector<std::string> paths;
      if (!Expand(value, file, paths, at)) return false;
      for (const std::string& p : paths) {
        const std::string root = Joined("/", p);
        if (std::find(roots_.begin(), roots_.end(), root) != roots_.end()) continue;
        roots_.push_back(root);
        if (!Folder(root, true)) return Labelled("папка " + root + from);
      }
      return true;
    }
    if (plugin && (value.find('/') != std::string::npos || value.find("$(") != std::string::npos))
      return Paths(value, file, from, at);
    return true;
  }

  // What a macro of the engine's configuration may stand for (`file` is the file it is in); false
  // for one the walk does not know.
  bool Macro(const std::string& name, const std::string& file, std::vector<std::string>& out) const {
    const std::string system = kSystemRoot;
    if (name == "root") out = roots_;
    else if (name == "this") out = {os::ExtractFileDir(file)};
    else if (name == "dir_conf")
      out = configuration_.empty() ? std::vector<std::string>{system, os::ExtractFileDir(os::ResolvedPath(system + "/firebird.conf"))}
                                   : std::vector<std::string>{configuration_};
    else if (name == "install" || name == "dir_msg") out = {system};
    else if (name == "dir_plugins") out = {system + "/plugins"};
    else if (name == "dir_udf") out = {system + "/UDF"};
    else if (name == "dir_intl") out = {system + "/intl"};
    else return false;
    std::erase(out, std::string());
    return !out.empty();
  }

  // Every path `value` may stand for once its macros are put in.
  bool Expand(const std::string& value, const std::string& file, std::vector<std::string>& out, const std::string& at) {
    out = {""};
    for (std::size_t from = 0;;) {
      const std::size_t open = value.find("$(", from);
      const std::string plain = value.substr(from, open == std::string::npos ? std::string::npos : open - from);
      for (std::string& o : out) o += plain;
      if (open == std::string::npos) return true;
      const std::size_t close = value.find(')', open);
      std::vector<std::string> stands;
      if (close == std::string::npos || !Macro(Lower(value.substr(open + 2, close - open - 2)), file, stands))
        return Unparsed(at, "содержит подстановку, которую не удалось разобрать: " + value);
      std::vector<std::string> next;
      for (const std::string& o : out)
        for (const std::string& s : stands) next.push_back(o + s);
      out = std::move(next);
      from = close + 1;
    }
  }

  bool Include(const std::string& value, const std::string& file, Syntax syntax, const std::string& at) {
    std::vector<std::string> paths;
    if (!Expand(value, file, paths, at)) return false;
    const std::string from = " (include в " + file + ")";
    for (const std::string& p : paths) {
      const std::string path = Joined(os::ExtractFileDir(file), p);
      const std::string folder = os::ExtractFileDir(path), pattern = os::ExtractFileName(path);
      if (folder.find_first_of("*?[") != std::string::npos)
        return Unparsed(at, "включает файлы по шаблону, который не удалось разобрать: " + value);
      if (pattern.find_first_of("*?[") == std::string::npos) {
        if (!File(path, syntax, from)) return false;
        continue;
      }
      // Whoever may add a file to the folder chooses what is included: the folder must fit whole.
      bool missing = false;
      const int fd = walker_.Reach(folder, true, 0, &missing);
      if (fd < 0) {
        if (missing) continue;
        return Labelled("папка " + folder + from);
      }
      std::vector<std::string> names;
      const int listed = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(fd);
      DIR* dir = listed < 0 ? nullptr : ::fdopendir(listed);
      if (dir == nullptr) {
        if (listed >= 0) ::close(listed);
        return walker_.Refuse({"папка " + folder + from, "не читается", Problem::Unreadable, folder});
      }
      while (const dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0 &&
            ::fnmatch(pattern.c_str(), e->d_name, FNM_PERIOD) == 0)
          names.emplace_back(e->d_name);
      ::closedir(dir);
      std::sort(names.begin(), names.end());
      for (const std::string& name : names)
        if (!File(folder + "/" + name, syntax, from)) return false;
    }
    return true;
  }

  // A module the engine may load for `value`: a plug-in's name (in the plug-ins' folder, whatever it
  // holds) or a module's path (a relative one from "/", the engine's process's folder). The engine
  // tries the name as it is and as "lib" + name + ".so".
  bool Modules(const std::string& value, bool pluginName, const std::string& file, const std::string& from) {
    std::vector<std::string> paths;
    if (!Expand(value, file, paths, "файл " + file + from)) return false;
    for (const std::string& p : paths) {
      const std::string path = pluginName ? std::string(kSystemRoot) + "/plugins/" + p : Joined("/", p);
      const std::string folder = os::ExtractFileDir(path), name = os::ExtractFileName(path);
      const std::string label = "модуль " + path + from;
      bool missing = false;
      const int fd = walker_.Reach(folder, true, 0, &missing);
      if (fd < 0) {
        if (missing) continue;
        return Labelled("папка " + folder + " модуля " + path + from);
      }
      const bool placed = walker_.ReachedHolds();
      bool fits = true;
      for (const std::string& candidate : {name, name + ".so", "lib" + name, "lib" + name + ".so"})
        if (fits) fits = walker_.Entry(fd, candidate, folder + "/" + candidate, true, 0, label, placed);
      ::close(fd);
      if (!fits) return false;
    }
    return true;
  }

  // Paths a plug-in's configuration names: each, with all it holds (a relative one from the file's
  // folder and from "/").
  bool Paths(const std::string& value, const std::string& file, const std::string& from, const std::string& at) {
    std::vector<std::string> paths;
    if (!Expand(value, file, paths, at)) return false;
    for (const std::string& p : paths)
      for (const std::string& path : {Joined(os::ExtractFileDir(file), p), Joined("/", p)})
        if (!Tree(path, "путь " + path + from)) return false;
    return true;
  }

  bool Tree(const std::string& path, const std::string& label) {
    bool missing = false;
    const int fd = walker_.Reach(path, true, 0, &missing);
    if (fd < 0) return missing || Labelled(label);
    struct stat st {};
    const bool fits = ::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || walker_.Whole(fd, path) || Labelled(label);
    ::close(fd);
    return fits;
  }

  // "None", "Full" or "Restrict" with the folders, relative ones from the engine's root.
  bool Udf(const std::string& value, const std::string& file, const std::string& from, const std::string& at) {
    const std::string how = Lower(value.substr(0, value.find_first_of(" \t")));
    if (how == "none") return true;
    if (how == "full")
      return walker_.Refuse({"файл " + file, "разрешает СУБД загружать функции (UDF) из любой папки (UdfAccess = Full)",
                             Problem::Anywhere, file});
    if (how != "restrict") return Unparsed(at, "не удалось разобрать UdfAccess = " + value);
    const std::string list = value.size() > 8 ? value.substr(8) : "";
    for (std::size_t from2 = 0; from2 < list.size();) {
      const std::size_t end = std::min(list.find(';', from2), list.size());
      const std::string item = Trim(list.substr(from2, end - from2));
      from2 = end + 1;
      if (item.empty()) continue;
      std::vector<std::string> paths;
      if (!Expand(item, file, paths, at)) return false;
      for (const std::string& p : paths)
        for (const std::string& root : roots_)
          if (!Tree(Joined(root, p), "папка " + Joined(root, p) + from)) return false;
    }
    return true;
  }

  Walker& walker_;
  const std::string configuration_;
  std::vector<std::string> roots_;  // what $(root) may stand for
  int depth_ = 0;
};

// A path for a command the user types: from "~" where it is in the home folder, quoted where the
// shell would take a character of it for something else.
std::string ShellWord(const std::string& path) {
  std::string rest = path, lead;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/' && std::strlen(home) > 1) {
    std::string h = home;
    if (h.back() == '/') h.pop_back();
    if (path == h || path.starts_with(h + "/")) {
      lead = "~";
      rest = path.substr(h.size());
    }
  }
  if (!lead.empty() && rest.starts_with("/")) {
    lead += "/";
    rest.erase(0, 1);
  }
  const bool plain = std::all_of(rest.begin(), rest.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || std::isalnum(u) || std::strchr("/._-+,:@%=", c) != nullptr;
  });
  if (plain) return lead + rest;
  std::string quoted = "'";
  for (const char c : rest) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return lead + quoted + "'";
}

constexpr const char* kEngineRule =
    "Правило: программу СУБД, ее настройки и код, папки из FIREBIRD и FIREBIRD_LOCK и папки на пути к ним может "
    "менять только этот пользователь, root и тот, кто может заменить саму программу; папка со sticky-битом (/tmp) "
    "годится только выше них, ссылки в путях из переменных запрещены";
constexpr const char* kVerdictRule =
    "Правило: настройки, схемы, шаблон протокола и справочную базу, по которым выносится заключение, и папки на пути к "
    "ним может менять только этот пользователь, root и тот, кто может заменить саму программу";

// What the user of an installation can do about `flaw`.
std::string FixInstall(const Flaw& flaw) {
  const std::string path = ShellWord(flaw.path);
  switch (flaw.problem) {
    case Problem::Writable:
      return (flaw.mine ? "Выполните " : "Владелец может исправить это командой ") + std::string("chmod go-w ") + path;
    case Problem::Acl:
      return (flaw.mine ? "Выполните " : "Владелец может исправить это командой ") + std::string("setfacl -b ") + path;
    case Problem::Owner:
      return "Исправьте владельца (chown от имени root) или установите программу в свою папку";
    case Problem::Unmapped:
      return "Запустите проверку вне этого пространства имен или установите программу в папку, созданную в нем";
    case Problem::Unparsed: return "Исправьте этот файл";
    case Problem::Anywhere: return "Укажите в нем UdfAccess = None или Restrict с папками";
    default: return "Исправьте это или установите программу заново";
  }
}

// The same for a folder named by `variable`: `locks` for FIREBIRD_LOCK.
std::string FixNamed(const Flaw& flaw, const std::string& named, const char* variable, bool locks) {
  const std::string make = locks ? "mkdir -m 700 ~/fblock" : "cp -r " + ShellWord(named) + " ~/fbconf";
  const std::string drop = std::string(" или уберите переменную ") + variable;
  const bool inside = flaw.path == named || flaw.path.starts_with(named + "/");
  switch (flaw.problem) {
    case Problem::Writable:
    case Problem::Acl:
      if (flaw.mine && inside)
        return "Выполните " + std::string(flaw.problem == Problem::Acl ? "setfacl -b " : locks ? "chmod 700 " : "chmod go-w ") +
               ShellWord(flaw.path) + (locks ? " (новую папку создавайте так: " + make + ")" : "") + drop;
      break;
    case Problem::Unmapped:
      return "Укажите в " + std::string(variable) + " папку, созданную в этом пространстве имен (" + make + ")" + drop;
    case Problem::Link:
      return "Укажите в " + std::string(variable) + " путь без ссылок" +
             (os::ResolvedPath(named).empty() ? "" : " (" + ShellWord(os::ResolvedPath(named)) + ")") + drop;
    case Problem::Unparsed: return "Исправьте этот файл" + drop;
    case Problem::Anywhere: return "Укажите в нем UdfAccess = None или Restrict с папками" + drop;
    default: break;
  }
  return "Укажите в " + std::string(variable) + " свою папку (" + make + ")" + drop;
}

// One line: what is refused and what is wrong with it, what to do, then the rule.
std::string Refusal(const std::string& subject, const Flaw& flaw, const std::string& todo, const char* rule) {
  return subject + (flaw.where.empty() ? " " + flaw.why : " не годится: " + flaw.where + " " + flaw.why) + ". " + todo +
         ". " + rule + ".";
}

// The engine's configuration folder: the one FIREBIRD names, else `own` where it holds a
// firebird.conf; empty where the engine takes the system's own.
std::string ConfigurationFolder(const std::string& own) {
  const char* named = std::getenv("FIREBIRD");
  if (named != nullptr && *named != '\0') return named;
  struct stat st {};
  if (!own.empty() && ::stat((own + "/firebird.conf").c_str(), &st) == 0 && S_ISREG(st.st_mode)) return own;
  return "";
}

std::string WithoutSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

std::string InstallRefusal(const std::string& program, EngineFolders& decided) {
  // The program may be a link to the installation's (the tests' is): the engine's process takes its
  // configuration beside the program the link leads to.
  const std::string resolved = os::ResolvedPath(program);
  const std::string folder = os::ExtractFileDir(resolved.empty() ? program : resolved);
  const Circle circle = Around(os::ExtractFileDir(program), folder);
  Walker own(circle, Whose::Own);
  bool missing = false;
  if (const int fd = own.Reach(program, true, 0, &missing); fd >= 0) ::close(fd);
  else if (!missing) return Refusal("Программа " + program, own.flaw(), FixInstall(own.flaw()), kEngineRule);

  const char* named = std::getenv("FIREBIRD");
  const bool given = named != nullptr && *named != '\0';
  const std::string configuration = ConfigurationFolder(folder);
  if (given && configuration != folder) {
    Walker walker(circle, Whose::Named);
    ConfigurationWalk walk(walker, configuration);
    if (!walk.Folder(configuration, true))
      return Refusal("Папка " + configuration + " из переменной FIREBIRD", walker.flaw(),
                     FixNamed(walker.flaw(), configuration, "FIREBIRD", false), kEngineRule);
  } else if (!configuration.empty()) {
    ConfigurationWalk walk(own, configuration);
    if (!walk.Folder(configuration, true))
      return Refusal(given ? "Папка " + configuration + " из переменной FIREBIRD" : "Папка программы " + configuration,
                     own.flaw(), FixInstall(own.flaw()), kEngineRule);
  }
  struct stat st {};
  if (configuration != kSystemRoot && ::lstat(kSystemRoot, &st) == 0) {
    // The system's own configuration counts only where the engine takes it; its character sets'
    // configuration always.
    ConfigurationWalk walk(own, configuration);
    if (!(configuration.empty() ? walk.Files(kSystemRoot) : true) || !walk.Folder(kSystemRoot, false))
      return Refusal("Папка СУБД " + std::string(kSystemRoot), own.flaw(),
                     "Администратор может исправить владельца и права (chown root, chmod go-w) или установить пакет "
                     "Firebird заново",
                     kEngineRule);
  }

  // A folder that a process made for itself is never shared: the engine's process makes its own.
  const char* locks = std::getenv("FIREBIRD_LOCK");
  decided = {configuration, ""};
  if (locks == nullptr || *locks == '\0' || ::lstat((std::string(locks) + "/" + kOwnLockMark).c_str(), &st) == 0)
    return "";
  Walker walker(circle, Whose::Named);
  const int fd = walker.Reach(locks, false, 0);
  struct stat at {};
  const std::string subject = "Папка " + std::string(locks) + " из переменной FIREBIRD_LOCK";
  if (fd < 0) return Refusal(subject, walker.flaw(), FixNamed(walker.flaw(), locks, "FIREBIRD_LOCK", true), kEngineRule);
  const bool folderThere = ::fstat(fd, &at) == 0 && S_ISDIR(at.st_mode);
  ::close(fd);
  if (!folderThere) {
    const Flaw flaw{"", "не является папкой", Problem::Other, locks};
    return Refusal(subject, flaw, FixNamed(flaw, locks, "FIREBIRD_LOCK", true), kEngineRule);
  }
  decided.locks = locks;
  return "";
}

struct VerdictFiles::Impl {
  explicit Impl(const std::string& folder) : app(WithoutSlash(folder)), circle(Around(app, app)), own(circle, Whose::Own) {}
  std::string Refused() const {
    return db::Refusal("Папка программы " + app, own.flaw(), FixInstall(own.flaw()), kVerdictRule);
  }

  // Judges `path` below the folder, each component once a call; false when one does not fit.
  bool Judge(const std::string& path) {
    bool placed = folderPlaced;
    std::string parent = app;
    for (std::size_t at = app.size() + 1;;) {
      const std::size_t end = path.find('/', at);
      const std::string prefix = path.substr(0, end);
      if (const auto it = judged.find(prefix); it != judged.end()) {
        placed = it->second;
      } else {
        if (!own.Below(parent, prefix, placed)) return false;
        placed = own.ReachedHolds();
        judged.emplace(prefix, placed);
      }
      if (end == std::string::npos) return true;
      parent = prefix;
      at = end + 1;
    }
  }

  const std::string app;
  const Circle circle;
  Walker own;
  bool folderPlaced = false;            // the folder stands where only the system could have put it
  std::string refusal;                  // the first of the call
  std::map<std::string, bool> judged;  // below the folder, in this call: whether it holds as placed
};

VerdictFiles::VerdictFiles(const std::string& appFolder) : impl_(std::make_unique<Impl>(appFolder)) {
  Impl& i = *impl_;
  // The folder's path as the circle was drawn from it, where that can be: it is walked as it was seen.
  bool fits = false;
  if (!i.own.Along(i.app, fits)) {
    const int fd = i.own.Reach(i.app, true, 0);
    fits = fd >= 0;
    if (fits) ::close(fd);
  }
  i.folderPlaced = i.own.ReachedHolds();
  // What else the folder holds is judged as a call comes to read it (FileRefusal): schema/ may hold
  // any number of schemas, of which a call reads one or two. Which of them stand decides whether a
  // report is validated, so schema/ itself is judged first.
  for (const char* name : {"Check.ini", "schema"})
    if (fits) fits = i.Judge(i.app + "/" + name);
  if (!fits) i.refusal = i.Refused();
}

VerdictFiles::~VerdictFiles() = default;

const std::string& VerdictFiles::Refusal() const { return impl_->refusal; }

std::string VerdictFiles::FileRefusal(const std::string& path) {
  Impl& i = *impl_;
  if (!i.refusal.empty()) return i.refusal;
  bool fits = true;
  if (path.starts_with(i.app + "/")) {
    fits = i.Judge(path);
  } else {
    bool missing = false;
    const int fd = i.own.Reach(path, true, 0, &missing);
    if (fd >= 0) ::close(fd);
    fits = fd >= 0 || missing;
  }
  if (!fits) i.refusal = i.Refused();
  return i.refusal;
}

std::string DatabaseRefusal(const std::string& appFolder, const std::string& database) {
  const std::string app = WithoutSlash(appFolder);
  // A server's database is the server's; one in db/ was walked with the folder.
  if (database.empty() || database[0] != '/' || database.find(':') != std::string::npos ||
      database.starts_with(app + "/db/"))
    return "";
  const Circle circle = Around(app, app);
  Walker walker(circle, Whose::Named);
  bool missing = false;
  if (const int fd = walker.Reach(database, true, 0, &missing); fd >= 0) {
    ::close(fd);
    return "";
  }
  if (missing) return "";
  return Refusal("База данных " + database + " из Check.ini ([DB] PATH)", walker.flaw(),
                 FixInstall(walker.flaw()) + " или укажите в Check.ini базу данных в такой папке", kVerdictRule);
}

}  // namespace rovlak::db

namespace rovlak::db {

int OpenVerdictFile(const std::string& appFolder, const std::string& path, std::string& refusal) {
  refusal.clear();
  const std::string app = WithoutSlash(appFolder);
  const Circle circle = Around(app, app);
  Walker walker(circle, Whose::Own);
  bool missing = false;
  const int at = walker.Reach(path, true, 0, &missing);
  if (at < 0) {
    const Flaw& flaw = walker.flaw();
    if (missing || (flaw.where.empty() && flaw.problem == Problem::Other && flaw.path == path)) {
      errno = ENOENT;
      return -1;
    }
    refusal = (flaw.where.empty() ? flaw.path : flaw.where) + " " + flaw.why;
    errno = EACCES;
    return -1;
  }
  // What the walk reached is opened itself, through its own descriptor: no name is looked up again.
  struct stat st {};
  int fd = -1;
  if (::fstat(at, &st) != 0) {
    fd = -1;
  } else if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : os::kNotRegularFile;
  } else {
    fd = ::open(ProcFd(at).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  }
  const int err = errno;
  ::close(at);
  errno = err;
  return fd;
}

}  // namespace rovlak::db
