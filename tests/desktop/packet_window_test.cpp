#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include "desktop/ui/packet_window.h"
#include "platform/os/os.h"
#include "tests/desktop/ui_support.h"

namespace rovlak {
namespace {

using testing::Child;
using testing::Program;
using testing::ReportName;
using testing::WriteBytes;
using testing::WriteReport;
namespace fs = std::filesystem;

std::string Protocol(const std::string& report, int errors) {
  const std::string path = report + "-PROTOCOL-1-2015-07-06-10-00-00.log.xml";
  WriteBytes(path, "<Протокол><Результат><Директория>" + os::ExtractFileDir(report) + "/</Директория><РегНомерЗЮК>002-001-000001" +
                       "</РегНомерЗЮК><ИмяФайла>f</ИмяФайла><Ошибок40>" + std::to_string(errors) +
                       "</Ошибок40><Ошибок30>0</Ошибок30><Ошибок20>0</Ошибок20><Предупреждений>0</Предупреждений>"
                       "</Результат></Протокол>");
  return path;
}

TEST(PacketWindow, RunDisablesTheButtonsShowsProgressAndThenTheGrid) {
  Program p;
  auto form = p.Form();
  TfmPacketCheck window(*form);
  window.show();
  const std::string dest = p.dir / "dest";
  WriteReport(dest + "/A/" + ReportName(1), "<АНКЕТА_ЗЛ/>");
  WriteReport(dest + "/B/" + ReportName(2), "<АНКЕТА_ЗЛ/>");
  Child<QLineEdit>(window, "eDestDir")->setText(QString::fromStdString(dest));

  std::vector<bool> enabledDuring;
  QStringList captions;
  p.library.check3 = [&](const std::string& file) {
    enabledDuring.push_back(Child<QPushButton>(window, "btnCheck")->isEnabled() ||
                            Child<QPushButton>(window, "btnSortCheck")->isEnabled() ||
                            Child<QPushButton>(window, "btnSort")->isEnabled());
    captions << Child<QLabel>(window, "Panel1")->text();
    EXPECT_TRUE(Child<QTableView>(window, "DBGResult")->isHidden());
    window.btnCheckClick();  // a second click while running starts nothing
    return Protocol(file, file.ends_with(ReportName(1)) ? 1 : 0);
  };
  Child<QPushButton>(window, "btnCheck")->click();
  EXPECT_EQ(enabledDuring, (std::vector<bool>{false, false}));
  EXPECT_EQ(captions, (QStringList{"Проверка отчетов, проверено: 0", "Проверка отчетов, проверено: 1"}));
  EXPECT_EQ(p.library.calls3.size(), 2u);
  EXPECT_TRUE(Child<QPushButton>(window, "btnCheck")->isEnabled());
  EXPECT_FALSE(Child<QTableView>(window, "DBGResult")->isHidden());
  ASSERT_EQ(window.results().rowCount(), 2);
  EXPECT_EQ(window.results().data(window.results().index(0, 0), Qt::BackgroundRole).value<QColor>(), QColor(Qt::red));
  EXPECT_EQ(window.results().data(window.results().index(1, 0), Qt::BackgroundRole).value<QColor>(), QColor(Qt::white));
  EXPECT_EQ(window.results().headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), "Предупреждений");
  EXPECT_TRUE(fs::exists(dest + "/AllResults.xml"));
  // Each column is as wide as what it holds: a registration number is never cut.
  const QTableView& grid = *Child<QTableView>(window, "DBGResult");
  for (int c = 0; c < window.results().columnCount(); ++c) {
    const QString text = window.results().data(window.results().index(0, c), Qt::DisplayRole).toString();
    EXPECT_GT(grid.columnWidth(c), grid.fontMetrics().horizontalAdvance(text)) << text.toStdString();
  }
}

TEST(PacketWindow, SortAndCheckChecksTheSortedTreeWithoutTheSortMessageAndCountsFromZeroEachRun) {
  Program p;
  auto form = p.Form();
  TfmPacketCheck window(*form);
  WriteReport(p.dir / ("src/" + ReportName(1)), "<АНКЕТА_ЗЛ/>");
  Child<QLineEdit>(window, "eDestDir")->setText(QString::fromStdString(p.dir / "dest"));
  QStringList captions;
  p.library.check3 = [&](const std::string& file) {
    captions << Child<QLabel>(window, "Panel1")->text();
    return Protocol(file, 0);
  };
  for (int run = 0; run < 2; ++run) {
    p.dialogs.answers = {QString::fromStdString(p.dir / "src")};
    Child<QPushButton>(window, "btnSortCheck")->click();
  }
  EXPECT_EQ(captions, (QStringList{"Проверка отчетов", "Проверка отчетов"}));
  EXPECT_EQ(Child<QLabel>(window, "Panel1")->text(), "Проверка отчетов, проверено: 1");  // not 2
  EXPECT_TRUE(p.dialogs.messages.isEmpty());
  ASSERT_EQ(p.library.calls3.size(), 2u);
  EXPECT_EQ(p.library.calls3[0].fileName, p.dir / ("dest/ADV_1/" + ReportName(1)));
  EXPECT_EQ(window.results().rowCount(), 1);
  EXPECT_FALSE(Child<QTableView>(window, "DBGResult")->isHidden());
}

// The protocol names the checked folder in upper case, which is another folder here: the folder
// opened is the real one, that of the XML protocol beside the checked files, or for a record
// without a protocol the folder it names. With no program to open them, the user is told.
TEST(PacketWindow, GridActionsOpenTheProtocolAndTheRealFolder) {
  Program p;
  const std::string list = p.dir / "list.xml";
  WriteBytes(list, text::ToCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?><СписокПротоколов>\r\n"
                                  "<Протокол>\r\n<ФайлHTML>/r/A/p.log.html</ФайлHTML>\r\n<ФайлXML>/r/A/p.log.xml</ФайлXML>"
                                  "\r\n<РегНомер>R</РегНомер>\r\n<Ошибок>0</Ошибок>\r\n<Предупреждений>2</Предупреждений>"
                                  "\r\n<ПроверенныеФайлы>a.xml</ПроверенныеФайлы>\r\n<ПутьКИсточнику>/R/A/"
                                  "</ПутьКИсточнику>\r\n</Протокол>\r\n"
                                  "<Протокол>\r\n<ФайлHTML></ФайлHTML>\r\n<РегНомер></РегНомер>\r\n<Ошибок>1</Ошибок>\r\n"
                                  "<Предупреждений></Предупреждений>\r\n<ПроверенныеФайлы></ПроверенныеФайлы>\r\n"
                                  "<ПутьКИсточнику>/r/b/</ПутьКИсточнику>\r\n</Протокол>\r\n</СписокПротоколов>\r\n"));
  p.dialogs.answers = {QString::fromStdString(list)};
  auto form = p.Form();
  TfmPacketCheck window(*form);
  Child<QPushButton>(window, "Button1")->click();
  ASSERT_EQ(window.results().rowCount(), 2);
  EXPECT_EQ(window.results().data(window.results().index(0, 0), Qt::DisplayRole).toString(), "p.log.html");
  EXPECT_EQ(window.results().data(window.results().index(0, 0), Qt::BackgroundRole).value<QColor>(),
            QColor(Qt::yellow));
  auto* grid = Child<QTableView>(window, "DBGResult");
  grid->setCurrentIndex(window.results().index(0, 1));
  window.acOpenProtocolExecute();
  window.acOpenFolderExecute();
  window.DBGResultDblClick();
  grid->setCurrentIndex(window.results().index(1, 1));
  window.acOpenFolderExecute();
  EXPECT_EQ(p.dialogs.messages, QStringList{"/r/A/p.log.html"});
  EXPECT_EQ(p.opener.opened, (std::vector<std::string>{"/r/A/p.log.html", "/r/A", "/r/A/p.log.html", "/r/b/"}));

  window.DBGResultDblClick();  // a record without a protocol has none to open
  EXPECT_EQ(p.opener.opened.size(), 4u);

  p.opener.result = false;
  grid->setCurrentIndex(window.results().index(0, 1));
  window.acOpenFolderExecute();
  window.DBGResultDblClick();
  EXPECT_EQ(p.dialogs.messages.mid(1),
            (QStringList{"Не удалось открыть папку «/r/A»: в системе нет программы для просмотра папок.",
                         "Не удалось открыть протокол «/r/A/p.log.html»: в системе нет программы для просмотра таких "
                         "файлов."}));
}

TEST(PacketWindow, SortingKeepsItsSettingsAndGuardsTheSource) {
  Program p;
  auto form = p.Form();
  {
    TfmPacketCheck window(*form);
    EXPECT_EQ(Child<QLineEdit>(window, "eDestDir")->text(), QDir::homePath() + "/XMLFILES");
    p.dialogs.answers = {QString::fromStdString(p.dir / "dest")};
    Child<QPushButton>(window, "btnSelectDestDir")->click();
  }
  EXPECT_NE(p.Ini().find("LastDest=" + p.dir / "dest"), std::string::npos);

  TfmPacketCheck window(*form);
  EXPECT_EQ(Child<QLineEdit>(window, "eDestDir")->text(), QString::fromStdString(p.dir / "dest"));
  WriteReport(p.dir / ("src/" + ReportName(1)), "<АНКЕТА_ЗЛ/>");
  Child<QLineEdit>(window, "eDestDir")->setText(QString::fromStdString(p.dir / "src/out"));
  Child<QCheckBox>(window, "chRecurse")->setChecked(true);
  p.dialogs.answers = {QString::fromStdString(p.dir / "src")};
  Child<QPushButton>(window, "btnSort")->click();
  EXPECT_EQ(p.dialogs.messages.value(0),
            "При сортировке файлов во вложенных папках, директория для результатов не должна быть внутри директории с "
            "исходными файлами");
  EXPECT_FALSE(fs::exists(p.dir / "src/out"));

  Child<QLineEdit>(window, "eDestDir")->setText(QString::fromStdString(p.dir / "dest"));
  p.dialogs.answers = {QString::fromStdString(p.dir / "src")};
  Child<QPushButton>(window, "btnSort")->click();
  EXPECT_EQ(p.dialogs.messages.value(1), "Сортировка завершена");
  EXPECT_TRUE(fs::exists(p.dir / ("dest/ADV_1/" + ReportName(1))));
  EXPECT_NE(p.Ini().find("LastSource=" + p.dir / "src"), std::string::npos);
  // The refused sort wrote no source folder, so the second dialog started in the user's home.
  EXPECT_EQ(p.dialogs.startFolders.last(), QDir::homePath());
}

TEST(PacketWindow, HelpBoxShowsTheHelpText) {
  Program p;
  auto form = p.Form();
  TfmPacketCheck window(*form);
  Child<QPushButton>(window, "btnAbout")->click();
  EXPECT_EQ(p.dialogs.messages.size(), 1);  // no help file in this folder
  WriteBytes(p.dir / "masstest.txt", "Помощь");
  Child<QPushButton>(window, "btnAbout")->click();
  EXPECT_EQ(p.dialogs.modal, QStringList{"fmTextBox"});
}

}  // namespace
}  // namespace rovlak
