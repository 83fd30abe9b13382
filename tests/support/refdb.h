// A private copy of the reference database for a test.
#pragma once

#include <string>

namespace rovlak::test {

// Makes dir/Rovlak.gdb, the reference database as db/*.sql build it, and returns its path: a copy
// of the database the build made for the tests, or, when an SQL file is newer than that, the
// result of running the SQL with isql. Also points the Firebird client at the application
// folder's configuration (db::PrepareClientEnvironment), so that several processes can attach, and,
// unless FIREBIRD_LOCK names one, gives the test program's engines a lock folder of its choice, so
// that the copy may be written (a process's own lock folder attaches read-only databases only).
std::string BuildFreshReferenceDb(const std::string& dir);

}  // namespace rovlak::test
