#include "engine/core/ReferenceData.h"

#include <cstdio>
#include <exception>

#include "platform/format/format.h"
#include "platform/ini/ini.h"
#include "platform/os/os.h"

namespace rovlak {

namespace {
// Defaults of the connection settings [DB] USER and [DB] PASSWORD of Check.ini.
constexpr std::string_view kDefaultUser = "SYSDBA";
constexpr std::string_view kDefaultPassword = "pinecrown";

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
    databaseName_ = iniDb_->ReadString("DB", "PATH", "");
    params.user = iniDb_->ReadString("DB", "USER", kDefaultUser);
    params.password = iniDb_->ReadString("DB", "PASSWORD", kDefaultPassword);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
  if (databaseName_.empty()) databaseName_ = moduleDir_ + "db/Rovlak.gdb";
  params.database = databaseName_;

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

TfmDM::~TfmDM() { IBDatabase.Close(); }

bool TfmDM::Connected() const { return IBDatabase.IsOpen(); }

db::Rows TfmDM::Select(std::string_view sql, const db::Params& params) {
  if (!IBDatabase.IsOpen())
    throw db::DbError("Справочная база данных не открыта: " + databaseName_ + " (см. CheckErr.log)");
  return IBDatabase.Query(sql, params);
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
