// Builds the reference database from the SQL files of a folder with isql in embedded mode.
#pragma once

#include <string>

namespace rovlak {

// Creates outPath (character set WIN1251) and runs every *.sql file of sqlDir in name order over a
// UTF8 connection. With gfix, the database is then made read-only and readable by every user, so
// that anyone who can read the file can open it. outPath is replaced only when everything ran; on
// failure throws std::runtime_error holding the tool's output.
void BuildReferenceDb(const std::string& isql, const std::string& sqlDir, const std::string& outPath,
                      const std::string& gfix = {});

}  // namespace rovlak
