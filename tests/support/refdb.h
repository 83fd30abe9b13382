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

// Runs `sql` (statements each ended by ";") on the database file `database` with the engine's own
// tool (isql), as its administrator would, through the lock folder the test program's engines share:
// the library runs only the statements of its build. Throws std::runtime_error with the tool's
// output where it fails; its output (a query's) otherwise.
std::string RunSql(const std::string& database, const std::string& sql);
// Marks the database file read-only or writable (gfix -mode), as its administrator would.
void MarkReadOnly(const std::string& database, bool readOnly);

}  // namespace rovlak::test
