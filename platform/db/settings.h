// Where the reference database is and how to log in, as both deliverables read it from their
// Check.ini: [DB] PATH, USER, PASSWORD.
#pragma once
#include <string>

#include "platform/db/db.h"

namespace rovlak::ini {
class IniFile;
}

namespace rovlak::db {

// PATH empty or absent means db/Rovlak.gdb in appDir; USER and PASSWORD fall back to the
// defaults the reference database was built with.
ConnectParams ReadConnectSettings(const ini::IniFile& settings, const std::string& appDir);

}  // namespace rovlak::db
