// Where the reference database is and how to log in, as both deliverables read it from their
// Check.ini: [DB] PATH, USER, PASSWORD.
#pragma once
#include <string>

#include "platform/db/db.h"

namespace rovlak::ini {
class IniFile;
}

namespace rovlak::db {

// [DB] PATH as it is to be kept: empty or absent gives the default "db/Rovlak.gdb".
std::string DatabaseSetting(const ini::IniFile& settings);

// A relative file path is taken from appDir, so that a copied or moved application folder uses
// its own database, and its "\" are folder separators (as Windows writes it); an absolute path and
// "host:/path" stay as they are.
std::string ResolveDatabasePath(const std::string& name, const std::string& appDir);

// The database (PATH resolved against appDir); USER and PASSWORD fall back to the defaults the
// reference database was built with.
ConnectParams ReadConnectSettings(const ini::IniFile& settings, const std::string& appDir);

}  // namespace rovlak::db
