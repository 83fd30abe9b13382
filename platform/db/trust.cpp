#include "platform/db/trust.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "platform/db/engine_config.h"
#include "platform/db/known_files.h"
#include "platform/os/file_stamp.h"
#include "platform/os/os.h"

namespace rovlak::db {

namespace {

// The system's Firebird folder, as the build found it: the engine takes its plug-ins, its character
// sets' configuration, its messages and its libraries from there whatever its root folder holds.
constexpr const char* kSystemRoot = ROVLAK_FIREBIRD_ROOT;
constexpr const char* kSystemCode[] = {"plugins", "intl", "lib", "UDF"};
constexpr int kMaxLinks = 8;
// The system's temporary folders, which belong to whoever owns "/": an unmapped owner there is his.
constexpr const char* kTemporaryFolders[] = {"/tmp", "/var", "/var/tmp"};
// The engine maps its lock table (1 MiB), monitor and trace files in its lock folder and grows them
// as it needs; where a file system cannot give it the pages it touches, it dies of SIGBUS. So a
// folder that holds them is taken only with room to spare.
constexpr std::uint64_t kLockRoom = std::uint64_t{8} << 20;
// What the engine's folder takes besides lock files: its configuration, the links of its root, its
// temporary files while it starts.
constexpr std::uint64_t kFolderRoom = std::uint64_t{256} << 10;
constexpr std::uint64_t kFolderFiles = 64;

// How this process's user namespace shows owners. One it cannot map reads as the overflow id, which
// may stand for anyone: root, the user himself or another user. Outside a namespace (one range maps
// every id) that id is the user's it names.
struct Ids {
  unsigned long overflowUid = Number("/proc/sys/kernel/overflowuid", 65534);
  unsigned long overflowGid = Number("/proc/sys/kernel/overflowgid", 65534);
  bool allUsers = MapsAll("/proc/self/uid_map"), allGroups = MapsAll("/proc/self/gid_map");

  // An ACL names an id the namespace cannot map as -1.
  bool Unmapped(uid_t uid) const { return !allUsers && (uid == overflowUid || uid == static_cast<uid_t>(-1)); }
  bool UnmappedGroup(gid_t gid) const {
    return !allGroups && (gid == overflowGid || gid == static_cast<gid_t>(-1));
  }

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
// mask), the users and groups it names, and, in a default ACL, everyone else.
struct Acl {
  bool present = false;
  bool groupWrites = false;
  bool othersWrite = false;
  std::vector<uid_t> users;
  std::vector<gid_t> groups;
  int error = 0;  // why it could not be read
};

constexpr const char* kAccessAcl = "system.posix_acl_access";
// What a folder's new files and folders take as their own ACL.
constexpr const char* kDefaultAcl = "system.posix_acl_default";

// How the walk holds what it reached: a descriptor it may read through (a folder it may list, a
// file it opened for reading), or one that only names it (O_PATH: a folder it may pass but not list,
// a program it may run but not read).
struct Held {
  int fd = -1;
  bool readable = false;
};

// Opens `name` beneath the folder `dir` as a walk takes its next step: a folder for reading where it
// may be listed, anything else (a link, a file, a folder it may only pass) by name alone; no link
// followed.
Held Step(int dir, const char* name) {
  Held held{::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), true};
  if (held.fd < 0 && (errno == ENOTDIR || errno == ELOOP || errno == EACCES || errno == EPERM))
    held = {::openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC), false};
  return held;
}

// The regular file `name` beneath the folder `dir`, which `st` (fstatat, no link followed) showed,
// opened for reading; -1 with errno where it cannot be, or is no longer the file `st` showed.
int OpenShown(int dir, const char* name, const struct stat& st) {
  const int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat at {};
  if (fd >= 0 && (::fstat(fd, &at) != 0 || at.st_dev != st.st_dev || at.st_ino != st.st_ino)) {
    ::close(fd);
    errno = ESTALE;
    return -1;
  }
  return fd;
}

// Where the walk reads an ACL of what `st` describes: through a descriptor it holds for reading; else
// the entry `name` of the folder `parent`, opened for the read where it is a file or a folder this
// user may read; else by the path `shown` the walk took to it, every folder on which it judged, so
// that nobody beyond the circle can change where that path leads. /proc is never asked.
struct AclAt {
  Held held;
  int parent = -1;
  const char* name = nullptr;
  const std::string& shown;
};

ssize_t ReadAcl(const struct stat& st, const AclAt& at, const char* kind, std::vector<unsigned char>& buffer) {
  int own = -1;
  if (!at.held.readable && at.name != nullptr && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
    own = OpenShown(at.parent, at.name, st);
  const int through = at.held.readable ? at.held.fd : own;
  ssize_t n = -1;
  for (int tries = 0; tries < 4; ++tries) {
    n = through >= 0 ? ::fgetxattr(through, kind, buffer.data(), buffer.size())
                     : ::lgetxattr(at.shown.c_str(), kind, buffer.data(), buffer.size());
    if (n >= 0 || errno != ERANGE) break;
    buffer.resize(buffer.size() * 8);
  }
  const int err = errno;
  if (own >= 0) ::close(own);
  errno = err;
  return n;
}

// The ACL `kind` of what `st` describes, read where `at` says. An access ACL is read again only once
// the file changed (known_files.h).
Acl AclOf(const struct stat& st, const AclAt& at, const char* kind = kAccessAcl) {
  Acl acl;
  AclBytes known;
  const bool access = kind == kAccessAcl;
  if (!access || !KnownAcl(st, known)) {
    const struct timespec readFrom = os::ReadBegins();
    std::vector<unsigned char> buffer(256);
    const ssize_t n = ReadAcl(st, at, kind, buffer);
    if (n < 0 && errno != ENODATA && errno != ENOTSUP && errno != EOPNOTSUPP) {
      acl.error = errno;
      return acl;
    }
    if (n >= 0) known = {true, std::string(buffer.begin(), buffer.begin() + n)};
    if (access) KeepAcl(st, readFrom, known);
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
  constexpr std::uint32_t kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10, kOther = 0x20, kWrite = 2;
  std::uint32_t mask = 7;
  for (ssize_t at = 4; at < n; at += 8)
    if (word(at, 2) == kMask) mask = word(at + 2, 2);
  acl.present = true;
  for (ssize_t at = 4; at < n; at += 8) {
    const std::uint32_t tag = word(at, 2), id = word(at + 4, 4);
    if (tag == kOther) acl.othersWrite = (word(at + 2, 2) & kWrite) != 0;
    if ((word(at + 2, 2) & mask & kWrite) == 0) continue;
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

// Whose files a walk meets: the installation's or the system's Firebird files, where an unmapped
// owner is theirs, or what the environment or the settings name, where it may be anyone.
enum class Whose { Own, Named };

// Those who may change what the engine's process runs without being refused.
struct Circle {
  Ids ids = CurrentIds();
  uid_t self = ::geteuid();
  std::set<uid_t> owners;
  std::set<gid_t> groups;
  // The folders on the installation's and the system's paths, and the system's temporary ones: an
  // unmapped owner there is theirs.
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
  bool Owner(uid_t uid, const std::string& path, Whose whose) const {
    if (ids.Unmapped(uid)) return whose == Whose::Own || own.count(path) != 0;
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

// The circle around the library of the folder `libraryFolder`, whose path is walked from "/" one
// component at a time: by descriptor while no link is met on it, then by its path. Where it was
// walked by descriptor to its end, `folder` (where asked) takes the folder's descriptor: what the
// circle was drawn from is what the caller reads beneath.
Circle Around(const std::string& libraryFolder, const std::string& helperFolder, Held* folder = nullptr) {
  Circle circle;
  EachPrefix(helperFolder, [&circle](const std::string& path) { circle.own.insert(path); });
  bool seen = true;
  Held at{::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC), true};
  if (at.fd < 0) at = {::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC), false};
  EachPrefix(libraryFolder, [&](const std::string& path) {
    struct stat st {};
    bool looked = false;
    Held next;
    if (path == "/") {
      looked = at.fd >= 0 && ::fstat(at.fd, &st) == 0;
      next = at;
      at = {};
    } else if (at.fd >= 0) {
      next = Step(at.fd, os::ExtractFileName(path).c_str());
      looked = next.fd >= 0 && ::fstat(next.fd, &st) == 0;
      ::close(at.fd);
      at = {};
    } else {
      looked = ::lstat(path.c_str(), &st) == 0;
    }
    if (looked) {
      const Acl acl = S_ISLNK(st.st_mode) ? Acl{} : AclOf(st, {next, -1, nullptr, path});
      circle.Add(st, acl);
      if (seen) circle.libraryPath.push_back({path, st, acl});
      if (S_ISDIR(st.st_mode)) at = next;
    } else {
      seen = false;
    }
    if (next.fd >= 0 && next.fd != at.fd) ::close(next.fd);
    circle.own.insert(path);
  });
  struct stat st {};
  const std::string library = libraryFolder + "/libRovlak.so";
  const bool looked = at.fd >= 0 ? ::fstatat(at.fd, "libRovlak.so", &st, AT_SYMLINK_NOFOLLOW) == 0
                                 : ::lstat(library.c_str(), &st) == 0;
  if (looked && S_ISREG(st.st_mode)) circle.Add(st, AclOf(st, {{}, at.fd, "libRovlak.so", library}));
  EachPrefix(kSystemRoot, [&circle](const std::string& path) { circle.own.insert(path); });
  circle.own.insert(std::begin(kTemporaryFolders), std::end(kTemporaryFolders));
  if (folder != nullptr && at.fd >= 0 && seen) *folder = at;
  else if (at.fd >= 0) ::close(at.fd);
  return circle;
}

// What is wrong, for the line that refuses it and for what it advises.
enum class Problem { Owner, Unmapped, Writable, Acl, DefaultAcl, Link, Unreadable, Setting, Other };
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
  // What the walk sees of the entries and folders it goes through from now on is kept in `seen`.
  void Keep(WalkedCode* seen) { seen_ = seen; }
  // The path the last Reach opened, every link on the way followed, and whether it holds it for reading.
  const std::string& Walked() const { return walked_; }
  bool Readable() const { return readable_; }
  // Why what the last Reach judged sound could not be opened as asked (an errno value: EACCES,
  // EISDIR, os::kNotRegularFile); 0 where it was, or where it was refused or missing.
  int Unopened() const { return unopened_; }

  // What the last step of a walk makes of what it reaches: it holds it as the walk holds a folder,
  // or opens it for reading as a regular file (O_RDONLY | O_NOFOLLOW | O_NONBLOCK).
  enum class Last { Hold, Read };

  // Opens `path` from "/" one component at a time beneath the folder before it, each checked, "."
  // and ".." as the kernel takes them; what it reaches last as `last` says. A link on the way is
  // refused, or with `follow` leads on where it points, as the path would be resolved. -1 where a
  // component does not fit or is missing (`missing` set: whoever may write the folder that would
  // hold it is trusted, so nobody else can put it there), or where what was judged sound cannot be
  // opened as asked (Unopened). `holds`: the last folder, too, only holds what is made in it, and
  // may be sticky as /tmp is.
  int Reach(const std::string& path, bool follow, int links, bool* missing = nullptr, bool holds = false,
            Last last = Last::Hold) {
    unopened_ = 0;
    if (path.empty() || path[0] != '/') return Fail({"", "указана не полным путем", Problem::Other, path});
    Held held{::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC), true};
    if (held.fd < 0) held = {::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC), false};
    std::string walked = "/";
    struct stat st {};
    if (held.fd < 0 || ::fstat(held.fd, &st) != 0) {
      const int err = errno;
      if (held.fd >= 0) ::close(held.fd);
      return Fail({"", "недоступна: " + os::ErrorText(err), Problem::Unreadable, walked});
    }
    Acl acl = AclOf(st, {held, -1, nullptr, walked});
    for (std::size_t at = 0;;) {
      at = path.find_first_not_of('/', at);
      const bool end = at == std::string::npos;
      if (std::optional<Flaw> wrong = Why(st, acl, walked, !end || holds)) {
        ::close(held.fd);
        wrong->where = On(walked, end);
        return Fail(std::move(*wrong));
      }
      if (end) {
        if (last == Last::Read && !S_ISREG(st.st_mode)) {
          ::close(held.fd);
          flaw_ = {};
          unopened_ = errno = S_ISDIR(st.st_mode) ? EISDIR : os::kNotRegularFile;
          return -1;
        }
        walked_ = walked;
        readable_ = held.readable;
        return held.fd;
      }
      const std::size_t slash = path.find('/', at);
      const std::string name = path.substr(at, slash - at);
      at = slash;
      const std::string next = name == "." ? walked
                               : name == ".." ? os::ExtractFileDir(walked)
                                              : walked + (walked.size() > 1 ? "/" : "") + name;
      const bool nextLast = path.find_first_not_of('/', at) == std::string::npos;
      // A file to read is looked at before it is opened: nothing but a regular file is.
      const bool read = nextLast && last == Last::Read && name != "." && name != "..";
      Held nextHeld;
      struct stat nextSt {};
      int err = 0;
      if (read) {
        if (::fstatat(held.fd, name.c_str(), &nextSt, AT_SYMLINK_NOFOLLOW) != 0) err = errno;
        else if (S_ISREG(nextSt.st_mode)) nextHeld = {OpenShown(held.fd, name.c_str(), nextSt), true};
      } else {
        nextHeld = Step(held.fd, name.c_str());
        if (nextHeld.fd < 0 || ::fstat(nextHeld.fd, &nextSt) != 0) err = errno;
      }
      if (err != 0) {
        ::close(held.fd);
        if (nextHeld.fd >= 0) ::close(nextHeld.fd);
        // Missing from a folder that nobody beyond the circle may write, it stays so.
        if (err == ENOENT && missing != nullptr) {
          if (std::optional<Flaw> wrong = Why(st, acl, walked, false)) {
            wrong->where = "папка " + walked + ", в которой нет " + name + ",";
            return Fail(std::move(*wrong));
          }
          *missing = true;
        }
        return Fail({On(next, nextLast), err == ENOENT ? "не найдена" : "недоступна: " + os::ErrorText(err),
                     err == ENOENT ? Problem::Other : Problem::Unreadable, next});
      }
      if (S_ISLNK(nextSt.st_mode)) {
        const std::string target = follow && links < kMaxLinks ? LinkTarget(held.fd, name, walked) : "";
        std::optional<Flaw> wrong = target.empty() ? std::nullopt : Why(nextSt, {}, next, false);
        ::close(held.fd);
        if (nextHeld.fd >= 0) ::close(nextHeld.fd);
        if (target.empty()) return Fail({On(next, nextLast), "является символьной ссылкой", Problem::Link, next});
        if (wrong) {
          wrong->where = "ссылка " + next;
          return Fail(std::move(*wrong));
        }
        return Reach(target + (at == std::string::npos ? "" : path.substr(at)), follow, links + 1, missing, holds, last);
      }
      if (!nextLast && !S_ISDIR(nextSt.st_mode)) {
        ::close(held.fd);
        if (nextHeld.fd >= 0) ::close(nextHeld.fd);
        return Fail({On(next, false), "не является папкой", Problem::Other, next});
      }
      if (read && nextHeld.fd < 0) {
        // What cannot be read, or is no regular file, is judged all the same: a refusal says more.
        const int why = !S_ISREG(nextSt.st_mode) ? (S_ISDIR(nextSt.st_mode) ? EISDIR : os::kNotRegularFile) : errno;
        const Acl its = AclOf(nextSt, {{}, held.fd, name.c_str(), next});
        ::close(held.fd);
        if (std::optional<Flaw> wrong = Why(nextSt, its, next, holds)) return Fail(std::move(*wrong));
        flaw_ = {};
        unopened_ = why;
        errno = why;
        return -1;
      }
      ::close(held.fd);
      held = nextHeld;
      walked = next;
      st = nextSt;
      acl = AclOf(st, {held, -1, nullptr, walked});
    }
  }

  // An entry of a folder already checked, `shown` by its path: it must fit, and a folder `deep` with
  // all it holds. A link leads where its owner chose, which is walked from "/" as well (a missing
  // target loads nothing).
  bool Entry(int parent, const std::string& name, const std::string& shown, bool deep, int links,
             const std::string& label = "") {
    struct stat st {};
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      return errno == ENOENT ||
             Fail({Shown(label, "", shown), "недоступен: " + os::ErrorText(errno), Problem::Unreadable, shown}) >= 0;
    const Acl acl = S_ISLNK(st.st_mode) ? Acl{} : AclOf(st, {{}, parent, name.c_str(), shown});
    if (std::optional<Flaw> wrong = Why(st, acl, shown, false)) {
      wrong->where = Shown(label, Kind(st), shown);
      return Fail(std::move(*wrong)) >= 0;
    }
    if (seen_ != nullptr && S_ISREG(st.st_mode)) seen_->files.insert(shown);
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
      const bool looked = ::fstat(fd, &at) == 0;
      if (seen_ != nullptr && looked && S_ISREG(at.st_mode)) seen_->files.insert(shown);
      const bool fits = !deep || !looked || !S_ISDIR(at.st_mode) || Contents(fd, shown, links + 1);
      ::close(fd);
      return fits;
    }
    if (!deep || !S_ISDIR(st.st_mode)) return true;
    const int fd = ::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
      return Fail({Shown(label, "папка ", shown), "недоступна: " + os::ErrorText(errno), Problem::Unreadable, shown}) >= 0;
    const bool fits = Contents(fd, shown, links);
    ::close(fd);
    return fits;
  }

  // The folder the last Reach opened (`fd`, described by `st`), which the engine writes in: what
  // its default ACL lets others write, the files made there let them write.
  bool DefaultFits(int fd, const struct stat& st) {
    const std::string& path = walked_;
    const Acl acl = AclOf(st, {{fd, readable_}, -1, nullptr, path}, kDefaultAcl);
    const bool mine = st.st_uid == circle_.self && !circle_.ids.Unmapped(st.st_uid);
    if (acl.error != 0)
      return Refuse({"", "не дает прочитать свой список доступа по умолчанию (default ACL): " + os::ErrorText(acl.error),
                     Problem::Unreadable, path, mine});
    std::string who;
    if (acl.othersWrite) who = "всем";
    else if (acl.groupWrites && !circle_.Group(st.st_gid, path, whose_)) who = "группе " + std::to_string(st.st_gid);
    for (const uid_t uid : acl.users)
      if (who.empty() && !circle_.Owner(uid, path, whose_)) who = "пользователю " + std::to_string(uid);
    for (const gid_t gid : acl.groups)
      if (who.empty() && !circle_.Group(gid, path, whose_)) who = "группе " + std::to_string(gid);
    if (who.empty()) return true;
    return Refuse({"", "открывает создаваемые в ней файлы для записи " + who + " по списку доступа по умолчанию (default ACL)",
                   Problem::DefaultAcl, path, mine});
  }

  // What lets someone beyond the circle change `st`, met at `path` (Why); nothing when nobody may.
  std::optional<Flaw> Judged(const struct stat& st, const Acl& acl, const std::string& path, bool holder) const {
    return Why(st, acl, path, holder);
  }
  // Where the link `name` in `parent` (at `folder`) leads, absolute; empty where it cannot be read.
  static std::string TargetOf(int parent, const std::string& name, const std::string& folder) {
    return LinkTarget(parent, name, folder);
  }

  // All that the folder `fd` at `shown` holds.
  bool Whole(int fd, const std::string& shown) { return Contents(fd, shown, 0); }

  // The path the circle saw of the library's folder, judged as Reach judges it from the same looks
  // (no second look to differ from the first); false, with nothing refused, where a link on it or a
  // component not seen leaves it to Reach.
  bool Along(const std::string& folder, bool& fits) {
    const std::vector<Circle::Seen>& seen = circle_.libraryPath;
    if (seen.empty() || seen.back().path != folder) return false;
    for (const Circle::Seen& s : seen)
      if (S_ISLNK(s.st.st_mode)) return false;
    fits = true;
    for (std::size_t i = 0; i < seen.size() && fits; ++i) {
      const Circle::Seen& s = seen[i];
      const bool last = i + 1 == seen.size();
      if (std::optional<Flaw> wrong = Why(s.st, s.acl, s.path, !last)) {
        wrong->where = On(s.path, last);
        fits = Fail(std::move(*wrong)) >= 0;
      } else if (!last && !S_ISDIR(s.st.st_mode)) {
        fits = Fail({On(seen[i + 1].path, false), "не является папкой", Problem::Other, s.path}) >= 0;
      }
    }
    return true;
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

  // What lets someone beyond the circle change `st`, met at `path`; nothing when nobody may.
  // `holder`: a folder that only holds what it leads to, which may be sticky (nobody else can then
  // move what it holds).
  std::optional<Flaw> Why(const struct stat& st, const Acl& acl, const std::string& path, bool holder) const {
    // A sticky folder such as /tmp is there to be shared: it is not to be closed, whoever owns it.
    const bool mine = st.st_uid == circle_.self && !circle_.ids.Unmapped(st.st_uid) &&
                      !(S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0);
    if (!circle_.Owner(st.st_uid, path, whose_)) {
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
      if (!circle_.Owner(uid, path, whose_))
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

  bool Contents(int folder, const std::string& shown, int links) {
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
      if (seen_ != nullptr) seen_->names[shown].push_back(name);
      if (!(fits = Entry(::dirfd(dir), name, shown + "/" + name, true, links))) break;
    }
    ::closedir(dir);
    return fits;
  }

  const Circle& circle_;
  const Whose whose_;
  Flaw flaw_;
  std::string walked_;
  bool readable_ = false;
  int unopened_ = 0;
  WalkedCode* seen_ = nullptr;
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
    "Правило: программу СУБД, ее код, файл firebird.conf установки, папки, в которых СУБД пишет свои файлы, и папки "
    "на пути к ним может менять только этот пользователь, root и тот, кто может заменить саму программу; папка со "
    "sticky-битом (/tmp) годится только выше них, ссылки в путях из переменных запрещены";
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
    default: return "Исправьте это или установите программу заново";
  }
}

// The same for a folder the engine writes in that `variable` names.
std::string FixNamed(const Flaw& flaw, const std::string& named, const char* variable) {
  const std::string make = "mkdir -m 700 ~/fblock";
  const std::string drop = std::string(" или уберите переменную ") + variable;
  const bool inside = flaw.path == named || flaw.path.starts_with(named + "/");
  switch (flaw.problem) {
    case Problem::Writable:
    case Problem::Acl:
    case Problem::DefaultAcl:
      if (flaw.mine && inside)
        return "Выполните " +
               std::string(flaw.problem == Problem::Acl ? "setfacl -b " : flaw.problem == Problem::DefaultAcl ? "setfacl -k " : "chmod 700 ") +
               ShellWord(flaw.path) + " (новую папку создавайте так: " + make + ")" + drop;
      break;
    case Problem::Unmapped:
      return "Укажите в " + std::string(variable) + " папку, созданную в этом пространстве имен в /tmp (mkdir -m 700 "
             "/tmp/fblock)" + drop;
    case Problem::Link:
      return "Укажите в " + std::string(variable) + " путь без ссылок" +
             (os::ResolvedPath(named).empty() ? "" : " (" + ShellWord(os::ResolvedPath(named)) + ")") + drop;
    default: break;
  }
  return "Укажите в " + std::string(variable) + " свою папку (" + make + ")" + drop;
}

// One line: what is refused and what is wrong with it, what to do, then the rule.
std::string Refusal(const std::string& subject, const Flaw& flaw, const std::string& todo, const char* rule) {
  return subject + (flaw.where.empty() ? " " + flaw.why : " не годится: " + flaw.where + " " + flaw.why) + ". " + todo +
         ". " + rule + ".";
}

std::string WithoutSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// The installation's folder `folder`: its firebird.conf read, its code and message files walked.
std::string Installation(Walker& own, const std::string& folder, wire::Setup& decided) {
  const int fd = own.Reach(folder, false, 0);
  if (fd < 0) return Refusal("Папка программы " + folder, own.flaw(), FixInstall(own.flaw()), kEngineRule);
  bool fits = own.Entry(fd, "firebird.conf", folder + "/firebird.conf", false, 0) &&
              own.Entry(fd, "firebird.msg", folder + "/firebird.msg", false, 0);
  for (const char* code : kLinkedCode) {
    const std::string shown = folder + "/" + code;
    if (fits) fits = own.Entry(fd, code, shown, true, 0, "папка " + shown + ", из которой СУБД загружает код,");
  }
  const std::string refused = fits ? TakeSettings(fd, folder + "/firebird.conf", decided)
                                   : Refusal("Папка программы " + folder, own.flaw(), FixInstall(own.flaw()), kEngineRule);
  ::close(fd);
  return refused;
}

// The folder that FIREBIRD_LOCK names, as the engine is to share it; empty where none is to be shared.
std::string SharedLocks(const Circle& circle, std::string& refused) {
  const char* named = std::getenv("FIREBIRD_LOCK");
  if (named == nullptr || *named == '\0') return "";
  const std::string locks = named;
  // A folder that a process made for itself is never shared: the engine's process makes its own.
  if (::faccessat(AT_FDCWD, (locks + "/" + kOwnLockMark).c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0) return "";
  Walker walker(circle, Whose::Named);
  const int fd = walker.Reach(locks, false, 0);
  const std::string subject = "Папка " + locks + " из переменной FIREBIRD_LOCK";
  if (fd < 0) {
    refused = Refusal(subject, walker.flaw(), FixNamed(walker.flaw(), locks, "FIREBIRD_LOCK"), kEngineRule);
    return "";
  }
  struct stat st {};
  struct statvfs fs {};
  const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  const bool fits = !folder || walker.DefaultFits(fd, st);
  const bool room = ::fstatvfs(fd, &fs) == 0 && std::uint64_t{fs.f_bavail} * fs.f_frsize >= kLockRoom;
  ::close(fd);
  if (!folder) {
    const Flaw flaw{"", "не является папкой", Problem::Other, locks};
    refused = Refusal(subject, flaw, FixNamed(flaw, locks, "FIREBIRD_LOCK"), kEngineRule);
  } else if (!fits) {
    refused = Refusal(subject, walker.flaw(), FixNamed(walker.flaw(), locks, "FIREBIRD_LOCK"), kEngineRule);
  } else if (!room) {
    refused = "В папке блокировок СУБД " + locks + " (переменная FIREBIRD_LOCK) нет места для ее файлов: нужно не меньше " +
              std::to_string(kLockRoom >> 20) + " МБ свободного места. Освободите место в этой папке или уберите "
              "переменную FIREBIRD_LOCK";
  }
  return walker.Walked();
}

// Whether this process may make the engine's folder beneath `fd` (the base as the walk opened it):
// a folder made there and taken away at once, named as the engine's are, so that a probe a killed
// process left goes with the next start's clean-up. 0, or the refusal's errno.
int MayMakeFolder(int fd) {
  constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int tries = 0; tries < 10; ++tries) {
    unsigned char random[6];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return errno;
    std::string name = "firebird-" + std::to_string(::geteuid()) + "-";
    for (const unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
    if (::mkdirat(fd, name.c_str(), 0700) == 0) {
      ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// The folder the engine's own folder is made in (its root, and its locks where none are shared): the
// user's runtime folder, else /tmp, else /var/tmp, else /dev/shm, else (for root) /run; the first
// that the walk judges sound, whose name the engine takes as it is written, whence code may be loaded
// (its root holds the character sets' module, which the engine takes only from there: hardened
// servers mount /tmp and /var/tmp noexec), that has room (bytes and files: a neighbour may use up
// either) and in which a folder can be made. Its descriptor, or -1 with `refused` naming each base
// and why it was passed over.
int Base(const Circle& circle, bool locksHere, std::string& path, std::string& refused) {
  std::vector<std::pair<std::string, bool>> bases;  // and whether it is the user's runtime folder
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && Plain(runtime))
    bases.emplace_back(runtime, true);
  bases.insert(bases.end(), {{"/tmp", false}, {"/var/tmp", false}, {"/dev/shm", false}, {"/run", false}});
  // The engine's folder holds its configuration, links and, without shared locks, its lock files.
  const std::uint64_t bytes = locksHere ? kLockRoom : kFolderRoom;
  std::string passed;
  bool flawed = false, full = false;
  for (const auto& [base, runtime] : bases) {
    Walker walker(circle, Whose::Named);
    const int fd = walker.Reach(base, false, 0, nullptr, true);
    struct stat st {};
    struct statvfs fs {};
    std::string why;
    if (fd < 0 || (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && !walker.DefaultFits(fd, st))) {
      const Flaw& flaw = walker.flaw();
      why = flaw.where.empty() ? flaw.why : flaw.where + " " + flaw.why;
      flawed = true;
    } else if (!S_ISDIR(st.st_mode)) {
      why = "не является папкой";
    } else if (runtime && st.st_uid != ::geteuid()) {
      // A runtime folder serves its own user alone (another user's session hands his on: su, sudo -E).
      why = "принадлежит другому пользователю";
    } else if (::fstatvfs(fd, &fs) != 0) {
      why = "недоступна: " + os::ErrorText(errno);
    } else if ((fs.f_flag & ST_NOEXEC) != 0) {
      why = "из нее нельзя загружать код (noexec), а папка СУБД держит модуль кодировок";
    } else if (const std::uint64_t room = std::uint64_t{fs.f_bavail} * fs.f_frsize; room < bytes) {
      why = "свободно " + std::to_string(room >> 10) + " КБ, а " +
            (locksHere ? "для файлов блокировок СУБД нужно не меньше " + std::to_string(bytes >> 20) + " МБ"
                       : "нужно не меньше " + std::to_string(bytes >> 10) + " КБ");
      full = full || locksHere;
    } else if (fs.f_files != 0 && fs.f_favail < kFolderFiles) {
      // A file system that counts no files (f_files 0) has no limit on them.
      why = "на диске не осталось места для новых файлов (свободных inode: " + std::to_string(fs.f_favail) + ")";
    } else if (const int err = MayMakeFolder(fd); err != 0) {
      why = "в ней нельзя создать папку: " + os::ErrorText(err);
    } else {
      path = walker.Walked();
      return fd;
    }
    if (fd >= 0) ::close(fd);
    passed += (passed.empty() ? "" : "; ") + (runtime ? "папка " + base + " из переменной XDG_RUNTIME_DIR" : base) +
              " — " + why;
  }
  refused = "СУБД негде создать свою папку: " + passed +
            ". Укажите в переменной XDG_RUNTIME_DIR свою папку на диске, где есть место и откуда можно загружать код "
            "(mkdir -m 700 ~/run)" +
            (full ? ", или в переменной FIREBIRD_LOCK свою папку для файлов блокировок на диске, где есть место" : "") +
            (flawed ? std::string(". ") + kEngineRule : std::string()) + ".";
  return -1;
}

}  // namespace

EngineStart::~EngineStart() {
  if (base >= 0) ::close(base);
}

std::string InstallRefusal(const std::string& program, EngineStart& decided) {
  // The program may be a link to the installation's (the tests' is): the engine's process takes its
  // code and messages beside the program the link leads to.
  const std::string resolved = os::ResolvedPath(program);
  const std::string folder = os::ExtractFileDir(resolved.empty() ? program : resolved);
  const Circle circle = Around(os::ExtractFileDir(program), folder);
  Walker own(circle, Whose::Own);
  WalkedCode walked;
  own.Keep(&walked);
  bool missing = false;
  if (const int fd = own.Reach(program, true, 0, &missing); fd >= 0) ::close(fd);
  else if (!missing) return Refusal("Программа " + program, own.flaw(), FixInstall(own.flaw()), kEngineRule);

  wire::Setup& setup = decided.setup;
  WriteConfiguration(setup);
  if (std::string refused = Installation(own, folder, setup); !refused.empty()) return refused;

  // The system's code folders, whence the engine loads its plug-ins, its libraries and, through the
  // character sets' configuration (intl/fbintl.conf), their module.
  if (const int fd = own.Reach(kSystemRoot, false, 0); fd >= 0) {
    bool fits = own.Entry(fd, "firebird.msg", std::string(kSystemRoot) + "/firebird.msg", false, 0);
    for (const char* code : kSystemCode) {
      const std::string shown = std::string(kSystemRoot) + "/" + code;
      if (fits) fits = own.Entry(fd, code, shown, true, 0, "папка " + shown + ", из которой СУБД загружает код,");
    }
    ::close(fd);
    if (!fits) return Refusal("Папка СУБД " + std::string(kSystemRoot), own.flaw(),
                              "Администратор может исправить владельца и права (chown root, chmod go-w) или установить "
                              "пакет Firebird заново",
                              kEngineRule);
  } else if (own.flaw().problem != Problem::Other) {
    return Refusal("Папка СУБД " + std::string(kSystemRoot), own.flaw(),
                   "Администратор может исправить владельца и права (chown root, chmod go-w) или установить пакет "
                   "Firebird заново",
                   kEngineRule);
  }

  LinkCode(kSystemRoot, walked, setup);
  LinkCode(folder, walked, setup);

  std::string refused;
  setup.locks = SharedLocks(circle, refused);
  if (!refused.empty()) return refused;
  decided.base = Base(circle, setup.locks.empty(), setup.base, refused);
  return refused;
}

namespace {

// Whether `database` names a file of db/ by a plain name: such a file is judged as the folder's
// files are; any other path (db/.. too) by the rule of a path the settings name.
bool InDbFolder(const std::string& app, const std::string& database) {
  const std::string folder = app + "/db/";
  if (!database.starts_with(folder)) return false;
  const std::string name = database.substr(folder.size());
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// What the walk of a database file reached, for the client (JudgedDatabase).
void Decided(const struct stat& st, const std::string& walked, JudgedDatabase* decided) {
  if (decided != nullptr && S_ISREG(st.st_mode)) *decided = {walked, st.st_dev, st.st_ino, true};
}

// The database `database` outside db/, walked from "/" by the rule of a path the settings name.
std::string NamedDatabaseRefusal(const Circle& circle, const std::string& database, JudgedDatabase* decided) {
  Walker walker(circle, Whose::Named);
  bool missing = false;
  const int fd = walker.Reach(database, true, 0, &missing);
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0) Decided(st, walker.Walked(), decided);
  if (fd >= 0) ::close(fd);
  if (fd >= 0 || missing) return "";
  return Refusal("База данных " + database + " из Check.ini ([DB] PATH)", walker.flaw(),
                 FixInstall(walker.flaw()) + " или укажите в Check.ini базу данных в такой папке", kVerdictRule);
}

}  // namespace

struct VerdictFiles::Impl {
  // A folder the walk judged: what holds it, and the path it came to, every link followed.
  struct Judged {
    Held held;
    std::string walked;
  };

  explicit Impl(const std::string& folder)
      : app(WithoutSlash(folder)), circle(Around(app, app, &appFolder.held)), own(circle, Whose::Own) {
    appFolder.walked = app;
  }
  ~Impl() {
    if (appFolder.held.fd >= 0) ::close(appFolder.held.fd);
    for (const auto& [path, judged] : folders)
      if (judged.held.fd >= 0) ::close(judged.held.fd);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  std::string Refused() const {
    return db::Refusal("Папка программы " + app, own.flaw(), FixInstall(own.flaw()), kVerdictRule);
  }
  // The walk's refusal becomes the call's, the first of it standing.
  void Refuse() {
    if (refusal.empty()) refusal = Refused();
  }
  void Refuse(Flaw flaw) {
    own.Refuse(std::move(flaw));
    Refuse();
  }

  // The folder `path` (the application folder or one below it), judged once a call; its descriptor
  // -1 where it is missing (`missing` set) or refused (the call's refusal set).
  Judged Folder(const std::string& path, bool& missing) {
    if (path == app) return appFolder;
    if (const auto it = folders.find(path); it != folders.end()) return it->second;
    const Judged parent = Folder(os::ExtractFileDir(path), missing);
    if (parent.held.fd < 0) return {};
    const std::string name = os::ExtractFileName(path);
    Judged judged{Step(parent.held.fd, name.c_str()), parent.walked + "/" + name};
    Held& held = judged.held;
    struct stat st {};
    if (held.fd < 0 || ::fstat(held.fd, &st) != 0) {
      const int err = errno;
      if (held.fd >= 0) ::close(held.fd);
      if (err == ENOENT) missing = true;
      else Refuse(Flaw{path, "недоступна: " + os::ErrorText(err), Problem::Unreadable, path});
      return {};
    }
    if (S_ISLNK(st.st_mode)) {
      ::close(held.fd);
      held = {Followed(parent.held.fd, name, path, st, missing, Walker::Last::Hold), false};
      if (held.fd < 0) return {};
      held.readable = own.Readable();
      judged.walked = own.Walked();
      if (::fstat(held.fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        ::close(held.fd);
        Refuse(Flaw{"путь по ссылке " + path, "не ведет к папке", Problem::Other, path});
        return {};
      }
    } else {
      const Acl acl = AclOf(st, {held, -1, nullptr, path});
      std::optional<Flaw> wrong = own.Judged(st, acl, path, true);
      if (!wrong && !S_ISDIR(st.st_mode)) wrong = Flaw{"", "не является папкой", Problem::Other, path};
      if (wrong) {
        ::close(held.fd);
        if (wrong->where.empty()) wrong->where = Kind(st) + path;
        Refuse(std::move(*wrong));
        return {};
      }
    }
    folders[path] = judged;
    return judged;
  }

  // Where the link `name` of the folder `parent` (`path`, as `st` shows it) leads, walked from "/":
  // its owner must fit, and so must what it leads to.
  int Followed(int parent, const std::string& name, const std::string& path, const struct stat& st, bool& missing,
               Walker::Last last) {
    if (std::optional<Flaw> wrong = own.Judged(st, {}, path, false)) {
      wrong->where = "ссылка " + path;
      Refuse(std::move(*wrong));
      return -1;
    }
    const std::string target = own.TargetOf(parent, name, os::ExtractFileDir(path));
    if (target.empty()) {
      Refuse(Flaw{"ссылка " + path, "ведет по кругу или никуда", Problem::Link, path});
      return -1;
    }
    const int fd = own.Reach(target, true, 1, &missing, false, last);
    if (fd < 0 && !missing && own.Unopened() == 0) {
      Flaw flaw = own.flaw();
      flaw.where = "путь по ссылке " + path + ": " + (flaw.where.empty() ? target : flaw.where);
      Refuse(std::move(flaw));
    }
    return fd;
  }

  // The file `path`, judged as the last step of the walk: with `open`, opened for reading beneath its
  // folder (its descriptor), else looked at (0); `st` its status, `reached` the path the walk came
  // to. -1 with errno set where it is missing (ENOENT), refused (EACCES, the call's refusal set) or
  // cannot be opened as asked.
  int Reach(const std::string& path, bool open, struct stat& st) {
    if (!refusal.empty()) return Failed(EACCES);
    const Walker::Last last = open ? Walker::Last::Read : Walker::Last::Hold;
    bool missing = false;
    if (!path.starts_with(app + "/")) return Ended(own.Reach(path, true, 0, &missing, false, last), open, missing, st);
    const Judged parent = Folder(os::ExtractFileDir(path), missing);
    if (parent.held.fd < 0) return Failed(missing ? ENOENT : EACCES);
    const std::string name = os::ExtractFileName(path);
    if (::fstatat(parent.held.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      const int err = errno;
      if (err == ENOENT) return Failed(ENOENT);
      Refuse(Flaw{path, "недоступен: " + os::ErrorText(err), Problem::Unreadable, path});
      return Failed(EACCES);
    }
    if (S_ISLNK(st.st_mode)) return Ended(Followed(parent.held.fd, name, path, st, missing, last), open, missing, st);
    const int fd = open && S_ISREG(st.st_mode) ? OpenShown(parent.held.fd, name.c_str(), st) : -1;
    const int err = errno;
    const Acl acl = AclOf(st, {{fd, fd >= 0}, parent.held.fd, name.c_str(), path});
    if (std::optional<Flaw> wrong = own.Judged(st, acl, path, false)) {
      if (fd >= 0) ::close(fd);
      if (wrong->where.empty()) wrong->where = Kind(st) + path;
      Refuse(std::move(*wrong));
      return Failed(EACCES);
    }
    reached = parent.walked + "/" + name;
    if (!open) return 0;
    if (fd < 0) return Failed(!S_ISREG(st.st_mode) ? (S_ISDIR(st.st_mode) ? EISDIR : os::kNotRegularFile) : err);
    return fd;
  }

  // What a walk from "/" came to: the file (its status in `st`; its descriptor where `open`), or why not.
  int Ended(int fd, bool open, bool missing, struct stat& st) {
    if (fd >= 0) {
      const bool looked = ::fstat(fd, &st) == 0;
      if (looked) reached = own.Walked();
      if (looked && open) return fd;
      ::close(fd);
      return looked ? 0 : Failed(EIO);
    }
    if (missing) return Failed(ENOENT);
    if (own.Unopened() != 0) return Failed(own.Unopened());
    Refuse();
    return Failed(EACCES);
  }

  static int Failed(int err) {
    errno = err;
    return -1;
  }

  const std::string app;
  Judged appFolder;  // as the circle's walk, or the folder's own walk, opened it
  const Circle circle;
  Walker own;
  std::string refusal;                    // the first of the call
  std::map<std::string, Judged> folders;  // below the folder, judged in this call
  std::string reached;                    // where the last Reach came to
};

VerdictFiles::VerdictFiles(const std::string& appFolder) : impl_(std::make_unique<Impl>(appFolder)) {
  Impl& i = *impl_;
  // The folder's path as the circle was drawn from it, where that can be: it is walked as it was seen.
  bool fits = false;
  Held& folder = i.appFolder.held;
  if (folder.fd < 0 || !i.own.Along(i.app, fits)) {
    if (folder.fd >= 0) ::close(folder.fd);
    folder = {i.own.Reach(i.app, true, 0), false};
    folder.readable = i.own.Readable();
    i.appFolder.walked = i.own.Walked();
    fits = folder.fd >= 0;
  }
  if (!fits) {
    i.Refuse();
    return;
  }
  // What else the folder holds is judged as a call comes to read it (FileRefusal): schema/ may hold
  // any number of schemas, of which a call reads one or two. Which of them stand decides whether a
  // report is validated, so schema/ itself is judged first.
  struct stat st {};
  i.Reach(i.app + "/Check.ini", false, st);
  bool missing = false;
  i.Folder(i.app + "/schema", missing);
}

VerdictFiles::~VerdictFiles() = default;

const std::string& VerdictFiles::Refusal() const { return impl_->refusal; }

std::string VerdictFiles::FileRefusal(const std::string& path) {
  struct stat st {};
  impl_->Reach(path, false, st);
  return impl_->refusal;
}

bool VerdictFiles::Look(const std::string& path, struct stat& now) { return impl_->Reach(path, false, now) == 0; }

int VerdictFiles::Open(const std::string& path) {
  struct stat st {};
  return impl_->Reach(path, true, st);
}

ini::IniFile VerdictFiles::Settings() {
  const std::string path = impl_->app + "/Check.ini";
  return ini::IniFile::ReadOnce(path, Open(path));
}

std::string VerdictFiles::DatabaseRefusal(const std::string& database, JudgedDatabase* decided) {
  Impl& i = *impl_;
  if (decided != nullptr) *decided = {};
  // A server's database is the server's.
  if (database.empty() || database[0] != '/') return "";
  if (!InDbFolder(i.app, database)) return NamedDatabaseRefusal(i.circle, database, decided);
  struct stat st {};
  if (Look(database, st)) Decided(st, i.reached, decided);
  return i.refusal;
}

int OpenVerdictFile(const std::string& appFolder, const std::string& path, std::string& refusal) {
  refusal.clear();
  const std::string app = WithoutSlash(appFolder);
  const Circle circle = Around(app, app);
  Walker walker(circle, Whose::Own);
  bool missing = false;
  const int fd = walker.Reach(path, true, 0, &missing, false, Walker::Last::Read);
  if (fd >= 0 || walker.Unopened() != 0) return fd;
  const Flaw& flaw = walker.flaw();
  if (missing || (flaw.where.empty() && flaw.problem == Problem::Other && flaw.path == path)) {
    errno = ENOENT;
    return -1;
  }
  refusal = (flaw.where.empty() ? flaw.path : flaw.where) + " " + flaw.why;
  errno = EACCES;
  return -1;
}

}  // namespace rovlak::db
