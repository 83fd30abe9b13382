// Where the database engine of this process keeps its lock files, chosen once, before it starts.
// Engines see each other's attachments only through a lock folder they share.
#pragma once

#include <string>

namespace rovlak::db::engine {

// - the folder FIREBIRD_LOCK names, as the library decided it (trust.h), shared with whoever names it;
// - else a folder of this process's own, made fresh (0700, in $XDG_RUNTIME_DIR when it is the
//   user's, else /tmp, else /var/tmp: the first with room for the engine's files), which goes when
//   the process ends (a killed process's goes at the user's next choice). Such an engine shares no
//   locks, so it attaches only database files marked read-only, which no engine writes.
// `refusal` says, in the user's words, why no folder could be had; the engine is then never started.
struct LockFolder {
  std::string path;
  bool shared = true;  // false: this process's own
  std::string refusal;
};
const LockFolder& ProcessLockFolder();
// Removes a folder of this process's own, whole; false where the folder is shared.
bool RemoveOwnLockFolder() noexcept;

}  // namespace rovlak::db::engine
