/*
 * Tests the stress-test loop and its list files with a fake library, then the calendar import.
 * Line splitting and connection settings are tested as plain functions, while the import itself
 * runs on a reference database built anew for each test. There, Import writes the text as a cp1251
 * file, imports it and returns the outcome as a short string, and RowsOf reads back what a date
 * now holds. The last test closes the fixture's connection and imports by way of the settings and
 * a judged file instead.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "check/calendar/Calendar.h"
#include "desktop/core/stress_test.h"
#include "platform/db/db.h"
#include "platform/format/format.h"
#include "platform/ini/ini.h"
#include "tests/desktop/support.h"
#include "tests/support/refdb.h"

namespace rovlak {
namespace {

using testing::FakeLibrary;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteBytes;

TEST(StressTest, LogLineFormat) {
  // The date does not reach the log line, and the fields keep a fixed width: 3 seconds and 7
  // milliseconds give "03.007".
  const double t = fmt::EncodeDate(2015, 7, 6) + fmt::EncodeTime(9, 5, 3, 7);
  EXPECT_EQ(StressLogLine(t, true, 12), "09:05:03.007::Начало цикла №12");
  EXPECT_EQ(StressLogLine(t, false, 0), "09:05:03.007::Завершение цикла №0");
}

TEST(StressTest, CyclesZeroToCountInclusiveOverEveryLine) {
  FakeLibrary lib;
  std::vector<std::string> log;
  auto run = [&](int count, const std::vector<std::string>& list) {
    log.clear();
    lib.calls3.clear();
    // The clock stands at 0.5, half a day, so every log line reads 12:00:00.000.
    RunStressTest(lib, list, count, [&](const std::string& l) { log.push_back(l); }, [] { return 0.5; });
  };
  run(1, {"/a.xml", "", "/b.xml"});
  EXPECT_EQ(log, (std::vector<std::string>{"12:00:00.000::Начало цикла №0", "12:00:00.000::Завершение цикла №0",
                                           "12:00:00.000::Начало цикла №1", "12:00:00.000::Завершение цикла №1"}));
  // Count 1 means cycles 0 and 1, so three lines give 2 * 3 = 6 calls. The blank line is not
  // skipped: it reaches the library as an empty file name, at index 1.
  ASSERT_EQ(lib.calls3.size(), 6u);
  EXPECT_EQ(lib.calls3[1].fileName, "");
  EXPECT_EQ(lib.calls3[2].mode, "HTML");
  EXPECT_EQ(lib.calls3[2].folder, "");

  // From 0 to -1 there is no cycle, so nothing is logged. Count 0 still runs one cycle, which logs
  // its start and end even with an empty list.
  run(-1, {"/a.xml"});
  EXPECT_TRUE(log.empty());
  run(0, {});
  EXPECT_EQ(log.size(), 2u);

  EXPECT_EQ(ParseCycleCount("100"), 100);
  EXPECT_EQ(ParseCycleCount("1x"), std::nullopt);
}

TEST(StressTest, ListFileEncodings) {
  TempDir dir;
  std::vector<std::string> lines;
  // With no byte order mark the text is read as cp1251. The blank line in the middle is kept, but
  // the final line break adds no empty line.
  WriteBytes(dir / "cp", text::ToCp1251("/отчеты/a.xml\r\n\r\n/b.xml\r\n"));
  ASSERT_TRUE(ReadListFile(dir / "cp", lines));
  EXPECT_EQ(lines, (std::vector<std::string>{"/отчеты/a.xml", "", "/b.xml"}));
  WriteBytes(dir / "u8", "\xEF\xBB\xBF/отчеты/a.xml\n/b.xml");
  ASSERT_TRUE(ReadListFile(dir / "u8", lines));
  EXPECT_EQ(lines, (std::vector<std::string>{"/отчеты/a.xml", "/b.xml"}));
  // The length is given because the literal holds null bytes and would otherwise end at the first.
  // The 12 bytes are the mark FF FE and five two-byte units, low byte first: 42 04 is U+0442, "т".
  WriteBytes(dir / "u16", std::string("\xFF\xFE/\0\x42\x04\r\0\n\0x\0", 12));
  ASSERT_TRUE(ReadListFile(dir / "u16", lines));
  EXPECT_EQ(lines, (std::vector<std::string>{"/т", "x"}));

  ASSERT_TRUE(WriteListFile(dir / "out", {"/отчеты/a.xml", "/b.xml"}));
  EXPECT_EQ(ReadFile(dir / "out"), text::ToCp1251("/отчеты/a.xml\r\n/b.xml\r\n"));
}

// Spaces around an unquoted field are trimmed, those inside quotes are kept, and a doubled quote
// stands for one. A line without semicolons splits at spaces. A trailing semicolon yields an empty
// last field, but an empty line yields no fields at all.
TEST(CalendarImport, LineSplitting) {
  struct Case {
    std::string line;
    std::vector<std::string> fields;
  } cases[] = {
      {"01.01.2015;0;0", {"01.01.2015", "0", "0"}},
      {"  01.01.2015 ; 1 ;\t2  ", {"01.01.2015", "1", "2"}},
      {"01.01.2015;;2", {"01.01.2015", "", "2"}},
      {"01.01.2015;1;", {"01.01.2015", "1", ""}},
      {"\"01.01.2015\";\" 1\";\"a\"\"b\"", {"01.01.2015", " 1", "a\"b"}},
      {"01.01.2015 1 2", {"01.01.2015", "1", "2"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitImportLine(c.line), c.fields) << c.line;
}

TEST(CalendarImport, DatabaseNameAndCredentialsComeFromTheSettings) {
  TempDir dir;
  ini::IniFile settings(dir / "Check.ini");
  // Nothing has been written to the settings yet, so these are the defaults, with the database
  // placed under the application folder. Once PATH is set it is used as it stands, and the folder
  // is not put before it.
  db::ConnectParams p = CalendarConnectParams(settings, "/app");
  EXPECT_EQ(p.database, "/app/db/Rovlak.gdb");
  EXPECT_EQ(p.user, "SYSDBA");
  settings.WriteString("DB", "PATH", "server:/data/r.gdb");
  settings.WriteString("DB", "PASSWORD", "other");
  p = CalendarConnectParams(settings, "/app/");
  EXPECT_EQ(p.database, "server:/data/r.gdb");
  EXPECT_EQ(p.password, "other");
}

// A fresh copy of the reference database for each test.
class CalendarDb : public ::testing::Test {
 protected:
  void SetUp() override {
    ini::IniFile settings(dir_ / "Check.ini");
    settings.WriteString("DB", "PATH", test::BuildFreshReferenceDb(dir_.str()));
    db_.Open(CalendarConnectParams(settings, dir_.str()));
  }
  // Returns "imported/failedLine": "2/0" is two lines taken and none failed, "1/2" is one line
  // taken and a stop at the second.
  std::string Import(const std::string& content) {
    WriteBytes(dir_ / "import.csv", text::ToCp1251(content));
    const ImportOutcome o = ImportCalendar(db_, dir_ / "import.csv");
    return std::to_string(o.imported) + "/" + std::to_string(o.failedLine);
  }
  // "flag,region" of every row of the date.
  std::string RowsOf(const std::string& date) {
    // The query goes by date alone, so a second row for another region would show up as "1,0;0,2";
    // a date without rows gives an empty string.
    const db::Rows rows = db_.Query(db::Statement::CalendarDay, {{"dat", db::DateTime{fmt::StrToDate(date)}}});
    std::string out;
    for (std::size_t i = 0; i < rows.Size(); ++i) {
      out += (i ? ";" : "") + rows[i]["IS_WORK"].AsString() + "," + rows[i]["REGION_CODE"].AsString();
    }
    return out;
  }
  // Declared before db_ and so destroyed after it: the connection goes before the folder that
  // holds its file.
  TempDir dir_;
  db::Database db_;
};

TEST_F(CalendarDb, InsertsNewDatesAndUpdatesExistingOnesByDateAlone) {
  EXPECT_EQ(Import("01.02.2030;1;0\r\n02.02.2030;0;0\r\n"), "2/0");
  EXPECT_EQ(RowsOf("01.02.2030"), "1,0");
  // The first line names an existing date with another region: the row is changed to "0,2", not
  // joined by a second one. Text that is no number is stored as 0, the apostrophe does not break
  // the statement, and the quoted " 1" counts as 1 despite its space.
  EXPECT_EQ(Import("01.02.2030;0;2\r\n03.02.2030;abc;x'y\r\n\"04.02.2030\";\" 1\";\"7\"\r\n"), "3/0");
  EXPECT_EQ(RowsOf("01.02.2030"), "0,2");
  EXPECT_EQ(RowsOf("02.02.2030"), "0,0");
  EXPECT_EQ(RowsOf("03.02.2030"), "0,0");
  EXPECT_EQ(RowsOf("04.02.2030"), "1,7");

  bool shown = false;
  for (const CalendarRow& row : ReadCalendar(db_)) shown = shown || (row.date == "01.02.2030" && row.regionCode == "2");
  EXPECT_TRUE(shown);
}

TEST_F(CalendarDb, BadLineStopsWithItsNumberAndKeepsTheLinesBefore) {
  struct Case {
    std::string content, outcome;
  } cases[] = {
      {"05.02.2030;1;3\r\n06.02.2030;1\r\n07.02.2030;1;3\r\n", "1/2"},
      {"08.02.2030;1;3\r\n31.02.2030;1;3\r\n", "1/2"},
      {"\r\n09.02.2030;1;3\r\n", "0/1"},
  };
  for (const Case& c : cases) EXPECT_EQ(Import(c.content), c.outcome) << c.content;
  EXPECT_EQ(RowsOf("05.02.2030"), "1,3");
  EXPECT_EQ(RowsOf("06.02.2030"), "");
  EXPECT_EQ(RowsOf("07.02.2030"), "");
  EXPECT_EQ(RowsOf("08.02.2030"), "1,3");
  EXPECT_EQ(RowsOf("09.02.2030"), "");

  WriteBytes(dir_ / "bad.csv", "06.02.2030;1\r\n");
  const ImportOutcome o = ImportCalendar(db_, dir_ / "bad.csv");
  // Searching backwards from position 0 can match only at the start of the message.
  EXPECT_EQ(o.message.rfind("Строка 1: ", 0), 0u) << o.message;
}

// The import of a read-only database changes the file the walk judged, by the path the walk came to:
// the link the settings name, which leads elsewhere by the time the copy is made, changes nothing.
TEST_F(CalendarDb, TheImportChangesTheFileTheWalkJudged) {
  // The fixture's own connection to this file must end before the file is marked read-only and
  // copied.
  db_.Close();
  const std::string judgedFile = dir_ / "Rovlak.gdb", other = dir_ / "other.gdb", link = dir_ / "link.gdb";
  test::MarkReadOnly(judgedFile, true);
  // Both files start out the same, so the row for 05.03.2031 tells which of them the import
  // changed.
  std::filesystem::copy_file(judgedFile, other);
  std::filesystem::create_symlink(other, link);
  ini::IniFile settings(dir_ / "Check.ini");
  settings.WriteString("DB", "PATH", link);
  struct stat st {};
  ASSERT_EQ(::stat(judgedFile.c_str(), &st), 0);
  // Device and inode are taken with the path before the import, while the settings already name
  // the link to the other file.
  const db::JudgedDatabase judged{judgedFile, st.st_dev, st.st_ino, true};
  WriteBytes(dir_ / "import.csv", "05.03.2031;0;0\r\n");
  const ImportOutcome o = ImportCalendarOf(settings, dir_.str(), judged, dir_ / "import.csv");
  EXPECT_EQ(o.imported, 1) << o.message;
  EXPECT_TRUE(o.replaced);
  // Opens each file by its own path, not through the settings, whose link leads to other.gdb.
  const auto rows = [](const std::string& file) {
    db::Database database;
    database.Open({file, "SYSDBA", "masterkey"});
    return database.Query(db::Statement::CalendarDay, {{"dat", db::DateTime{fmt::StrToDate("05.03.2031")}}}).Size();
  };
  EXPECT_EQ(rows(judgedFile), 1u);
  EXPECT_EQ(rows(other), 0u);
}

}  // namespace
}  // namespace rovlak
