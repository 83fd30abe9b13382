// The reference-data module of one check call: the settings file beside the library, the
// connection to the reference database and the error log for a database that cannot be opened.
// The attachment stays with the process for later calls (which see what others committed
// meanwhile); one that failed a look-up is dropped at the end of the call and attached afresh by
// the next.
//
//   TfmDM dm(appDir);   // opens what it can; never throws for a missing database
//   ctx.fmDM = &dm;
//   auto rows = dm.Select(db::Statement::Okved, {{"CODE", code}});
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/db/db.h"

namespace rovlak {

namespace ini {
class IniFile;
}


class TfmDM {
 public:
  // appDir is the library's folder; empty means the folder of the module that holds this code.
  // `quietLog`: the caller (the program's command line) says every failure of the call in one line
  // of its own, so a log that cannot be written is not said on standard error. Given here, as the
  // attach starts here and a refusal before the engine's start is logged at once. `settings`: the
  // call's Check.ini as it read it once (IniFile::ReadOnce); else the module reads it once itself.
  // `judged`: the database file as the call's walk judged it (db::VerdictFiles::DatabaseRefusal), which
  // the engine's process is handed and each later call compares with the one it attached.
  explicit TfmDM(std::string appDir = {}, bool quietLog = false, const ini::IniFile* settings = nullptr,
                 const db::JudgedDatabase* judged = nullptr);
  ~TfmDM();
  TfmDM(const TfmDM&) = delete;
  TfmDM& operator=(const TfmDM&) = delete;

  // The library's folder, with its trailing "/".
  const std::string& ModuleDir() const { return moduleDir_; }
  // The database name in force as [DB] PATH of Check.ini keeps it (relative to the library's
  // folder by default), and the path the module tried to open.
  const std::string& DatabaseName() const { return databaseName_; }
  const std::string& DatabasePath() const { return databasePath_; }
  bool Connected() const;
  ini::IniFile& iniDb() { return *iniDb_; }

  // Runs a statement on the reference database; values reach it only as the named parameters.
  // Throws db::DbError when the database is not open or the statement fails.
  db::Rows Select(db::Statement statement, const db::Params& params = {});
  // The same for tables that no check changes: an identical look-up is answered from memory for
  // the rest of this module's life (one check call).
  db::Rows SelectRemembered(db::Statement statement, const db::Params& params = {});
  // Sends a look-up ahead of need: the engine runs it while the check goes on, and the Select of the
  // same statement and values takes its rows. Nothing is said of a failure here: that Select says it.
  void SelectAhead(db::Statement statement, const db::Params& params = {});

  // Whether the database was lost under a look-up of this module (its engine's process ended or did
  // not answer): every look-up fails at once from then on, with the reason of the loss.
  bool Lost() const { return !lostReason_.empty(); }
  const std::string& LostReason() const { return lostReason_; }
  // True once after the loss, false ever after: the call says the loss once.
  bool LossToSay() { return Lost() && !std::exchange(lossSaid_, true); }

  // Appends "date time:message" to CheckErr.log in the library's folder where this user may write
  // it; creates the log only in a folder that is this user's and nobody else's to write. Where it
  // cannot be written, the line goes to standard error, unless the caller says every failure of the
  // call itself (quietLog). Never throws.
  void WriteErrorLog(std::string_view message) const noexcept;

 private:
  std::string moduleDir_;
  std::unique_ptr<ini::IniFile> iniDb_;
  std::string databaseName_;
  std::string databasePath_;
  db::ConnectParams params_;
  db::JudgedDatabase judged_;  // the database file as the call's walk judged it
  void Connect() const;
  void OpenFailed() const;  // from a catch block
  mutable bool attempted_ = false;
  mutable bool settled_ = false;
  mutable std::shared_ptr<db::Database> IBDatabase;
  bool failedLookup_ = false;
  std::string lostReason_;
  bool lossSaid_ = false;
  const bool logQuiet_;
  mutable bool logUnwritable_ = false;  // a line went to standard error instead
  mutable std::string openFailure_;     // why the database did not open, in the user's words
  mutable bool refused_ = false;        // the engine's process was refused: openFailure_ says it all
  mutable bool openShortOfMemory_ = false;  // the reads then end as memory that ran short
  std::unordered_map<std::string, db::Rows> remembered_;
  std::unordered_map<std::string, std::uint64_t> aheads_;  // look-ups sent ahead, by statement and values
};

}  // namespace rovlak
