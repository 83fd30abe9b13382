// Builds the reference database from the SQL files of a folder with isql in embedded mode.
#pragma once

#include <string>

namespace rovlak {

// Creates outPath (character set WIN1251) and runs every *.sql file of sqlDir in name order over a
// UTF8 connection. outPath is replaced only when everything ran; on failure throws
// std::runtime_error holding isql's output.
void BuildReferenceDb(const std::string& isql, const std::string& sqlDir, const std::string& outPath);

}  // namespace rovlak
