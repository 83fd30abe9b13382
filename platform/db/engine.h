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

// Ends the engine as a process's end would, in a lock folder it shares: what the engines there use
// together is the last one's to remove. The process ends within two seconds after.
void EndSharedEngine() noexcept;
// Removes from a shared lock folder the files engines killed there left for good, and only theirs.
void RemoveDeadTraceFiles(const std::string& folder) noexcept;

}  // namespace rovlak::db::engine
