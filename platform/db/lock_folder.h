// The folders of this process's database engine, made once, before it starts, as the library
// decided them (trust.h). Engines see each other's attachments only through a lock folder they share.
#pragma once

#include <string>

#include "platform/db/wire.h"

namespace rovlak::db::engine {

// Its own folder, made fresh beneath the folder the library handed (descriptor wire::kBase: the
// user's runtime folder, /tmp, /var/tmp, /dev/shm or root's /run), 0700, holding its root folder
// ("root": the files and links the setup names, which are all the engine reads of configuration) and
// its temporary files, and its locks unless the setup names a lock folder to share. It goes when the
// process ends (a killed process's goes with its keeper, or at the same user's next start there). An engine with its own locks shares
// none, so it attaches only database files marked read-only, which no engine writes.
// `refusal` says, in the user's words, why the folders could not be made; the engine is then never
// started. The engine learns its folders from this process's environment (FIREBIRD, FIREBIRD_LOCK,
// FIREBIRD_TMP), set here.
struct LockFolder {
  std::string path;
  bool shared = true;  // false: this process's own
  std::string refusal;
  std::string root;  // the engine's root folder
};
const LockFolder& MakeEngineFolders(const wire::Setup& setup);
// What MakeEngineFolders made; empty before.
const LockFolder& ProcessLockFolder();
// Removes this process's own folder, whole; whether it held the locks.
bool RemoveOwnLockFolder() noexcept;
// Removes the folders that this user's killed engines left beneath the folder the library handed
// (those whose lock nobody holds): the engine's own among them once it was killed.
void RemoveKilledFolders() noexcept;

}  // namespace rovlak::db::engine
