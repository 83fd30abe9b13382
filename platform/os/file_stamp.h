// Whether what was read of a file (a judgement of it, its ACL, a schema compiled from it) still
// stands: one rule for every cache of the library. The kernel moves a file's change time (ctime)
// whenever its contents, owner, mode, ACL or link count change, and nobody can set it back; so while
// the file is the same one (device, inode) with the same ctime, owner and mode, what was read of it
// stands. A file that changed within the file system's time granularity of the read is not kept: a
// second change in that moment could leave its ctime as it was.
#pragma once

#include <sys/stat.h>
#include <time.h>

namespace rovlak::os {

// The coarsest time stamps of a file system Linux mounts (FAT's two seconds), and more than a tick
// of the kernel's coarse clock, which stamps ctime.
inline constexpr time_t kStampGranularitySeconds = 3;

struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  struct timespec changed {};
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  bool kept = false;  // false: taken too soon after a change to tell a later one apart
};

// The moment a read begins, before the status it is stamped with is taken.
inline struct timespec ReadBegins() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

// The stamp of the file `st` describes, read from `readFrom` on (ReadBegins, before `st` was taken).
inline FileStamp StampOf(const struct stat& st, const struct timespec& readFrom) {
  return FileStamp{st.st_dev,  st.st_ino, st.st_ctim, st.st_mode, st.st_uid, st.st_gid,
                   st.st_ctim.tv_sec + kStampGranularitySeconds <= readFrom.tv_sec};
}

// Whether what was read under `was` stands for the file as `now` shows it.
inline bool Stands(const FileStamp& was, const struct stat& now) {
  return was.kept && was.device == now.st_dev && was.inode == now.st_ino &&
         was.changed.tv_sec == now.st_ctim.tv_sec && was.changed.tv_nsec == now.st_ctim.tv_nsec &&
         was.mode == now.st_mode && was.uid == now.st_uid && was.gid == now.st_gid;
}

}  // namespace rovlak::os
