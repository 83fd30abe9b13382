#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "desktop/core/report_files.h"
#include "desktop/ui/packet_window.h"
#include "desktop/ui/whole_text.h"
#include "platform/os/os.h"
#include "tests/desktop/ui_support.h"

namespace rovlak {
namespace {

using testing::Child;
using testing::Program;
using testing::ReportName;
using testing::ReadFile;
using testing::WriteBytes;
using testing::WriteReport;
namespace fs = std::filesystem;

std::string Protocol(const std::string& report, int errors) {
  const std::string path = report + "-PROTOCOL-1-2015-07-06-10-00-00.log.xml";
  WriteBytes(path, "<Протокол><Результат><Директория>" + os::ExtractFileDir(report) + "/</Директория><РегНомерЗЮК>002-001-000001" +
                       "</РегНомерЗЮК><ИмяФайла>" + os::ExtractFileName(report) + "</ИмяФайла><Ошибок40>" + std::to_string(errors) +
                       "</Ошибок40><Ошибок30>0</Ошибок30><Ошибок20>0</Ошибок20><Предупреждений>0</Предупреждений>"
                       "</Результат></Протокол>");
  return path;
}

// What a run looks like from the window while the library checks a report on the run's thread.
struct Seen {
  bool buttonsEnabled = false, gridShown = false, barShown = false;
  QString caption, barText;
  int barValue = -1, barMaximum = -1;
};

Seen Look(TfmPacketCheck& window) {
  Seen seen;
  testing::OnWindowThread(window, [&] {
    for (const char* name : {"btnCheck", "btnSortCheck", "btnSort", "Button1"}) {
      seen.buttonsEnabled = seen.buttonsEnabled || Child<QPushButton>(window, name)->isEnabled();
    }
    seen.gridShown = !Child<QTableView>(window, "DBGResult")->isHidden();
    seen.caption = Child<QLabel>(window, "Panel1")->text();
    auto* bar = Child<QProgressBar>(window, "pbProgress");
    seen.barShown = !bar->isHidden();
    seen.barValue = bar->value();
    seen.barMaximum = bar->maximum();
    seen.barText = bar->text();
    window.btnCheckClick();  // a second click while running starts nothing
  });
  return seen;
}

// The count advances after every report, not after every folder, and so does the bar: it counts the
// report files, not the folders, and says so.
TEST(PacketWindow, RunDisablesTheButtonsShowsProgressAndThenTheGrid) {
  Program p;
  auto form = p.Form();
  TfmPacketCheck window(*form);
  window.show();
  const std::string dest = p.dir / "dest";
  WriteReport(dest + "/A/" + ReportName(1), "<АНКЕТА_ЗЛ/>");
  WriteReport(dest + "/A/" + ReportName(2), "<АНКЕТА_ЗЛ/>");
  WriteReport(dest + "/B/" + ReportName(3), "<АНКЕТА_ЗЛ/>");
  Child<QLineEdit>(window, "eDestDir")->setText(QString::fromStdString(dest));

  std::vector<Seen> seen;
  p.library.check3 = [&](const std::string& file) {
    seen.push_back(Look(window));
    return Protocol(file, file.ends_with(ReportName(1)) ? 1 : 0);
  };
  Child<QPushButton>(window, "btnCheck")->click();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(p.library.calls3.size(), 3u);
  QStringList captions;
  for (const Seen& s : seen) {
    captions << s.caption;
    EXPECT_FALSE(s.buttonsEnabled);
    EXPECT_FALSE(s.gridShown);
    EXPECT_TRUE(s.barShown);
    EXPECT_EQ(s.barMaximum, 3);
  }
  EXPECT_EQ(captions, (QStringList{"Проверка отчетов, проверено: 0", "Проверка отчетов, проверено: 1",
                                   "Проверка отчетов, проверено: 2"}));
  EXPECT_EQ(seen[1].barValue, 1);
  EXPECT_EQ(seen[2].barValue, 2);
  EXPECT_EQ(seen[2].barText, "отчетов обработано: 2 из 3");
  EXPECT_TRUE(Child<QPushButton>(window, "btnCheck")->isEnabled());
  EXPECT_FALSE(Child<QTableView>(window, "DBGResult")->isHidden());
  EXPECT_TRUE(Child<QProgressBar>(window, "pbProgress")->isHidden());
  ASSERT_EQ(window.results().rowCount(), 3);
  EXPECT_EQ(window.results().data(window.results().index(0, 0), Qt::BackgroundRole).value<QColor>(), QColor(Qt::red));
  EXPECT_EQ(window.results().data(window.results().index(1, 0), Qt::BackgroundRole).value<QColor>(), QColor(Qt::white));
  EXPECT_EQ(window.results().headerData(5, Qt::Horizontal, Qt::DisplayRole).toString(), "Предупреждений");
  EXPECT_TRUE(fs::exists(dest + "/AllResults.xml"));
  // A registration number and the counts are never cut; every column, its title whole, is in sight
  // without scrolling, a long protocol name cut in the middle, whole in its tooltip.
  const QTableView& grid = *Child<QTableView>(window, "DBGResult");
  int right = 0;
  for (int c = 0; c < window.results().columnCount(); ++c) {
    const QString title = window.results().headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_GT(grid.columnWidth(c), grid.horizontalHeader()->fontMetrics().horizontalAdvance(title)) << c;
    right = std::max(right, grid.columnViewportPosition(c) + grid.columnWidth(c));
    if (c < 3 || c == 6) continue;
    const QString text = window.results().data(window.results().index(0, c), Qt::DisplayRole).toString();
    EXPECT_GT(grid.columnWidth(c), grid.fontMetrics().horizontalAdvance(text)) << text.toStdString();
  }
  EXPECT_LE(right, grid.viewport()->width());
  EXPECT_EQ(window.results().data(window.results().index(0, 0), Qt::ToolTipRole).toString().toStdString(),
            dest + "/A/" + ReportName(1) + "-PROTOCOL-1-2015-07-06-10-00-00.log.html");
}

// A report of tens of megabytes takes half a minute: meanwhile the window's event loop turns, so it
// repaints and lays out a resize.
TEST(PacketWindow, TheWindowLivesWhileOneReportIsChecked) {
  Program p;
  auto form = p.Form();
  TfmPacketCheck window(*form);
  window.resize(700, 500);
  window.show();
  const std::string dest = p.dir / "dest";
  WriteReport(dest + "/A/" + ReportName(1), "<АНКЕТА_ЗЛ/>");
  Child<QLineEdit>(window, "eDestDir")->setText(QString::fromStdString(dest));
  std::atomic<int> ticks{0};
  std::atomic<bool> laidOut{false};
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, &window, [&] {
    if (++ticks == 1) window.resize(900, 600);
    else laidOut = laidOut || Child<QLabel>(window, "Panel1")->width() > 800;
  });
  timer.start(10);
  bool livedDuringTheReport = false;
  p.library.check3 = [&](const std::string& file) {
    // The report takes until the window has shown it lives, or five seconds.
    for (int i = 0; i < 500 && !laidOut; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    livedDuringTheReport = laidOut;
    return Protocol(file, 0);
  };
  Child<QPushButton>(window, "btnCheck")->click();
  timer.stop();
  EXPECT_TRUE(livedDuringTheReport);
  EXPECT_EQ(window.results().rowCount(), 1);
}

// Closing the window mid-run stops the run after the report under way; the list holds what was
// checked and the window closes.
TEST(PacketWindow, ClosingMidRunStopsAfterTheReportUnderWayAndKeepsTheList) {
  Program p;
  auto form = p.Form();
  TfmPacketCheck window(*form);
  window.show();
  const std::string dest = p.dir / "dest";
  for (int n = 1; n <= 5; ++n) WriteReport(dest + "/" + std::string(1, char('A' + n - 1)) + "/" + ReportName(n), "<АНКЕТА_ЗЛ/>");
  Child<QLineEdit>(window, "eDestDir")->setText(QString::fromStdString(dest));
  QString stopping;
  p.library.check3 = [&](const std::string& file) {
    if (p.library.calls3.size() == 2) {
      testing::OnWindowThread(window, [&] {
        EXPECT_FALSE(window.close());  // not yet: the report under way ends first
        EXPECT_TRUE(window.isVisible());
        stopping = Child<QLabel>(window, "Panel1")->text();
      });
    }
    return Protocol(file, 0);
  };
  Child<QPushButton>(window, "btnCheck")->click();
  EXPECT_EQ(stopping, "Работа прерывается после текущего отчета, подождите...");
  EXPECT_EQ(p.library.calls3.size(), 2u);
  EXPECT_FALSE(window.isVisible());
  EXPECT_FALSE(window.running());
  std::vector<ResultRow> rows;
  ASSERT_TRUE(ReadResultsList(dest + "/AllResults.xml", rows));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].source, dest + "/B/");
}

// Esc mid-run stops the run as a close does, but the window stays open to what the run says.
TEST(PacketWindow, EscMidRunStopsAndLeavesTheWindowOpen) {
  Program p;
  auto form = p.Form();
  TfmPacketCheck window(*form);
  window.show();
  const std::string dest = p.dir / "dest";
  for (int n = 1; n <= 3; ++n) WriteReport(dest + "/" + std::string(1, char('A' + n - 1)) + "/" + ReportName(n), "<АНКЕТА_ЗЛ/>");
  Child<QLineEdit>(window, "eDestDir")->setText(QString::fromStdString(dest));
  p.library.check3 = [&](const std::string& file) {
    if (p.library.calls3.size() == 1) testing::OnWindowThread(window, [&] { static_cast<QDialog&>(window).reject(); });
    return Protocol(file, 0);
  };
  Child<QPushButton>(window, "btnCheck")->click();
  EXPECT_EQ(p.library.calls3.size(), 1u);
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.running());
  ASSERT_EQ(p.dialogs.messages.size(), 1);
  EXPECT_TRUE(p.dialogs.messages[0].startsWith("Проверка прервана. Проверено отчетов: 1.")) << p.dialogs.messages[0].toStdString();
  EXPECT_EQ(window.results().rowCount(), 1);
  // Esc with nothing running closes it.
  static_cast<QDialog&>(window).reject();
  EXPECT_FALSE(window.isVisible());
}

// A sort and check says what the sort did also where it only made plain copies, or copied nothing.
TEST(PacketWindow, SortAndCheckSaysWhatTheSortDidAndCountsFromZeroEachRun) {
  Program p;
  auto form = p.Form();
  TfmPacketCheck window(*form);
  WriteReport(p.dir / ("src/" + ReportName(1)), "<АНКЕТА_ЗЛ/>");
  Child<QLineEdit>(window, "eDestDir")->setText(QString::fromStdString(p.dir / "dest"));
  QStringList captions;
  p.library.check3 = [&](const std::string& file) {
    captions << Look(window).caption;
    return Protocol(file, 0);
  };
  for (int run = 0; run < 2; ++run) {
    p.dialogs.answers = {QString::fromStdString(p.dir / "src")};
    Child<QPushButton>(window, "btnSortCheck")->click();
  }
  EXPECT_EQ(captions, (QStringList{"Проверка отчетов", "Проверка отчетов"}));
  EXPECT_EQ(Child<QLabel>(window, "Panel1")->text(), "Проверка отчетов, проверено: 1");  // not 2
  ASSERT_EQ(p.dialogs.messages.size(), 2);
  EXPECT_TRUE(p.dialogs.messages[0].startsWith("Сортировка завершена. Скопировано отчетов: 1. Те же отчеты уже там "
                                               "(не скопированы повторно): 0. Не отсортировано: 0.\n"))
      << p.dialogs.messages[0].toStdString();
  EXPECT_TRUE(p.dialogs.messages[1].startsWith("Сортировка завершена. Скопировано отчетов: 0. Те же отчеты уже там "
                                               "(не скопированы повторно): 1. Не отсортировано: 0.\n"))
      << p.dialogs.messages[1].toStdString();
  for (const QString& m : p.dialogs.messages) EXPECT_TRUE(m.contains("\n\nПроверено отчетов: 1.")) << m.toStdString();
  ASSERT_EQ(p.library.calls3.size(), 2u);
  EXPECT_EQ(p.library.calls3[0].fileName, p.dir / ("dest/ADV_1/" + ReportName(1)));
  EXPECT_EQ(window.results().rowCount(), 1);
  EXPECT_FALSE(Child<QTableView>(window, "DBGResult")->isHidden());
}

// The protocol names the checked folder in upper case, which is another folder here: the folder
// opened is the real one, that of the XML protocol beside the checked files, or for a record
// without a protocol the folder it names. "Открыть протокол" opens it at once; where it cannot,
// the user is told why.
TEST(PacketWindow, GridActionsOpenTheProtocolAndTheRealFolder) {
  Program p;
  const std::string a = p.dir / "r/A", b = p.dir / "r/b";
  WriteBytes(a + "/p.log.html", "<html/>");
  fs::create_directories(b);
  const std::string list = p.dir / "list.xml";
  WriteBytes(list, text::ToCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?><СписокПротоколов>\r\n"
                                  "<Протокол>\r\n<ФайлHTML>" + a + "/p.log.html</ФайлHTML>\r\n<ФайлXML>" + a +
                                  "/p.log.xml</ФайлXML>\r\n<РегНомер>R</РегНомер>\r\n<Ошибок>0</Ошибок>\r\n"
                                  "<Предупреждений>2</Предупреждений>\r\n<ПроверенныеФайлы>a.xml</ПроверенныеФайлы>\r\n"
                                  "<ПутьКИсточнику>/R/A/</ПутьКИсточнику>\r\n</Протокол>\r\n"
                                  "<Протокол>\r\n<ФайлHTML></ФайлHTML>\r\n<РегНомер></РегНомер>\r\n<Ошибок>1</Ошибок>\r\n"
                                  "<Предупреждений></Предупреждений>\r\n<ПроверенныеФайлы></ПроверенныеФайлы>\r\n"
                                  "<ПутьКИсточнику>" + b + "/</ПутьКИсточнику>\r\n</Протокол>\r\n</СписокПротоколов>\r\n"));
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
  EXPECT_TRUE(p.dialogs.messages.isEmpty()) << p.dialogs.messages.join("\n").toStdString();
  EXPECT_EQ(p.opener.opened, (std::vector<std::string>{a + "/p.log.html", a, a + "/p.log.html", b + "/"}));

  // A record without a protocol has none to open: it says why.
  window.DBGResultDblClick();
  window.acOpenProtocolExecute();
  EXPECT_EQ(p.opener.opened.size(), 4u);
  EXPECT_EQ(p.dialogs.messages,
            QStringList(2, QString::fromStdString("Нет протокола проверки: \nПапка: " + b +
                                                  "/\nПричина: протокол проверки не удалось прочитать")));

  p.dialogs.messages.clear();
  p.opener.result = false;
  grid->setCurrentIndex(window.results().index(0, 1));
  window.acOpenFolderExecute();
  window.acOpenProtocolExecute();
  fs::remove(a + "/p.log.html");
  window.acOpenProtocolExecute();
  EXPECT_EQ(p.dialogs.messages,
            (QStringList{QString::fromStdString("Не удалось открыть папку «" + a +
                                                "»: в системе нет программы для просмотра папок."),
                         QString::fromStdString("Не удалось открыть протокол «" + a +
                                                "/p.log.html»: в системе нет программы для просмотра таких файлов."),
                         QString::fromStdString("Протокол «" + a +
                                                "/p.log.html» не найден: его удалили или переместили после проверки.")}));
}

// Where no program opens the page, the grid's row shows the findings of its XML protocol.
TEST(PacketWindow, FindingsOfARowAreShownWithoutAnOpener) {
  Program p;
  const std::string a = p.dir / "r/A";
  WriteBytes(a + "/p.log.html", "<html/>");
  WriteBytes(a + "/p.log.xml", text::ToCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?><Протокол><Ошибка>"
                                              "<Строка>7</Строка><Тип>30</Тип><Текст>Сумма не сходится</Текст>"
                                              "<Файл>A.XML</Файл></Ошибка></Протокол>"));
  const std::string list = p.dir / "list.xml";
  WriteBytes(list, text::ToCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?><СписокПротоколов>\r\n"
                                  "<Протокол>\r\n<ФайлHTML>" + a + "/p.log.html</ФайлHTML>\r\n<ФайлXML>" + a +
                                  "/p.log.xml</ФайлXML>\r\n<РегНомер>R</РегНомер>\r\n<Ошибок>1</Ошибок>\r\n"
                                  "<Предупреждений>0</Предупреждений>\r\n<ПроверенныеФайлы>a.xml</ПроверенныеФайлы>\r\n"
                                  "<ПутьКИсточнику>/R/A/</ПутьКИсточнику>\r\n<Форма>АНКЕТА ЗЛ</Форма>\r\n</Протокол>\r\n"
                                  "</СписокПротоколов>\r\n"));
  p.dialogs.answers = {QString::fromStdString(list)};
  p.opener.result = false;
  QStringList seen;
  p.dialogs.onModal = [&](QDialog& box) {
    seen << Child<TextView>(box, "LVerdict")->text();
    const QAbstractItemModel* table = Child<QTableView>(box, "grFindings")->model();
    for (int c = 0; c < table->columnCount(); ++c) seen << table->index(0, c).data().toString();
  };
  auto form = p.Form();
  TfmPacketCheck window(*form);
  Child<QPushButton>(window, "Button1")->click();
  ASSERT_EQ(window.results().rowCount(), 1);
  EXPECT_EQ(window.results().data(window.results().index(0, 1), Qt::DisplayRole).toString(), "АНКЕТА ЗЛ");
  EXPECT_EQ(window.results().data(window.results().index(0, 2), Qt::DisplayRole).toString(), "r/A");
  Child<QTableView>(window, "DBGResult")->setCurrentIndex(window.results().index(0, 0));
  window.DBGResultDblClick();
  EXPECT_TRUE(p.dialogs.messages.isEmpty()) << p.dialogs.messages.join("\n").toStdString();
  EXPECT_EQ(seen, (QStringList{QString::fromStdString("Найдены ошибки: 1\nПротокол проверки (XML): " + a + "/p.log.xml"),
                               "Ошибка (30)", "Сумма не сходится", "7", "A.XML"}));
}

// Ctrl+End in the findings of a large protocol reaches its last finding, whole in sight, also where the
// last findings (of another kind) take several lines each: the rows are measured as they come into
// sight, and those about the last are measured before the view goes there.
TEST(PacketWindow, CtrlEndInTheFindingsReachesTheLastRow) {
  testing::App();
  std::vector<Finding> findings(40000);
  for (Finding& f : findings) {
    f.level = "30";
    f.text = "Сумма не сходится";
  }
  for (std::size_t i = findings.size() - 30; i < findings.size(); ++i) {
    findings[i].level = "10";
    findings[i].text = QString("Сведения о застрахованном лице не совпадают со сведениями индивидуального учета. ")
                           .repeated(4)
                           .toStdString();
  }
  TfmFindings box("Найдены ошибки: 39970", "/r/r.log.xml", std::move(findings));
  box.show();
  QApplication::processEvents();
  auto* table = Child<QTableView>(box, "grFindings");
  table->setFocus();
  QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
  QApplication::sendEvent(table, &end);
  for (int i = 0; i < 10; ++i) QApplication::processEvents();
  const int last = table->model()->rowCount() - 1;
  EXPECT_EQ(table->currentIndex().row(), last);
  const int top = table->rowViewportPosition(last), bottom = table->viewport()->height();
  EXPECT_GE(top, 0);
  EXPECT_LE(top + table->rowHeight(last), bottom) << "row " << table->rowAt(bottom - 1) + 1 << " at the bottom";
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

  // A destination beside the source, whose name begins with the source's, is not inside it.
  Child<QLineEdit>(window, "eDestDir")->setText(QString::fromStdString(p.dir / "srcsorted"));
  p.dialogs.answers = {QString::fromStdString(p.dir / "src")};
  Child<QPushButton>(window, "btnSort")->click();
  EXPECT_EQ(p.dialogs.messages.value(1), "Сортировка завершена. Скопировано отчетов: 1. Те же отчеты уже там (не "
                                         "скопированы повторно): 0. Не отсортировано: 0.\nКуда отсортированы папки "
                                         "отчетов:\n- " + QString::fromStdString(p.dir / "src") + " → ADV_1 (отчетов: 1)");
  EXPECT_TRUE(fs::exists(p.dir / ("srcsorted/ADV_1/" + ReportName(1))));
  EXPECT_NE(p.Ini().find("LastSource=" + p.dir / "src"), std::string::npos);
  // The refused sort wrote no source folder, so the second dialog started in the user's home.
  EXPECT_EQ(p.dialogs.startFolders.last(), QDir::homePath());
}

// Enter in the destination field takes what was typed and opens no folder dialog: a dialog hands
// Enter to its default button, or else to its first button that may become default ("..." here).
TEST(PacketWindow, EnterInTheDestinationPressesNoButton) {
  Program p;
  auto form = p.Form();
  TfmPacketCheck window(*form);
  for (QPushButton* b : window.findChildren<QPushButton*>()) {
    EXPECT_FALSE(b->autoDefault() || b->isDefault()) << b->objectName().toStdString();
  }
}

// The shipped help text is written in paragraphs that the box wraps to its width: no paragraph is
// broken into lines of a fixed length.
TEST(PacketWindow, TheHelpTextFlows) {
  const std::vector<std::string> lines = text::SplitLines(ReadFile(ROVLAK_APP_DIR "/masstest.txt"));
  ASSERT_GT(lines.size(), 3u);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_TRUE(lines[i].empty() || lines[i - 1].empty()) << "a paragraph goes on in line " << i + 1 << ": " << lines[i];
  }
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
