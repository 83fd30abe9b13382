// What the trust walk (trust.cpp) read of a file, kept for as long as the kernel shows the file as it
// was (os::Stands, file_stamp.h): the walk asks again only about what changed.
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

// Keeps what was read of that ACL, read after `readFrom` (os::ReadBegins) and after `st` was taken.
void KeepAcl(const struct stat& st, const struct timespec& readFrom, const AclBytes& acl);

}  // namespace rovlak::db
