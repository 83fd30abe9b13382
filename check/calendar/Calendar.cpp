/*
 * Reads the calendar out of the database and imports it from a semicolon-separated text file in
 * Windows-1251. An import reads the whole file first, then parses and stores it line by line, each
 * line in its own transaction, and stops at the first bad one. A database marked read-only is
 * changed through a copy instead. The entry points that take the settings open the connection
 * themselves, and standard exceptions come back to the caller as messages in the result.
 */
#include "check/calendar/Calendar.h"

#include <stdexcept>

#include "platform/db/db.h"
#include "platform/db/settings.h"
#include "platform/format/format.h"
#include "platform/ini/ini.h"
#include "platform/os/os.h"
#include "platform/text/text.h"

namespace rovlak {

namespace {

struct ImportLine {
  double date = 0;
  int isWork = 0, regionCode = 0;
};

// Needs at least three fields and ignores further ones. Only the date is strict: "01.01.2024;x;77"
// is accepted with isWork 0 and regionCode 77, while an unreadable date throws and so ends the
// import at this line.
ImportLine ParseImportLine(std::string_view line) {
  const std::vector<std::string> fields = SplitImportLine(line);
  if (fields.size() < 3) throw std::runtime_error("в строке меньше трех полей");
  ImportLine parsed;
  if (!fmt::TryStrToDate(fields[0], parsed.date)) {
    throw std::runtime_error("\"" + fields[0] + "\" не является датой в формате дд.мм.гггг");
  }
  parsed.isWork = fmt::StrToIntDef(fields[1], 0);
  parsed.regionCode = fmt::StrToIntDef(fields[2], 0);
  return parsed;
}

// Looks the date up and writes within one transaction, so a line is stored whole or not at all and
// earlier lines stay committed when a later one fails. A date repeated in the file overwrites what
// its earlier line stored.
void ImportOne(db::Database& database, const ImportLine& line) {
  const db::DateTime date{line.date};
  database.Begin();
  try {
    const db::Rows found = database.Query(db::Statement::CalendarDay, {{"dat", date}});
    if (found.Empty()) {
      database.Execute(
          db::Statement::CalendarInsert, {{"DATE_RED", date}, {"IS_WORK", line.isWork}, {"REGION_CODE", line.regionCode}});
    } else {
      // Rows are keyed by the date alone, whatever their region.
      database.Execute(
          db::Statement::CalendarUpdate, {{"IS_WORK", line.isWork}, {"REGION_CODE", line.regionCode}, {"OLD_DATE_RED", date}});
    }
    database.Commit();
  } catch (...) {
    database.Rollback();
    // Rethrown after the rollback so that ImportLines can record the line's number and stop.
    throw;
  }
}

}  // namespace

db::ConnectParams CalendarConnectParams(const ini::IniFile& settings, const std::string& programFolder) {
  return db::ReadConnectSettings(settings, programFolder);
}

std::vector<CalendarRow> ReadCalendar(db::Database& database) {
  std::vector<CalendarRow> rows;
  const db::Rows result = database.Query(db::Statement::CalendarDays);
  for (std::size_t i = 0; i < result.Size(); ++i) {
    const db::Row row = result[i];
    rows.push_back({row["DATE_RED"].AsString(), row["IS_WORK"].AsString(), row["REGION_CODE"].AsString()});
  }
  return rows;
}

std::vector<std::string> SplitImportLine(std::string_view line) { return text::SplitDelimitedText(line, ';'); }

namespace {

// On failure the reason is left in the outcome and false tells the caller to leave the database
// alone.
bool ReadImportLines(const std::string& path, std::vector<std::string>& lines, ImportOutcome& outcome) {
  try {
    lines = text::SplitLines(text::FromCp1251(os::ReadFileBytes(path)));
    return true;
  } catch (const std::exception& e) {
    outcome.message = e.what();
    return false;
  }
}

void ImportLines(db::Database& database, const std::vector<std::string>& lines, ImportOutcome& outcome) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    try {
      ImportOne(database, ParseImportLine(lines[i]));
      ++outcome.imported;
    } catch (const std::exception& e) {
      // Lines are counted from 1 for the user. If the third line is bad, `imported` is 2 and
      // `failedLine` is 3, and the lines after it are not tried.
      outcome.failedLine = static_cast<int>(i + 1);
      outcome.message = "Строка " + std::to_string(i + 1) + ": " + e.what();
      break;
    }
  }
}

}  // namespace

ImportOutcome ImportCalendar(db::Database& database, const std::string& path) {
  ImportOutcome outcome;
  std::vector<std::string> lines;
  if (ReadImportLines(path, lines, outcome)) ImportLines(database, lines, outcome);
  return outcome;
}

ImportOutcome ImportCalendar(db::Database& database, const db::ConnectParams& params, const std::string& path,
                             const db::JudgedDatabase& judged) {
  ImportOutcome outcome;
  std::vector<std::string> lines;
  // Read before the database is asked anything, so an unreadable file never causes a copy to be
  // made.
  if (!ReadImportLines(path, lines, outcome)) return outcome;
  try {
    if (!database.ReadOnly()) {
      ImportLines(database, lines, outcome);
      return outcome;
    }
    // The callback reports whether the copy gained at least one line. An import that stopped at
    // its third line still returns true for the two before it; one that failed on its first
    // returns false.
    db::ChangeReadOnlyDatabase(params, [&](db::Database& copy) {
      ImportLines(copy, lines, outcome);
      return outcome.imported > 0;
    }, judged);
    // Reached only when the change of the database did not throw; otherwise the catch below also
    // drops the counts that the callback had already gathered.
    outcome.replaced = outcome.imported > 0;
  } catch (const std::exception& e) {
    // Nothing of this import was kept.
    outcome = ImportOutcome{};
    outcome.message = std::string("Календарь не загружен: ") + e.what();
  }
  return outcome;
}

CalendarRead ReadCalendarOf(const ini::IniFile& settings, const std::string& programFolder,
                            const db::JudgedDatabase& judged) {
  CalendarRead read;
  try {
    db::Database database;
    database.StartOpen(CalendarConnectParams(settings, programFolder), judged);
    database.Settle();
    read.rows = ReadCalendar(database);
    // Set only after the query has succeeded, so a failure to open or to read leaves the default
    // and a message.
    read.connected = true;
    database.Close();
  } catch (const std::exception& e) {
    read.rows.clear();
    read.message = e.what();
  }
  return read;
}

ImportOutcome ImportCalendarOf(const ini::IniFile& settings, const std::string& programFolder,
                               const db::JudgedDatabase& judged, const std::string& path) {
  try {
    const db::ConnectParams params = CalendarConnectParams(settings, programFolder);
    db::Database database;
    database.StartOpen(params, judged);
    database.Settle();
    // The parameters and the judgement go along with the open connection because a read-only
    // database is changed through them, not through this connection.
    ImportOutcome outcome = ImportCalendar(database, params, path, judged);
    database.Close();
    return outcome;
  } catch (const std::exception& e) {
    ImportOutcome outcome;
    outcome.message = std::string("Календарь не загружен: ") + e.what();
    return outcome;
  }
}

}  // namespace rovlak
