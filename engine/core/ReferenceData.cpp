#include "engine/core/ReferenceData.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <mutex>
#include <vector>

#include "platform/db/settings.h"
#include "platform/db/trust.h"
#include "platform/format/format.h"
#include "platform/ini/ini.h"
#include "platform/os/os.h"

namespace rovlak {

namespace {
std::string WithSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

// The attachments of this process by what they were opened with. Attaching starts the engine, which
// costs more than a whole check of a small report, so a check call takes the one it needs from here
// and leaves it for the next. Never destroyed: the engine's process ends with this one.
struct Attachments {
  struct Entry {
    db::ConnectParams params;
    std::shared_ptr<db::Database> db;
  };
  std::mutex mutex;
  std::vector<Entry> entries;
};
constexpr std::size_t kKeptAttachments = 4;

Attachments& Pool() {
  static Attachments* pool = new Attachments;
  return *pool;
}

bool SameParams(const db::ConnectParams& a, const db::ConnectParams& b) {
  return a.database == b.database && a.user == b.user && a.password == b.password;
}

// `ended`: how the engine of an attachment kept from an earlier call ended meanwhile, where it did.
std::shared_ptr<db::Database> Acquire(const db::ConnectParams& params, const db::JudgedDatabase& judged,
                                      std::string& ended) {
  Attachments& pool = Pool();
  std::lock_guard lock(pool.mutex);
  for (auto it = pool.entries.begin(); it != pool.entries.end(); ++it) {
    if (!SameParams(it->params, params)) continue;
    if (it->db->EngineOutOfMemory() || it->db->Lost()) {  // its engine has been ended
      ended = it->db->TakeEnd();
      pool.entries.erase(it);
      break;
    }
    if (!it->db->FileReplaced(judged)) return it->db;
    // A calendar import put a new file in the old one's place: the next check reads the new one.
    if (it->db.use_count() == 1) it->db->Close();
    pool.entries.erase(it);
    break;
  }
  auto db = std::make_shared<db::Database>();
  db->StartOpen(params, judged);
  // The oldest attachment that no module holds makes room.
  if (pool.entries.size() >= kKeptAttachments) {
    for (auto it = pool.entries.begin(); it != pool.entries.end(); ++it) {
      if (it->db.use_count() == 1) {
        it->db->Close();
        pool.entries.erase(it);
        break;
      }
    }
  }
  pool.entries.push_back({params, db});
  return db;
}

// Takes the attachment out of the pool and closes it; the close's complaint, if any.
std::string Drop(const std::shared_ptr<db::Database>& db) {
  Attachments& pool = Pool();
  std::lock_guard lock(pool.mutex);
  std::erase_if(pool.entries, [&](const Attachments::Entry& e) { return e.db == db; });
  return db->Close();
}
}  // namespace

TfmDM::TfmDM(std::string appDir, bool quietLog, const ini::IniFile* settings, const db::JudgedDatabase* judged)
    : moduleDir_(WithSlash(appDir.empty() ? os::ModuleDir() : std::move(appDir))),
      iniDb_(std::make_unique<ini::IniFile>(settings != nullptr ? *settings
                                                                : ini::IniFile::ReadOnce(moduleDir_ + "Check.ini"))),
      logQuiet_(quietLog) {
  db::ConnectParams params;
  try {
    databaseName_ = db::DatabaseSetting(*iniDb_);
    params = db::ReadConnectSettings(*iniDb_, moduleDir_);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    databaseName_ = "db/Rovlak.gdb";
    params.database = db::ResolveDatabasePath(databaseName_, moduleDir_);
  }
  databasePath_ = params.database;
  if (judged != nullptr) judged_ = *judged;
  params_ = std::move(params);
  // The engine attaches while the report is read; the first look-up waits for it.
  Connect();

  // The path in force becomes the stored setting, also after a failed open. Only an empty setting
  // differs from it, and what it then takes is the default that an empty setting means anyway: a
  // settings file this user may not write (an installation shared by several users) loses nothing.
  try {
    if (iniDb_->ReadString("DB", "PATH", "") != databaseName_) iniDb_->WriteString("DB", "PATH", databaseName_);
  } catch (const std::exception&) {
  }
}

// The call's reads end with it. An attachment that failed a look-up is closed; one that cannot be
// closed cleanly (the engine shut down under it) ends nothing but the connection: its message
// goes to the error log.
TfmDM::~TfmDM() {
  // An attach that failed is logged by the call that started it, asked or not.
  if (!Connected()) return;
  for (const auto& [key, request] : aheads_) IBDatabase->Unwanted(request);
  if (!failedLookup_) {
    if (IBDatabase->EndReads()) return;
  }
  const std::string error = Drop(IBDatabase);
  // A lost database was logged when the loss was said.
  if (!error.empty() && failedLookup_ && !Lost()) WriteErrorLog(error);
}

void TfmDM::Connect() const {
  attempted_ = true;
  // An engine that ended since the last call is said in the log: the check goes on with a new one.
  std::string ended;
  try {
    IBDatabase = Acquire(params_, judged_, ended);
  } catch (...) {
    if (!ended.empty()) WriteErrorLog(ended + " после предыдущей проверки");
    OpenFailed();
    return;
  }
  if (!ended.empty()) WriteErrorLog(ended + " после предыдущей проверки; эта проверка запустила его заново");
}

bool TfmDM::Connected() const {
  if (!attempted_) Connect();
  if (IBDatabase && !settled_) {
    settled_ = true;
    try {
      IBDatabase->Settle();
    } catch (...) {
      Drop(IBDatabase);
      IBDatabase.reset();
      OpenFailed();
    }
  }
  return IBDatabase != nullptr;
}

void TfmDM::OpenFailed() const {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    // Not a fault of the installation: the check that needed the database ends with its finding.
    openShortOfMemory_ = true;
    openFailure_ = "недостаточно памяти";
  } catch (const db::Refused& e) {
    // What to mend comes first; that the database is not open follows from it.
    openFailure_ = e.what();
    refused_ = true;
    WriteErrorLog(openFailure_);
  } catch (const std::exception& e) {
    openFailure_ = e.what();
    WriteErrorLog("Справочная база данных не открыта: " + databasePath_ + ". " + openFailure_);
  } catch (...) {
    openFailure_ = "неизвестная ошибка";
  }
}

namespace {
std::string LookupKey(db::Statement statement, const db::Params& params) {
  std::string key = std::to_string(static_cast<int>(statement));
  for (const db::Param& p : params) {
    key += '\0';
    key += p.name;
    key += p.value.IsText() ? 'T' : p.value.IsNull() ? 'N' : p.value.IsDateTime() ? 'D' : 'V';
    key += p.value.AsString();
  }
  return key;
}
}  // namespace

void TfmDM::SelectAhead(db::Statement statement, const db::Params& params) {
  if (!IBDatabase) return;
  try {
    aheads_.emplace(LookupKey(statement, params), IBDatabase->QueryAhead(statement, params));
  } catch (...) {
    // The look-up itself then says what failed.
  }
}

db::Rows TfmDM::Select(db::Statement statement, const db::Params& params) {
  // The reason goes to the caller's user too (on standard error), unless the log's line went there.
  if (!Connected()) {
    if (openShortOfMemory_) throw std::bad_alloc();
    if (refused_ && !logUnwritable_) throw db::DbError(openFailure_);
    throw db::DbError("Справочная база данных не открыта: " + databasePath_ +
                      (logUnwritable_ ? std::string() : ". " + openFailure_));
  }
  if (Lost()) throw db::DbError(lostReason_);
  try {
    if (!aheads_.empty()) {
      if (const auto it = aheads_.find(LookupKey(statement, params)); it != aheads_.end()) {
        const std::uint64_t request = it->second;
        aheads_.erase(it);
        return IBDatabase->Take(request);
      }
    }
    return IBDatabase->Query(statement, params);
  } catch (const db::DbError& e) {
    failedLookup_ = true;
    if (IBDatabase->Lost()) lostReason_ = *e.what() != '\0' ? e.what() : "неизвестная ошибка";
    throw;
  } catch (...) {
    failedLookup_ = true;
    throw;
  }
}

db::Rows TfmDM::SelectRemembered(db::Statement statement, const db::Params& params) {
  std::string key = LookupKey(statement, params);
  if (auto it = remembered_.find(key); it != remembered_.end()) return it->second;
  db::Rows rows = Select(statement, params);
  remembered_.emplace(std::move(key), rows);
  return rows;
}

void TfmDM::WriteErrorLog(std::string_view message) const noexcept {
  try {
    const double now = fmt::Now();
    std::string line = fmt::DateToStr(now);
    line += ' ';
    line += fmt::TimeToStr(now);
    line += ':';
    line += message;
    const std::string log = moduleDir_ + "CheckErr.log";
    // A folder that others may write, or another user's, is no place of this user's to leave a file
    // in: a user the installation refuses for it appends at most to a log that is there.
    const os::Folder folder(moduleDir_);
    const os::EntryStatus own = os::StatusOf(folder);
    const bool mayCreate = own.error == 0 && own.owner == ::geteuid() && (own.mode & 022) == 0;
    if (os::AppendLine(folder, "CheckErr.log", line, mayCreate)) return;
    if (!mayCreate && errno == ENOENT) errno = EACCES;
    if (logQuiet_) return;
    logUnwritable_ = true;
    // A user who may not write the library's folder (an installation shared by several users)
    // still learns the reason: the host shows what the library writes to standard error.
    const std::string reason = os::ErrorText(errno);
    std::fprintf(stderr, "Не удалось записать в журнал %s (%s): %s\n", log.c_str(), reason.c_str(), line.c_str());
  } catch (...) {
  }
}

}  // namespace rovlak
