// The holiday calendar table: reading it for the grid and importing a ";"-separated file into it.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace rovlak {

namespace ini {
class IniFile;
}
namespace db {
class Database;
struct ConnectParams;
struct JudgedDatabase;
}  // namespace db

// The reference database of the program: "DB"/"PATH" of its settings, else db/Rovlak.gdb in its
// folder; user and password are settings of the same section.
db::ConnectParams CalendarConnectParams(const ini::IniFile& settings, const std::string& programFolder);

// One row as the grid shows it.
struct CalendarRow {
  std::string date, isWork, regionCode;
};

std::vector<CalendarRow> ReadCalendar(db::Database& database);

// Fields of one import line: ";" separates, blanks and control characters end a field and are
// dropped, a field in double quotes keeps them ("" inside stands for one quote).
std::vector<std::string> SplitImportLine(std::string_view line);

struct ImportOutcome {
  int imported = 0;    // lines written
  int failedLine = 0;  // 1-based number of the line that stopped the import; 0 when none did
  std::string message;
  bool replaced = false;  // the database file was put in place anew: open it again to see the rows
};

// Imports the file (windows-1251) line by line: a date already in the table has its flag and
// region updated, whatever its region was; a new date is inserted. Every line is committed on its
// own; a bad line stops the import and keeps the lines before it.
ImportOutcome ImportCalendar(db::Database& database, const std::string& path);

// The import into the database `params` names, which `database` has open. A read-only database
// (as the application folder ships it, so that every user who can read it can check with it) is
// changed through a copy that then takes its place (db::ChangeReadOnlyDatabase): that needs the
// right to write the database's folder, which only the owner of a shared installation has, and
// the message says so to anyone else. The copy is of the file the walk judged (`judged`), where one did.
ImportOutcome ImportCalendar(db::Database& database, const db::ConnectParams& params, const std::string& path,
                             const db::JudgedDatabase& judged);

// The calendar of the database that `settings`, Check.ini of `programFolder` as a check takes it
// (judged and read once), name, read on a connection of its own to the file the walk judged (`judged`).
struct CalendarRead {
  bool connected = false;  // the database opened and was read
  std::vector<CalendarRow> rows;
  std::string message;  // why not, when it was not
};
CalendarRead ReadCalendarOf(const ini::IniFile& settings, const std::string& programFolder,
                            const db::JudgedDatabase& judged);
// The import of `path` into that database, on a connection of its own.
ImportOutcome ImportCalendarOf(const ini::IniFile& settings, const std::string& programFolder,
                               const db::JudgedDatabase& judged, const std::string& path);

}  // namespace rovlak
