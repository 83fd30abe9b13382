// The lock folder of this process's database engine (db.h, LockFolder).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/db/db.h"

namespace rovlak::db {

namespace {

// The engine's own folder when FIREBIRD_LOCK names none.
constexpr const char* kEngineLockFolder = "/tmp/firebird";

bool InGroup(gid_t gid) {
  if (getegid() == gid) return true;
  const int n = getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(n));
  const int got = getgroups(n, groups.data());
  for (int i = 0; i < got; ++i) {
    if (groups[static_cast<std::size_t>(i)] == gid) return true;
  }
  return false;
}

// The engine opens every lock file of its folder that belongs to a database it attaches.
bool EveryEntryOpen(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  bool open = true;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) continue;  // gone meanwhile
    const int wanted = S_ISDIR(st.st_mode) ? R_OK | W_OK | X_OK : R_OK | W_OK;
    if (S_ISLNK(st.st_mode) || access(path.c_str(), wanted) != 0) {
      open = false;
      break;
    }
  }
  closedir(dir);
  return open;
}

// Whether this user may keep lock files in the shared folder without locking anyone else out of it.
// A folder of another user takes this user's files only when it is meant for a group: a file this
// user made there would otherwise be closed to its owner.
bool SharedUsable(const std::string& folder) {
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0) {
    if (errno != ENOENT) return false;
    // Made as the engine makes it; whoever is first owns it, and the others keep their own.
    if (mkdir(folder.c_str(), 0770) == 0) chmod(folder.c_str(), 0770);
    if (lstat(folder.c_str(), &st) != 0) return false;
  }
  if (!S_ISDIR(st.st_mode)) return false;  // a link or a file is nobody's lock folder
  if (st.st_uid != geteuid()) {
    const bool forGroup = (st.st_mode & S_ISGID) != 0 && (st.st_mode & S_IRWXG) == S_IRWXG && InGroup(st.st_gid);
    if (!forGroup) return false;
  }
  return access(folder.c_str(), R_OK | W_OK | X_OK) == 0 && EveryEntryOpen(folder);
}

// A folder of this user's alone: made when missing, refused when it is another's or no folder.
bool OwnFolder(const std::string& folder) {
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
  return (st.st_mode & 077) == 0 || chmod(folder.c_str(), 0700) == 0;
}

// The user's runtime folder counts only as the user's own: a variable inherited from another user
// (a program started through su or setpriv) names a folder this user must not use.
bool OwnRuntimeFolder(const std::string& folder) {
  struct stat st {};
  return !folder.empty() && folder.front() == '/' && lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

LockFolder ChooseLockFolder(const std::string& shared, const std::string& runtime, const std::string& tmp) {
  if (SharedUsable(shared)) return {shared, true, {}};
  LockFolder own{{}, false, shared};
  if (OwnRuntimeFolder(runtime) && OwnFolder(runtime + "/firebird")) {
    own.path = runtime + "/firebird";
    return own;
  }
  const std::string mine = tmp + "/firebird-" + std::to_string(geteuid());
  if (OwnFolder(mine)) {
    own.path = mine;
    return own;
  }
  // Someone holds that name: a fresh folder serves this process.
  std::string unique = mine + "-XXXXXX";
  if (mkdtemp(unique.data()) != nullptr) own.path = unique;
  return own;
}

const LockFolder& ProcessLockFolder() {
  static const LockFolder chosen = [] {
    const char* named = std::getenv("FIREBIRD_LOCK");
    if (named != nullptr && *named != '\0') return LockFolder{named, true, {}};
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    LockFolder folder = ChooseLockFolder(kEngineLockFolder, runtime != nullptr ? runtime : "", "/tmp");
    if (!folder.shared && !folder.path.empty()) setenv("FIREBIRD_LOCK", folder.path.c_str(), 1);
    return folder;
  }();
  return chosen;
}

}  // namespace rovlak::db
