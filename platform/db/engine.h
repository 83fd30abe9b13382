// The database engine itself, as the helper program RovlakDb runs it: a process of our own, never a
// host's, since the embedded engine is a process-wide server (a lock folder read from the
// environment once, handlers of its own for signals and exit). The library reaches it through
// db::Database (client.cpp).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/db/db.h"
#include "platform/db/result.h"

namespace rovlak::db::engine {

// One attachment. Statements outside Begin/Commit run in a read-committed transaction that the
// connection keeps; Execute commits it after each statement. The rest as db::Database says.
class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // ownCopy: a file the caller made and nobody else has open, which may be written whatever the
  // lock folder. Throws DbError, or std::bad_alloc where the engine's memory ran short.
  void Open(const ConnectParams& params, bool ownCopy);
  std::string Close() noexcept;
  bool EngineOutOfMemory() const;
  bool EndReads() noexcept;
  void Query(std::string_view sql, const Params& params, ResultData& out);
  std::int64_t Execute(std::string_view sql, const Params& params);
  void Begin();
  void Commit();
  void Rollback();
  bool ReadOnly() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Marks a database file read-only or writable; refused where the engine keeps its locks to itself.
void SetReadOnly(const ConnectParams& params, bool readOnly);
// The same for a file nobody else has open.
void ChangeReadOnlyMark(const ConnectParams& params, bool readOnly);

// A folder the environment names is used only when every folder on its path, opened from "/" one at
// a time without following links, belongs to root or this user and nobody else may write it (a sticky
// folder such as /tmp may hold it); a configuration folder's plugins, intl, lib and UDF with all they
// hold as well. Nobody else can then change what the name leads to, so the engine is given the name:
// it keeps the names of its files in files other engines read (the lock folder's) and resolves what it
// loads to real paths (the configuration's), so no other name of the folder would serve. The refusal
// names the folder as the user wrote it and what is wrong.

// Where the engine keeps its lock files, chosen once, before it starts. Engines see each other's
// attachments only through a lock folder they share:
//  - the folder FIREBIRD_LOCK names, when the user named one and it is trusted, shared with whoever
//    names it;
//  - else a folder of this process's own, made fresh (0700, in $XDG_RUNTIME_DIR when it is the
//    user's, else /tmp, else /var/tmp: the first with room for the engine's files), which goes when
//    the process ends (a killed process's goes at the user's next choice). Such an engine shares no
//    locks, so it attaches only database files marked read-only, which no engine writes.
// `refusal` says, in the user's words, why no folder could be had; the engine is then never started.
struct LockFolder {
  std::string path;
  bool shared = true;  // false: this process's own
  std::string refusal;
};
const LockFolder& ProcessLockFolder();
// The lock folder's own files go now: a folder of this process's own whole, in a shared one what
// this engine was the last to use (the process ends at once after, within two seconds).
void RemoveOwnLockFolder() noexcept;
// Removes from a shared lock folder the files engines killed there left for good, and only theirs.
void RemoveDeadTraceFiles(const std::string& folder) noexcept;

// Points the engine at its configuration before it starts: the folder FIREBIRD names, else `own`
// where it holds a firebird.conf.
void UseConfiguration(const std::string& own);
// Why the engine may not start with its folders (the lock folder's first); empty when it may.
std::string FoldersRefusal();
// Whether an attach has started the engine in this process.
bool EngineStarted() noexcept;

}  // namespace rovlak::db::engine
