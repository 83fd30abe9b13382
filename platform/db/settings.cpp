#include "platform/db/settings.h"

#include "platform/ini/ini.h"

namespace rovlak::db {

namespace {
constexpr const char* kDefaultUser = "SYSDBA";
constexpr const char* kDefaultPassword = "pinecrown";
}  // namespace

ConnectParams ReadConnectSettings(const ini::IniFile& settings, const std::string& appDir) {
  ConnectParams params;
  params.database = settings.ReadString("DB", "PATH", "");
  if (params.database.empty()) {
    params.database = appDir;
    if (params.database.empty() || params.database.back() != '/') params.database += '/';
    params.database += "db/Rovlak.gdb";
  }
  params.user = settings.ReadString("DB", "USER", kDefaultUser);
  params.password = settings.ReadString("DB", "PASSWORD", kDefaultPassword);
  return params;
}

}  // namespace rovlak::db
