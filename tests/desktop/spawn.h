// Running a program as a user would, in a process of its own that starts with no locale and no
// database engine of the test's.
#pragma once
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace rovlak::testing {

struct Ended {
  int status = -1;
  std::string output;  // standard output and error together
  bool Exited(int code) const;
};

// Starts args[0] with this process's environment less its locale, its database client settings
// and its library path, plus `set`; standard output and error go to outFile. 0 when it could not
// start.
pid_t Start(const std::vector<std::string>& args, const std::map<std::string, std::string>& set,
            const std::string& outFile);
// Waits for a program Start started.
Ended Finish(pid_t pid, const std::string& outFile);
// The calling process's own mount namespace in which `folder` is read-only, as on a disc or a
// read-only share; root writes through permissions, not through a read-only mount. System calls
// only: it runs between fork and exec. uidMap and gidMap ("0 UID 1") serve where the namespace
// needs a user namespace of its own.
bool ReadOnlyFolder(const char* folder, const char* uidMap, const char* gidMap);
// The same namespace, in which `folder` is a small memory disk holding the `seed` files (pairs of a
// file and its path there, ended by a null) and a hidden filler that leaves no byte free.
bool FullDisk(const char* folder, const char* const* seed, const char* uidMap, const char* gidMap);

// `args` run as the user and group `who` with no other groups (root's as they are).
std::vector<std::string> AsUser(uid_t who, std::vector<std::string> args);
// Two names of the folder `dir` exchanged in one step. A system call alone: it runs after a fork too.
bool ExchangeNames(int dir, const char* a, const char* b);

inline Ended Spawn(const std::vector<std::string>& args, const std::map<std::string, std::string>& set,
                   const std::string& outFile) {
  return Finish(Start(args, set, outFile), outFile);
}

}  // namespace rovlak::testing
