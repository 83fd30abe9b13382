#include "platform/db/known_files.h"

#include <map>
#include <mutex>

#include "platform/os/file_stamp.h"

namespace rovlak::db {

namespace {

// Enough for every file a walk of an installation and its engine meets; past it the walk reads
// afresh what it meets next.
constexpr std::size_t kMaxKept = 8192;

struct Kept {
  os::FileStamp stamp;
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

}  // namespace

bool KnownAcl(const struct stat& st, AclBytes& acl) {
  Known& known = Files();
  const std::lock_guard lock(known.mutex);
  const auto it = known.files.find({st.st_dev, st.st_ino});
  if (it == known.files.end() || !os::Stands(it->second.stamp, st)) return false;
  acl = it->second.acl;
  return true;
}

void KeepAcl(const struct stat& st, const struct timespec& readFrom, const AclBytes& acl) {
  const os::FileStamp stamp = os::StampOf(st, readFrom);
  if (!stamp.kept) return;
  Known& known = Files();
  const std::lock_guard lock(known.mutex);
  if (known.files.size() >= kMaxKept) known.files.clear();
  known.files[{st.st_dev, st.st_ino}] = Kept{stamp, acl};
}

}  // namespace rovlak::db
