#include "engine/core/ReferenceData.h"

#include <cstdio>
#include <exception>

#include "platform/db/settings.h"
#include "platform/format/format.h"
#include "platform/ini/ini.h"
#include "platform/os/os.h"

namespace rovlak {

namespace {
std::string WithSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}
}  // namespace

TfmDM::TfmDM(std::string appDir)
    : moduleDir_(WithSlash(appDir.empty() ? os::ModuleDir() : std::move(appDir))),
      iniDb_(std::make_unique<ini::IniFile>(moduleDir_ + "Check.ini")) {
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

  try {
    db::PrepareClientEnvironment(moduleDir_);
    IBDatabase.Open(params);
  } catch (const std::exception& e) {
    WriteErrorLog(e.what());
  }

  // The path in force becomes the stored setting, also after a failed open.
  try {
    iniDb_->WriteString("DB", "PATH", databaseName_);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
}

// A connection that cannot be closed cleanly (the engine shut down under it) ends nothing but the
// connection: its message goes to the error log.
TfmDM::~TfmDM() {
  const std::string error = IBDatabase.Close();
  if (!error.empty()) WriteErrorLog(error);
}

bool TfmDM::Connected() const { return IBDatabase.IsOpen(); }

db::Rows TfmDM::Select(std::string_view sql, const db::Params& params) {
  if (!IBDatabase.IsOpen())
    throw db::DbError("Справочная база данных не открыта: " + databasePath_ + " (см. CheckErr.log)");
  return IBDatabase.Query(sql, params);
}

db::Rows TfmDM::SelectRemembered(std::string_view sql, const db::Params& params) {
  std::string key(sql);
  for (const db::Param& p : params) {
    key += '\0';
    key += p.name;
    key += p.value.IsText() ? 'T' : p.value.IsNull() ? 'N' : p.value.IsDateTime() ? 'D' : 'V';
    key += p.value.AsString();
  }
  if (auto it = remembered_.find(key); it != remembered_.end()) return it->second;
  db::Rows rows = Select(sql, params);
  remembered_.emplace(std::move(key), rows);
  return rows;
}

void TfmDM::WriteErrorLog(std::string_view message) noexcept {
  try {
    const double now = fmt::Now();
    std::string line = fmt::DateToStr(now);
    line += ' ';
    line += fmt::TimeToStr(now);
    line += ':';
    line += message;
    os::AppendLine(moduleDir_ + "CheckErr.log", line);
  } catch (...) {
  }
}

}  // namespace rovlak
