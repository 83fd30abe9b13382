// What the file system of an open file or folder promises, by its kind: whether one kernel holds
// every lock on its files, whether its stamps are this kernel's, and how it says that it is full.
#pragma once

namespace rovlak::os {

// Whether a lock taken on a file of the folder open as `fd` meets every process that writes there:
// file systems of a disc of this machine and of its memory. FUSE (fusefat, ntfs-3g, a share mounted
// twice), NFS, SMB and the like are left out: a lock taken through one mount or on one machine is
// not seen through another.
bool LocksReachEveryWriter(int fd);

// Whether the stamps of the file open as `fd` are this kernel's, its ctime moved at every change:
// file systems of a local disc and of memory. FUSE (fusefat keeps inode, mode, ctime and mtime of a
// file rewritten in place), FAT's two-second stamps, a share whose server's clock is not this one are
// not: what was read of a file there stands only while its bytes do.
bool StampsTell(int fd);

// The reason `err` a write or a creation through `fd` (a file or its folder) failed for, ENOSPC where
// the file system has no free block left: a FAT stick through FUSE answers a full disc with EPERM.
int FullDiscOr(int fd, int err);

}  // namespace rovlak::os
