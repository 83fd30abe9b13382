#include "platform/db/settings.h"

#include "platform/ini/ini.h"

namespace rovlak::db {

namespace {
constexpr const char* kDefaultUser = "SYSDBA";
constexpr const char* kDefaultPassword = "pinecrown";
constexpr const char* kDefaultDatabase = "db/Rovlak.gdb";
}  // namespace

std::string DatabaseSetting(const ini::IniFile& settings) {
  std::string name = settings.ReadString("DB", "PATH", "");
  return name.empty() ? std::string(kDefaultDatabase) : name;
}

std::string ResolveDatabasePath(const std::string& name, const std::string& appDir) {
  // "host:/path" names a file on a server, and an absolute path is what the user wrote.
  if (name.empty() || name.front() == '/' || name.find(':') != std::string::npos) return name;
  std::string path = appDir;
  if (!path.empty() && path.back() != '/') path += '/';
  // A settings file written on Windows separates the folders of a relative path with "\".
  for (const char c : name) path += c == '\\' ? '/' : c;
  return path;
}

ConnectParams ReadConnectSettings(const ini::IniFile& settings, const std::string& appDir) {
  ConnectParams params;
  params.database = ResolveDatabasePath(DatabaseSetting(settings), appDir);
  params.user = settings.ReadString("DB", "USER", kDefaultUser);
  params.password = settings.ReadString("DB", "PASSWORD", kDefaultPassword);
  return params;
}

}  // namespace rovlak::db
