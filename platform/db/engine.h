// The database engine itself, as the helper program RovlakDb runs it: a process of our own, never a
// host's, since the embedded engine is a process-wide server (a lock folder read from the
// environment once, handlers of its own for signals and exit). The library reaches it through
// db::Database (client.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/db/db.h"
#include "platform/db/result.h"

namespace rovlak::os {
class Folder;
}

namespace rovlak::db::engine {

// One attachment. Statements outside Begin/Commit run in a read-committed transaction that the
// connection keeps; Execute commits it after each statement. The rest as db::Database says.
class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // `name`: what the engine attaches, a name of its root's databases.conf or a server's database;
  // `shown`: the file behind that name, or the server's database, as the user's messages name it.
  // `readOnly`: attached only where the file carries the read-only mark, read before the engine opens
  // it, through one descriptor opened beneath its folder: of the file `judged` names where a walk
  // judged one (another in its place is refused). Throws DbError, or std::bad_alloc where the engine's
  // memory ran short.
  void Open(const std::string& name, const std::string& shown, const ConnectParams& login, bool readOnly,
            const JudgedDatabase& judged = {});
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

// The SQL of a statement of the build's, and whether it writes; DbError for a number it does not know.
struct StatementText {
  std::string_view sql;
  bool writes = false;
};
StatementText TextOf(std::uint16_t statement);

// Another process changes a copy of the same database file: the caller may ask again.
class TurnTaken : public DbError {
 public:
  using DbError::DbError;
};

// A copy of the database file `database` that this process makes beside it, which nobody else has
// open: the engine's root links to it as wire::kCopyAlias, and it may be written whatever the lock
// folder. Changes of one file take turns: each copies the file the one before put in place, so none
// is lost to a later rename; the turn is the lock of the file's folder (which the engine never takes),
// held while the copy lives, and TurnTaken is thrown while another holds it. The copy goes with this
// object unless it took the file's place. The file copied is the one `judged` names where a walk
// judged one: another put in its place since is refused. Throws DbError with the reason, in the
// user's words, where it cannot be made.
class DatabaseCopy {
 public:
  explicit DatabaseCopy(const std::string& database, const JudgedDatabase& judged = {});
  ~DatabaseCopy();
  DatabaseCopy(const DatabaseCopy&) = delete;
  DatabaseCopy& operator=(const DatabaseCopy&) = delete;
  // Its read-only mark, which only a copy of its own gets changed by this process.
  void Mark(const ConnectParams& login, bool readOnly);
  // In the file's place, in one step.
  void TakePlace();

 private:
  void Drop() noexcept;
  std::string database_;
  std::unique_ptr<os::Folder> folder_;  // the file's, locked: the turn
  std::string hidden_;                  // the copy's name in it
  int fd_ = -1;  // held locked while it lives: a copy nobody holds is a killed one's
  bool placed_ = false;
};

// Ends the engine as a process's end would, in a lock folder it shares: what the engines there use
// together is the last one's to remove. The process ends within two seconds after.
void EndSharedEngine() noexcept;
// Removes from a shared lock folder the files engines killed there left for good, and only theirs.
void RemoveDeadTraceFiles(const std::string& folder) noexcept;

}  // namespace rovlak::db::engine
