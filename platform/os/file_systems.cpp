#include "platform/os/file_systems.h"

#include <sys/vfs.h>

#include <cerrno>

namespace rovlak::os {

namespace {

struct Kind {
  unsigned long magic;
  bool locksReach;  // one kernel holds every lock on its files
  bool stampsTell;  // its ctime is this kernel's, moved at every change
};

constexpr Kind kKinds[] = {
    {0xEF53, true, true},        // ext2, ext3, ext4
    {0x58465342, true, true},    // xfs
    {0x9123683E, true, true},    // btrfs
    {0xF2F52010, true, true},    // f2fs
    {0x2FC12FC1, true, true},    // zfs
    {0xCA451A4E, true, true},    // bcachefs
    {0x52654973, true, true},    // reiserfs
    {0x3153464A, true, true},    // jfs
    {0x4D44, true, false},       // FAT (the kernel's own driver): two-second stamps
    {0x2011BAB0, true, false},   // exfat
    {0x5346544E, true, false},   // ntfs, ntfs3
    {0x01021994, true, true},    // tmpfs
    {0x858458F6, true, true},    // ramfs
    {0x794C7630, true, true},    // overlay (a container's own files)
};

const Kind* KindOf(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return nullptr;
  for (const Kind& kind : kKinds)
    if (kind.magic == static_cast<unsigned long>(fs.f_type)) return &kind;
  return nullptr;
}

}  // namespace

bool LocksReachEveryWriter(int fd) {
  const Kind* kind = KindOf(fd);
  return kind != nullptr && kind->locksReach;
}

bool StampsTell(int fd) {
  const Kind* kind = KindOf(fd);
  return kind != nullptr && kind->stampsTell;
}

int FullDiscOr(int fd, int err) {
  struct statfs fs {};
  if ((err == EPERM || err == EIO) && ::fstatfs(fd, &fs) == 0 && fs.f_blocks != 0 && fs.f_bavail == 0) return ENOSPC;
  return err;
}

}  // namespace rovlak::os
