/*
 * These tests drive the calendar window and the stress window against a Program made anew for each
 * test, whose dialogs and library record what the window showed or called. The calendar tests
 * write the database path into Check.ini before they build the window, because the connection is
 * already made or refused when the constructor returns. Answers to file dialogs are likewise
 * queued before the action that asks for them.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "desktop/ui/calendar_window.h"
#include "desktop/ui/stress_window.h"
#include "platform/db/db.h"
#include "platform/format/format.h"
#include "platform/ini/ini.h"
#include "tests/desktop/ui_support.h"
#include "tests/support/refdb.h"

namespace rovlak {
namespace {

using testing::Child;
using testing::Program;
using testing::ReadFile;
using testing::WriteBytes;

TEST(CalendarWindow, OpensOnTheShippedDatabase) {
  Program p;
  ini::IniFile(p.dir / "Check.ini").WriteString("DB", "PATH", ROVLAK_APP_DIR "/db/Rovlak.gdb");
  auto form = p.Form();
  TfmCalendar window(*form);
  EXPECT_TRUE(p.dialogs.messages.isEmpty()) << p.dialogs.messages.join("\n").toStdString();
  EXPECT_TRUE(window.connected());
  EXPECT_GT(window.calendar().rowCount(), 0);
  EXPECT_EQ(window.calendar().headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Рабочий день");
  EXPECT_EQ(window.windowTitle(), "Календарь");
}

TEST(CalendarWindow, MissingDatabaseShowsTheMessageAndAnEmptyGrid) {
  Program p;
  ini::IniFile(p.dir / "Check.ini").WriteString("DB", "PATH", p.dir / "missing.gdb");
  auto form = p.Form();
  TfmCalendar window(*form);
  // A failed connection is reported once and does not throw out of the constructor, so the window
  // exists with an empty grid.
  EXPECT_EQ(p.dialogs.messages.size(), 1);
  EXPECT_FALSE(window.connected());
  EXPECT_EQ(window.calendar().rowCount(), 0);
}

TEST(CalendarWindow, ImportShowsTheNewRows) {
  Program p;
  ini::IniFile(p.dir / "Check.ini").WriteString("DB", "PATH", test::BuildFreshReferenceDb(p.dir.str()));
  auto form = p.Form();
  TfmCalendar window(*form);
  ASSERT_TRUE(window.connected());
  // The third line has only two fields where the others have three. It is refused with a message
  // naming its number, while the two lines before it stay imported: hence two new rows and one
  // message.
  WriteBytes(p.dir / "c.csv", "11.03.2031;1;5\r\n12.03.2031;0;0\r\n13.03.2031;1\r\n");
  p.dialogs.answers = {QString::fromStdString(p.dir / "c.csv")};
  const int before = window.calendar().rowCount();
  window.acImportExecute();
  EXPECT_EQ(window.calendar().rowCount(), before + 2);
  bool found = false;
  for (const CalendarRow& r : window.calendar().rows()) found = found || (r.date == "11.03.2031" && r.regionCode == "5");
  EXPECT_TRUE(found);
  ASSERT_EQ(p.dialogs.messages.size(), 1);
  EXPECT_TRUE(p.dialogs.messages[0].startsWith("Строка 3: "));
}

// The application folder's database is read-only: the import goes into a copy that takes the
// file's place, the grid shows the new rows and the database stays read-only.
TEST(CalendarWindow, ImportIntoAReadOnlyDatabase) {
  Program p;
  const db::ConnectParams params{test::BuildFreshReferenceDb(p.dir / "db"), "SYSDBA", ""};
  test::MarkReadOnly(params.database, true);
  // The path is relative here, unlike in the other tests. It has to lead to the file that params
  // names, or the query at the end would not find the imported day.
  ini::IniFile(p.dir / "Check.ini").WriteString("DB", "PATH", "db/Rovlak.gdb");
  auto form = p.Form();
  TfmCalendar window(*form);
  ASSERT_TRUE(window.connected());
  // Opened before the import, this connection keeps hold of the old file, which is how it can tell
  // afterwards that another has taken its place.
  db::Database checks;  // as a check of another process holds it
  checks.Open(params);
  WriteBytes(p.dir / "c.csv", "11.03.2031;1;5\r\n12.03.2031;0;0\r\n");
  p.dialogs.answers = {QString::fromStdString(p.dir / "c.csv")};
  const int before = window.calendar().rowCount();
  window.acImportExecute();
  EXPECT_TRUE(p.dialogs.messages.isEmpty()) << p.dialogs.messages.join("\n").toStdString();
  EXPECT_EQ(window.calendar().rowCount(), before + 2);
  EXPECT_TRUE(checks.FileReplaced());
  // A connection opened after the import reaches the new file by the same path, so it shows both
  // the flag and the row as stored.
  db::Database after;
  after.Open(params);
  EXPECT_TRUE(after.ReadOnly());
  EXPECT_EQ(after.Query(db::Statement::CalendarDay, {{"dat", "11.03.2031"}}).Size(), 1u);
}

TEST(StressWindow, LogsEveryCycleAndChecksEveryListedFile) {
  Program p;
  auto form = p.Form();
  TfmStressTest window(*form);
  // A fixed time makes the log text exact: 40 milliseconds print as .040.
  window.setClock([] { return fmt::EncodeDate(2015, 7, 6) + fmt::EncodeTime(10, 20, 30, 40); });
  EXPECT_EQ(Child<QLineEdit>(window, "eTestCount")->text(), "100");
  // The count is the last cycle's number, starting from 0, so 1 gives two cycles. Three lines in
  // each, the blank one passed on as an empty name, make six calls; the final line break adds no
  // fourth line.
  Child<QLineEdit>(window, "eTestCount")->setText("1");
  Child<QPlainTextEdit>(window, "memList")->setPlainText("/r/a.xml\n\n/r/b.xml\n");
  Child<QPushButton>(window, "Button2")->click();
  EXPECT_EQ(Child<QPlainTextEdit>(window, "memLog")->toPlainText(),
            "10:20:30.040::Начало цикла №0\n10:20:30.040::Завершение цикла №0\n"
            "10:20:30.040::Начало цикла №1\n10:20:30.040::Завершение цикла №1");
  ASSERT_EQ(p.library.calls3.size(), 6u);
  EXPECT_EQ(p.library.calls3[0].fileName, "/r/a.xml");
  EXPECT_EQ(p.library.calls3[1].fileName, "");
  EXPECT_EQ(p.library.calls3[2].fileName, "/r/b.xml");
  EXPECT_EQ(p.library.calls3[2].mode, "HTML");

  // A count that is not a number gives one message and starts no cycle, so the calls stay at six.
  Child<QLineEdit>(window, "eTestCount")->setText("x");
  Child<QPushButton>(window, "Button2")->click();
  EXPECT_EQ(p.dialogs.messages.size(), 1);
  EXPECT_EQ(p.library.calls3.size(), 6u);
}

TEST(StressWindow, SavesAndLoadsTheListNotTheLog) {
  Program p;
  auto form = p.Form();
  TfmStressTest window(*form);
  Child<QPlainTextEdit>(window, "memList")->setPlainText("/r/a.xml\n/r/б.xml");
  Child<QPlainTextEdit>(window, "memLog")->setPlainText("log");
  // One answer for each dialog, in order: the save takes the first, the load the second.
  p.dialogs.answers = {QString::fromStdString(p.dir / "list.txt"), QString::fromStdString(p.dir / "list.txt")};
  Child<QPushButton>(window, "Button3")->click();
  // The last line gets a line break in the file though the edit had none, and loading does not
  // turn it into an extra empty line.
  EXPECT_EQ(ReadFile(p.dir / "list.txt"), text::ToCp1251("/r/a.xml\r\n/r/б.xml\r\n"));
  Child<QPlainTextEdit>(window, "memList")->clear();
  Child<QPushButton>(window, "Button1")->click();
  EXPECT_EQ(Child<QPlainTextEdit>(window, "memList")->toPlainText(), "/r/a.xml\n/r/б.xml");
}

}  // namespace
}  // namespace rovlak
