#include "platform/db/known_files.h"

#include <time.h>

#include <map>
#include <mutex>

namespace rovlak::db {

namespace {

// The coarsest time stamps of a file system Linux mounts (FAT's two seconds), and more than a tick
// of the kernel's coarse clock, which stamps ctime.
constexpr time_t kGranularitySeconds = 3;
// Enough for every file a walk of an installation and its engine meets; past it the walk reads
// afresh what it meets next.
constexpr std::size_t kMaxKept = 8192;

struct Kept {
  struct timespec changed;
  mode_t mode;
  uid_t uid;
  gid_t gid;
  AclBytes acl;
};

struct Known {
  std::mutex mutex;
  std::map<std::pair<dev_t, ino_t>, Kept> files;
};

Known& Files() {
  static Known* known = new Known;  // never destroyed: a host's thread may walk while it exits
  return *known;
}

bool Same(const Kept& kept, const struct stat& st) {
  return kept.changed.tv_sec == st.st_ctim.tv_sec && kept.changed.tv_nsec == st.st_ctim.tv_nsec &&
         kept.mode == st.st_mode && kept.uid == st.st_uid && kept.gid == st.st_gid;
}

}  // namespace

bool KnownAcl(const struct stat& st, AclBytes& acl) {
  Known& known = Files();
  const std::lock_guard lock(known.mutex);
  const auto it = known.files.find({st.st_dev, st.st_ino});
  if (it == known.files.end() || !Same(it->second, st)) return false;
  acl = it->second.acl;
  return true;
}

void KeepAcl(const struct stat& st, const struct timespec& readFrom, const AclBytes& acl) {
  if (st.st_ctim.tv_sec + kGranularitySeconds > readFrom.tv_sec) return;
  Known& known = Files();
  const std::lock_guard lock(known.mutex);
  if (known.files.size() >= kMaxKept) known.files.clear();
  known.files[{st.st_dev, st.st_ino}] = Kept{st.st_ctim, st.st_mode, st.st_uid, st.st_gid, acl};
}

}  // namespace rovlak::db
