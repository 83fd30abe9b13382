// A private copy of the reference database for a test.
#pragma once

#include <string>

namespace rovlak::test {

// Makes dir/Rovlak.gdb, the reference database as db/*.sql build it, and returns its path: a copy
// of the database the build made for the tests, or, when an SQL file is newer than that, the
// result of running the SQL with isql. Unless FIREBIRD_LOCK names one, it also gives the test
// program's engines a lock folder of its choice, so that the copy may be written (an engine with a
// lock folder of its own attaches read-only databases only).
std::string BuildFreshReferenceDb(const std::string& dir);

}  // namespace rovlak::test
