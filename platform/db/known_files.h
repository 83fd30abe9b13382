// What the trust walk (trust.cpp) read of a file, kept for as long as the kernel shows the file as it
// was. The kernel moves a file's change time (ctime) whenever its owner, mode, ACL, link target or
// contents change, and nobody can set it back; so while a file's ctime, owner and mode stand, what
// was read of it stands too, and the walk asks again only about what changed. A file that changed
// within the file system's time granularity of the read is not kept: a second change in that moment
// could leave its ctime as it was.
#pragma once

#include <sys/stat.h>

#include <string>

namespace rovlak::db {

// The access ACL (system.posix_acl_access) of a file as the kernel gave it.
struct AclBytes {
  bool present = false;
  std::string bytes;
};

// The ACL of the file `st` describes, as read while it stood as `st` shows it; false where that is
// not known.
bool KnownAcl(const struct stat& st, AclBytes& acl);

// Keeps what was read of that ACL, read after `readFrom` (CLOCK_REALTIME) and after `st` was taken.
void KeepAcl(const struct stat& st, const struct timespec& readFrom, const AclBytes& acl);

}  // namespace rovlak::db
