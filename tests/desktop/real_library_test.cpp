// The main window on the real checking library.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>

#include "desktop/core/packet_check.h"
#include "desktop/core/packet_sort.h"
#include "tests/desktop/ui_support.h"
#include "tests/support/no_atomic_ways.h"

namespace rovlak {
namespace {

using testing::Child;
using testing::Drop;
using testing::FakeDialogs;
using testing::FakeOpener;
using testing::ReportName;
using testing::TempDir;
using testing::WriteBytes;
using testing::WriteReport;

struct RealProgram {
  RealProgram() { testing::App(); }
  TempDir dir;
  FakeDialogs dialogs;
  FakeOpener opener;
  std::unique_ptr<TForm1> Form() {
    return std::make_unique<TForm1>(ProgramContext{dir.str(), ExportedLibrary(), opener, dialogs});
  }
};

TEST(RealLibrary, VersionLabel) {
  RealProgram p;
  auto form = p.Form();
  form->show();
  EXPECT_EQ(Child<QLabel>(*form, "LVersion")->text(), "1.1.21 от 06.07.2015");
}

TEST(RealLibrary, MalformedFileShowsTheErrorPanelAndIsRefused) {
  RealProgram p;
  WriteBytes(p.dir / ReportName(1), "<ФайлЗЮК><не закрыт");
  auto form = p.Form();
  Drop(*form, {QString::fromStdString(p.dir / ReportName(1))});
  EXPECT_FALSE(Child<QWidget>(*form, "pnlError")->isHidden());
  const QStringList lines = Child<QPlainTextEdit>(*form, "memError")->toPlainText().split('\n');
  ASSERT_EQ(lines.size(), 2) << lines.join("|").toStdString();
  EXPECT_TRUE(lines[0].startsWith("Текст ошибки: ")) << lines[0].toStdString();
  EXPECT_GT(lines[0].size(), QString("Текст ошибки: ").size());
  EXPECT_TRUE(lines[1].startsWith("Элемент в котором найдена ошибка: ")) << lines[1].toStdString();
  Child<QPushButton>(*form, "btnCheck")->click();
  EXPECT_EQ(p.dialogs.messages, QStringList{"Данный файл невозможно проверить"});
  EXPECT_TRUE(p.opener.opened.empty());
}

TEST(RealLibrary, CheckOpensTheWrittenHtmlProtocol) {
  RealProgram p;
  WriteReport(p.dir / ReportName(1), "<АНКЕТА_ЗЛ/>");
  auto form = p.Form();
  Drop(*form, {QString::fromStdString(p.dir / ReportName(1))});
  ASSERT_FALSE(form->fileNotCheckable());
  EXPECT_EQ(Child<QLabel>(*form, "LDocType")->text(), "АНКЕТА ЗЛ");
  EXPECT_EQ(Child<QLabel>(*form, "LCount")->text(), "1");
  Child<QPushButton>(*form, "btnCheck")->click();
  ASSERT_EQ(p.opener.opened.size(), 1u) << p.dialogs.messages.join("\n").toStdString();
  EXPECT_TRUE(p.opener.opened[0].ends_with(".log.html"));
  EXPECT_TRUE(std::filesystem::exists(p.opener.opened[0]));
}

TEST(RealLibrary, BatchCheckListsEveryProtocolOfASortedTree) {
  TempDir dir;
  WriteReport(dir / ("src/" + ReportName(1)), "<АНКЕТА_ЗЛ/>");
  WriteReport(dir / ("src/" + ReportName(2)), "<ЗАЯВЛЕНИЕ_ОБ_ОБМЕНЕ/>");
  PacketSorter(dir / "dest", false).sortDoc(dir / "src");
  BatchChecker checker(ExportedLibrary());
  const std::string list = checker.BuildResultsList(dir / "dest");
  std::vector<ResultRow> rows;
  ASSERT_TRUE(ReadResultsList(list, rows));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].checkedFiles, ReportName(1));
  EXPECT_EQ(rows[1].checkedFiles, ReportName(2));
  for (const ResultRow& row : rows) {
    EXPECT_TRUE(std::filesystem::exists(row.fileHtml)) << row.fileHtml;
    EXPECT_TRUE(std::filesystem::exists(row.fileXml)) << row.fileXml;
  }
}

// On a folder without unnamed files, links or a move that replaces nothing (a FAT stick through
// FUSE) the window still checks a report: its page is written whole and opened, and nothing hidden
// stays behind. Run under the interposer that takes those ways away.
TEST(RealLibrary, CheckOnAFolderWithoutAtomicWays) {
  if (!test::WithoutAtomicWays()) {
    EXPECT_EQ(test::RunThisTestWithoutAtomicWays(), 0);
    return;
  }
  RealProgram p;
  ::setenv("ROVLAK_NO_ATOMIC_WAYS", p.dir.str().c_str(), 1);
  WriteReport(p.dir / ReportName(1), "<АНКЕТА_ЗЛ/>");
  auto form = p.Form();
  Drop(*form, {QString::fromStdString(p.dir / ReportName(1))});
  Child<QPushButton>(*form, "btnCheck")->click();
  ASSERT_EQ(p.opener.opened.size(), 1u) << p.dialogs.messages.join("\n").toStdString();
  EXPECT_TRUE(p.opener.opened[0].ends_with(".log.html"));
  EXPECT_GT(std::filesystem::file_size(p.opener.opened[0]), 0u);
  EXPECT_GT(test::RefusedWays(), 0);
  for (const auto& e : std::filesystem::directory_iterator(p.dir.str()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
}

}  // namespace
}  // namespace rovlak
