#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QTextDocument>
#include <QScrollBar>
#include <QTreeView>
#include <atomic>
#include <chrono>
#include <thread>

#include "desktop/ui/whole_text.h"
#include "tests/desktop/ui_support.h"

namespace rovlak {
namespace {

using testing::Child;
using testing::Drop;
using testing::Program;

const std::string kDocProtocol =
    "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<Протокол><Результат><ИмяФайла>r.xml</ИмяФайла>\r\n"
    "<Документ><ТипДокумента>СЗВ_6_1_ПАЧКА</ТипДокумента>\r\n"
    "<КоличествоДокументовВпачке>7</КоличествоДокументовВпачке></Документ>\r\n</Результат>\r\n</Протокол>\r\n";
const std::string kErrorProtocol =
    "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<Протокол><Результат></Результат>\r\n<Ошибка><Раздел>"
    "СТРУКТУРА</Раздел>\r\n<Текст>Файл не является XML</Текст>\r\n<Элемент>ФайлЗЮК</Элемент>\r\n</Ошибка>\r\n"
    "</Протокол>\r\n";

TEST(MainWindow, ShowsTheLibraryVersion) {
  Program p;
  auto form = p.Form();
  form->show();
  EXPECT_EQ(Child<QLabel>(*form, "LVersion")->text(), "1.1.21 от 06.07.2015");
  EXPECT_EQ(form->windowTitle(), "Программа проверки электронной отчетности ЗЮК");
  // As wide as it was made, where the screen has the room with the window's frame.
  EXPECT_EQ(form->width(), std::min(863, form->screen()->availableGeometry().width() - 24));
}

TEST(MainWindow, PickedReportShowsTypeAndCountAndWritesLastPath) {
  Program p;
  p.library.summary = kDocProtocol;
  p.dialogs.answers = {QString::fromStdString(p.dir / "reports/r.xml")};
  std::filesystem::create_directories(p.dir / "reports");
  auto form = p.Form();
  form->LOpenFileClick();
  // Nothing remembered yet: the user's home.
  EXPECT_EQ(p.dialogs.startFolders.value(0), QDir::homePath());
  EXPECT_TRUE(p.dialogs.filters.value(0).contains("*.xml *.XML"));
  EXPECT_EQ(Child<QLabel>(*form, "LFileName_")->text(), "r.xml");
  EXPECT_EQ(Child<QLabel>(*form, "LDocType")->text(), "СЗВ 6 1 ПАЧКА");
  EXPECT_EQ(Child<QLabel>(*form, "LCount")->text(), "7");
  EXPECT_FALSE(Child<QWidget>(*form, "pnlDescr")->isHidden());
  EXPECT_TRUE(Child<QWidget>(*form, "pnlError")->isHidden());
  ASSERT_EQ(p.library.calls2.size(), 1u);
  EXPECT_EQ(p.library.calls2[0].fileName, p.dir / "reports/r.xml");
  EXPECT_EQ(p.library.calls2[0].mode, "XML");
  EXPECT_EQ(p.library.calls2[0].flag, 1);
  EXPECT_NE(p.Ini().find("LASTPATH=" + p.dir / "reports/"), std::string::npos) << p.Ini();

  // The next dialog starts in the folder of the last pick; cancelling keeps the report.
  form->LOpenFileClick();
  EXPECT_EQ(p.dialogs.startFolders.value(1), QString::fromStdString(p.dir / "reports/"));
  EXPECT_EQ(form->chosenReport(), QString::fromStdString(p.dir / "reports/r.xml"));
  // A remembered folder that is gone: home again.
  std::filesystem::remove(p.dir / "reports");
  form->LOpenFileClick();
  EXPECT_EQ(p.dialogs.startFolders.value(2), QDir::homePath());
}

// Where the settings take no write (a shared installation), the user hears of it once, not at
// every file picked.
TEST(MainWindow, SettingsThatTakeNoWriteAreReportedOnce) {
  Program p;
  std::filesystem::create_directory(p.dir / "Check.ini");  // no write ever lands there
  p.library.summary = kDocProtocol;
  p.dialogs.answers = {QString::fromStdString(p.dir / "reports/r.xml"), QString::fromStdString(p.dir / "reports/s.xml")};
  auto form = p.Form();
  form->LOpenFileClick();
  form->LOpenFileClick();
  EXPECT_EQ(form->chosenReport(), QString::fromStdString(p.dir / "reports/s.xml"));
  EXPECT_EQ(p.dialogs.messages.size(), 1) << p.dialogs.messages.join("\n").toStdString();
  EXPECT_EQ(p.library.calls2.size(), 2u);
}

TEST(MainWindow, MalformedReportShowsTheErrorAndIsRefused) {
  Program p;
  p.library.summary = kErrorProtocol;
  auto form = p.Form();
  Drop(*form, {"/reports/bad.xml"});
  EXPECT_FALSE(Child<QWidget>(*form, "pnlError")->isHidden());
  EXPECT_TRUE(Child<QWidget>(*form, "pnlDescr")->isHidden());
  EXPECT_EQ(Child<QPlainTextEdit>(*form, "memError")->toPlainText(),
            "Текст ошибки: Файл не является XML\nЭлемент в котором найдена ошибка: ФайлЗЮК");
  Child<QPushButton>(*form, "btnCheck")->click();
  EXPECT_EQ(p.dialogs.messages, QStringList{"Данный файл невозможно проверить"});
  // Cancelling the dialog of "open and check" leaves the uncheckable report chosen.
  Child<QPushButton>(*form, "btnOpenCheck")->click();
  EXPECT_EQ(p.dialogs.messages.size(), 2);
  EXPECT_TRUE(p.library.calls3.empty());
}

// The desktop hands a drop to the nearest widget, from the one under the mouse outwards, that
// accepts drops: every part of the window must lead to the window itself.
TEST(MainWindow, EveryPartOfTheWindowPassesADropToIt) {
  Program p;
  p.library.summary = kErrorProtocol;
  auto form = p.Form();
  Drop(*form, {"/reports/bad.xml"});
  for (QWidget* w : form->findChildren<QWidget*>()) {
    QWidget* target = w;
    while (target != nullptr && !target->acceptDrops()) target = target->parentWidget();
    EXPECT_EQ(target, form.get()) << w->metaObject()->className() << " " << w->objectName().toStdString();
  }
}

TEST(MainWindow, DropTakesTheFirstFileAndLeavesLastPath) {
  Program p;
  p.library.summary = kDocProtocol;
  auto form = p.Form();
  Drop(*form, {"/reports/one.xml", "/reports/two.xml", "/reports/three.xml"});
  EXPECT_EQ(form->chosenReport(), "/reports/one.xml");
  ASSERT_EQ(p.library.calls2.size(), 1u);
  EXPECT_EQ(p.library.calls2[0].fileName, "/reports/one.xml");
  EXPECT_EQ(p.Ini().find("LASTPATH"), std::string::npos);
}

TEST(MainWindow, AdditionalTariffOptionIsWrittenAtOnce) {
  Program p;
  {
    auto form = p.Form();
    QAction* option = Child<QAction>(*form, "NDopTarif");
    EXPECT_FALSE(option->isChecked());
    option->trigger();
    EXPECT_NE(p.Ini().find("DOPTARIF=1"), std::string::npos);
    option->trigger();
    EXPECT_NE(p.Ini().find("DOPTARIF=0"), std::string::npos);
    option->trigger();
  }
  EXPECT_TRUE(Child<QAction>(*p.Form(), "NDopTarif")->isChecked());
}

// An XML protocol as the library writes it beside the report, with its level digit and counts.
std::string WriteXmlProtocol(const std::string& folder, char digit, int e40, int e30, int e20, int warnings,
                             const std::string& findings = {}) {
  const std::string path = folder + "/r.xml-PROTOCOL-" + digit + "-2015-07-06-10-00-00.log.xml";
  testing::WriteBytes(path, text::ToCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<Протокол>\r\n<Результат>"
                                           "<ИмяФайла>r.xml</ИмяФайла>\r\n<Директория>" + folder +
                                           "/</Директория>\r\n<РегНомерЗЮК>087-001-000001</РегНомерЗЮК>\r\n<Ошибок40>" +
                                           std::to_string(e40) + "</Ошибок40>\r\n<Ошибок30>" + std::to_string(e30) +
                                           "</Ошибок30>\r\n<Ошибок20>" + std::to_string(e20) + "</Ошибок20>\r\n"
                                           "<Предупреждений>" + std::to_string(warnings) +
                                           "</Предупреждений>\r\n</Результат>\r\n" + findings + "</Протокол>\r\n"));
  return path;
}

std::string HtmlOf(const std::string& xmlProtocol) {
  return xmlProtocol.substr(0, xmlProtocol.size() - 3) + "html";
}

TEST(MainWindow, SuccessfulCheckOpensTheHtmlProtocol) {
  Program p;
  p.library.summary = kDocProtocol;
  const std::string xmlProtocol = WriteXmlProtocol(p.dir.str(), '1', 0, 0, 0, 0);
  p.library.check3 = [&](const std::string&) { return xmlProtocol; };
  auto form = p.Form();
  Drop(*form, {"/reports/r.xml"});
  Child<QPushButton>(*form, "btnCheck")->click();
  ASSERT_EQ(p.library.calls3.size(), 1u);
  EXPECT_EQ(p.library.calls3[0].fileName, "/reports/r.xml");
  EXPECT_EQ(p.library.calls3[0].folder, "");
  EXPECT_EQ(p.library.calls3[0].mode, "ALL");
  EXPECT_EQ(p.opener.opened, std::vector<std::string>{HtmlOf(xmlProtocol)});
  EXPECT_TRUE(p.dialogs.messages.isEmpty());
}

// Where no program opens the protocol, the window itself tells a clean report from a faulty one
// (by the protocol's counts, since its level digit leaves out level 40) and shows its findings.
TEST(MainWindow, TheVerdictAndTheFindingsAreShownWithoutAnOpener) {
  const struct {
    const char* what;
    char digit;
    int e40, e30, e20, warnings;
    const char* verdict;
    const char* colour;
  } cases[] = {
      {"clean", '1', 0, 0, 0, 0, "Ошибок и предупреждений нет", "#dff0d8"},
      {"warnings only", '2', 0, 0, 1, 2, "Ошибок нет; ошибок низшей степени и предупреждений: 3", "#fcf8e3"},
      {"errors", '3', 0, 2, 0, 0, "Найдены ошибки: 2", "#f2dede"},
      {"critical errors only: the digit says 1", '1', 1, 0, 0, 4,
       "Найдены ошибки: 1; ошибок низшей степени и предупреждений: 4", "#f2dede"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Program p;
    p.library.summary = kDocProtocol;
    p.opener.result = false;
    const std::string findings =
        "<Ошибка><Раздел>СТРУКТУРА</Раздел><Строка>5</Строка><Графа>12</Графа><Тип>40</Тип><Текст>Ожидался конец "
        "тега.\n</Текст><Файл>R.XML</Файл></Ошибка>\r\n<Ошибка><Раздел>КЛАДР</Раздел><Элемент>Адрес</Элемент>"
        "<ОшибкаКЛАДР><Уровень>1</Уровень><Текст>Нет региона</Текст></ОшибкаКЛАДР><ОшибкаКЛАДР><Уровень>3</Уровень>"
        "<Текст>Нет улицы</Текст></ОшибкаКЛАДР><Тип>20</Тип><Файл>R.XML</Файл></Ошибка>\r\n";
    const std::string xmlProtocol =
        WriteXmlProtocol(p.dir.str(), c.digit, c.e40, c.e30, c.e20, c.warnings, c.e30 > 0 ? findings : "");
    p.library.check3 = [&](const std::string&) { return xmlProtocol; };
    QString heading;
    QStringList rows;
    p.dialogs.onModal = [&](QDialog& box) {
      heading = Child<TextView>(box, "LVerdict")->text();
      const QAbstractItemModel* table = Child<QTableView>(box, "grFindings")->model();
      for (int r = 0; r < table->rowCount(); ++r) {
        QStringList cells;
        for (int col = 0; col < table->columnCount(); ++col) cells << table->index(r, col).data().toString();
        rows << cells.join(" | ");
      }
    };
    auto form = p.Form();
    form->show();
    Drop(*form, {"/reports/r.xml"});
    TextView* verdict = form->findChild<TextView*>("LVerdict");
    ASSERT_NE(verdict, nullptr);
    EXPECT_TRUE(verdict->isHidden());
    Child<QPushButton>(*form, "btnCheck")->click();
    const QString where = QString::fromStdString(HtmlOf(xmlProtocol));
    EXPECT_TRUE(p.dialogs.messages.isEmpty()) << p.dialogs.messages.join("\n").toStdString();
    EXPECT_EQ(p.dialogs.modal, QStringList{"fmFindings"});
    EXPECT_EQ(heading, QString("Проверка завершена. ") + c.verdict +
                           ".\nНе удалось открыть протокол проверки программой, связанной с его типом: " + where +
                           "\nПротокол проверки (XML): " + QString::fromStdString(xmlProtocol));
    const QStringList expected =
        // Each column that tells the findings apart: the file, the same in both, is left out.
        c.e30 > 0 ? QStringList{"Критическая ошибка (40) | СТРУКТУРА | Ожидался конец тега. |  | 5 | 12",
                                "Ошибка низшей степени (20) | КЛАДР | Нет региона; Нет улицы | Адрес |  | "}
                  : QStringList{};
    EXPECT_EQ(rows, expected);
    // The findings open again from the window.
    rows.clear();
    ASSERT_TRUE(Child<QPushButton>(*form, "btnFindings")->isVisible());
    Child<QPushButton>(*form, "btnFindings")->click();
    EXPECT_EQ(p.dialogs.modal, (QStringList{"fmFindings", "fmFindings"}));
    EXPECT_EQ(rows, expected);
    // Each protocol named as what it is: the page and the XML protocol the findings are read from.
    EXPECT_EQ(heading, QString(c.verdict) + "\nПротокол проверки (HTML): " + where +
                           "\nПротокол проверки (XML): " + QString::fromStdString(xmlProtocol));
    EXPECT_TRUE(verdict->isVisible());
    EXPECT_EQ(verdict->text(), QString(c.verdict) + "\nПротокол проверки (HTML): " + where);
    EXPECT_TRUE(verdict->styleSheet().contains(c.colour)) << verdict->styleSheet().toStdString();

    // Another report picked: the verdict was the previous report's.
    Drop(*form, {"/reports/s.xml"});
    EXPECT_TRUE(verdict->isHidden());
  }
}

// A protocol that cannot be read never reads as clean.
TEST(MainWindow, AnUnreadableProtocolGivesNoCleanVerdict) {
  Program p;
  p.library.summary = kDocProtocol;
  const std::string xmlProtocol = p.dir / "r.xml-PROTOCOL-1-2015-07-06-10-00-00.log.xml";
  testing::WriteBytes(xmlProtocol, "<Протокол><Результат><Директория>/r/</Директория><Ошибок40>");
  p.library.check3 = [&](const std::string&) { return xmlProtocol; };
  auto form = p.Form();
  Drop(*form, {"/reports/r.xml"});
  Child<QPushButton>(*form, "btnCheck")->click();
  const QString shown = Child<TextView>(*form, "LVerdict")->text();
  EXPECT_TRUE(shown.startsWith("Проверка завершена, но ее итог не удалось прочитать из протокола")) << shown.toStdString();
  EXPECT_FALSE(shown.contains("нет")) << shown.toStdString();
}

// While a new report is read its summary is not known: nothing of the previous report's stands
// beside its name.
TEST(MainWindow, WhileANewReportIsReadThePreviousSummaryIsNotShown) {
  Program p;
  p.library.summary = kDocProtocol;
  auto form = p.Form();
  form->show();
  Drop(*form, {"/reports/r.xml"});
  ASSERT_TRUE(Child<QWidget>(*form, "pnlDescr")->isVisible());
  bool looked = false;
  p.library.check2 = [&](const std::string&) {
    testing::OnWindowThread(*form, [&] {
      EXPECT_EQ(Child<QLabel>(*form, "LFileName_")->text(), "s.xml");
      EXPECT_FALSE(Child<QWidget>(*form, "pnlDescr")->isVisible());
      EXPECT_FALSE(Child<QWidget>(*form, "pnlError")->isVisible());
      EXPECT_TRUE(Child<QLabel>(*form, "LStatus")->isVisible());
      looked = true;
    });
    return text::ReplaceAll(kDocProtocol, "СЗВ_6_1_ПАЧКА", "АДВ_1");
  };
  Drop(*form, {"/reports/s.xml"});
  EXPECT_TRUE(looked);
  EXPECT_EQ(Child<QLabel>(*form, "LDocType")->text(), "АДВ 1");
  EXPECT_TRUE(Child<QWidget>(*form, "pnlDescr")->isVisible());
}

// A check of a large report takes seconds: it runs off the window's thread, the window repaints
// and shows that it runs, and starts nothing else until it ends.
TEST(MainWindow, ACheckRunsOffTheWindowsThreadAndNothingElseStarts) {
  Program p;
  p.library.summary = kDocProtocol;
  std::atomic<bool> release{false};
  const std::string xmlProtocol = WriteXmlProtocol(p.dir.str(), '1', 0, 0, 0, 0);
  p.library.check3 = [&](const std::string&) {
    for (int i = 0; i < 1000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return xmlProtocol;
  };
  auto form = p.Form();
  form->show();
  Drop(*form, {"/reports/r.xml"});
  const char* const buttons[] = {"btnCheck", "btnOpenCheck", "btnPacketCheck", "btnExit"};
  bool windowRan = false;
  QTimer::singleShot(0, form.get(), [&] {
    windowRan = true;
    EXPECT_TRUE(form->busy());
    QLabel* status = Child<QLabel>(*form, "LStatus");
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->text(), "Проверка отчета, подождите...");
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    for (const char* name : buttons) EXPECT_FALSE(Child<QPushButton>(*form, name)->isEnabled()) << name;
    EXPECT_FALSE(Child<QLabel>(*form, "LOpenFile")->isEnabled());
    form->btnCheckClick();
    form->btnOpenCheckClick();
    form->btnPacketCheckClick();
    Drop(*form, {"/reports/other.xml"});
    EXPECT_FALSE(form->close());  // asked, and the answer is no
    EXPECT_EQ(p.dialogs.questions, QStringList{"Идет проверка отчета. Прервать ее и закрыть программу? Протоколы этой "
                                               "проверки не будут записаны."});
    release = true;
  });
  Child<QPushButton>(*form, "btnCheck")->click();
  EXPECT_TRUE(windowRan);
  EXPECT_EQ(p.library.calls3.size(), 1u);
  EXPECT_EQ(p.library.calls2.size(), 1u);
  EXPECT_TRUE(p.dialogs.startFolders.isEmpty());
  EXPECT_TRUE(p.dialogs.modal.isEmpty());
  EXPECT_EQ(form->chosenReport(), "/reports/r.xml");
  EXPECT_EQ(p.opener.opened, std::vector<std::string>{HtmlOf(xmlProtocol)});
  EXPECT_FALSE(form->busy());
  EXPECT_FALSE(Child<QLabel>(*form, "LStatus")->isVisible());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  for (const char* name : buttons) EXPECT_TRUE(Child<QPushButton>(*form, name)->isEnabled()) << name;
  EXPECT_TRUE(form->isVisible());
}

// A report on a read-only disc or share: its folder takes no protocol, so the window says so and
// asks where the protocols go.
TEST(MainWindow, AReportFolderThatTakesNoFilesSendsTheProtocolsToAChosenFolder) {
  Program p;
  p.library.summary = kDocProtocol;
  std::string written = "/out/r-PROTOCOL-1.log.xml";
  p.library.check3 = [&](const std::string&) { return written; };
  auto form = p.Form();
  Drop(*form, {"/proc/r.xml"});  // no one makes files there
  p.dialogs.answers = {QString::fromStdString(p.dir / "out")};
  Child<QPushButton>(*form, "btnCheck")->click();
  ASSERT_EQ(p.library.calls3.size(), 1u);
  EXPECT_EQ(p.library.calls3[0].folder, p.dir / "out/");
  EXPECT_EQ(p.opener.opened, std::vector<std::string>{"/out/r-PROTOCOL-1.log.html"});
  EXPECT_EQ(p.dialogs.messages,
            QStringList{"Папка отчета «/proc» не принимает файлы (диск или папка только для чтения), поэтому протоколы "
                        "проверки нельзя записать рядом с отчетом. Выберите папку, в которую их записать."});

  Child<QPushButton>(*form, "btnCheck")->click();  // the folder dialog cancelled: nothing is checked
  EXPECT_EQ(p.library.calls3.size(), 1u);
  EXPECT_EQ(p.dialogs.messages.size(), 2);

  written.clear();  // the chosen folder takes none either
  p.dialogs.answers = {"/sys"};
  Child<QPushButton>(*form, "btnCheck")->click();
  EXPECT_EQ(p.dialogs.messages.value(3), "Папка «/sys/» не принимает файлы: протоколы проверки не записаны.");
}

// The window's width is fixed; the document type is shown whole however long it is.
TEST(MainWindow, ALongDocumentTypeIsShownWhole) {
  Program p;
  const std::string type = "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ_2015";
  p.library.summary = text::ReplaceAll(kDocProtocol, "СЗВ_6_1_ПАЧКА", type);
  auto form = p.Form();
  form->show();
  Drop(*form, {"/reports/r.xml"});
  QLabel* label = Child<QLabel>(*form, "LDocType");
  ASSERT_EQ(label->text(), QString::fromStdString(type).replace('_', ' '));
  QApplication::processEvents();
  const QRect room = label->contentsRect();
  const QRect needed = label->fontMetrics().boundingRect(room, Qt::TextWordWrap, label->text());
  EXPECT_LE(needed.width(), room.width());
  EXPECT_LE(needed.height(), room.height());
  EXPECT_TRUE(form->rect().contains(QRect(label->mapTo(form.get(), QPoint(0, 0)), label->size())));
}

TEST(MainWindow, EmptyResultShowsTheButtonsMessage) {
  Program p;
  p.library.summary = kDocProtocol;
  p.dialogs.answers = {"/reports/r.xml"};
  auto form = p.Form();
  Child<QPushButton>(*form, "btnCheck")->click();  // no report yet: the dialog comes first
  Child<QPushButton>(*form, "btnOpenCheck")->click();  // cancelled: the chosen report is checked
  EXPECT_EQ(p.library.calls3.size(), 2u);
  EXPECT_EQ(p.dialogs.messages,
            (QStringList{"При проверке возникла непредвиденная ошибка, подробная информация находится в файле "
                         "CheckErr.log в каталоге с программой",
                         "При проверке возникла ошибка, подробности можно посмотреть в файле CheckErr.log в каталоге "
                         "с программой"}));
  EXPECT_TRUE(p.opener.opened.empty());
}

// A user who may not write the library's error log (a shared installation) gets its line from the
// library on standard error; the window shows what the library said below its own message.
TEST(MainWindow, FailedCheckShowsWhatTheLibrarySaid) {
  Program p;
  p.library.summary = kDocProtocol;
  p.library.check3 = [](const std::string&) {
    std::fputs("Не удалось записать в журнал /app/CheckErr.log (отказано в доступе): 01.01.2024 10:00:00:причина\n",
               stderr);
    return std::string();
  };
  p.dialogs.answers = {"/reports/r.xml"};
  auto form = p.Form();
  ::testing::internal::CaptureStderr();
  Child<QPushButton>(*form, "btnOpenCheck")->click();
  const std::string passedOn = ::testing::internal::GetCapturedStderr();
  // The log that was not written is not named in the window's own words; the reason comes first.
  EXPECT_EQ(p.dialogs.messages,
            QStringList{"При проверке возникла ошибка.\n\nпричина\nЗапись в журнал /app/CheckErr.log не удалась: "
                        "отказано в доступе."});
  EXPECT_NE(passedOn.find("01.01.2024 10:00:00:причина"), std::string::npos) << passedOn;  // still on stderr
}

// A summary the library could not make: the window says why instead of showing "Неизвестно" alone.
TEST(MainWindow, FailedSummaryShowsWhatTheLibrarySaid) {
  Program p;
  p.library.check2 = [](const std::string&) {
    std::fputs("Справочная база данных не открыта: /app/db/Rovlak.gdb. Причина. Сообщение СУБД: текст\n", stderr);
    return std::string();
  };
  auto form = p.Form();
  ::testing::internal::CaptureStderr();
  Drop(*form, {"/reports/r.xml"});
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(p.dialogs.messages,
            QStringList{"Отчет не прочитан.\n\nСправочная база данных не открыта: /app/db/Rovlak.gdb. Причина. "
                        "Сообщение СУБД: текст"});
  EXPECT_EQ(Child<QLabel>(*form, "LDocType")->text(), "Неизвестно");

  // "Открыть и проверить файл": the refusal comes once, not again from a check in the same click.
  p.dialogs.messages.clear();
  p.dialogs.answers = {"/reports/s.xml"};
  ::testing::internal::CaptureStderr();
  Child<QPushButton>(*form, "btnOpenCheck")->click();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(p.dialogs.messages.size(), 1) << p.dialogs.messages.join("\n").toStdString();
  EXPECT_TRUE(p.library.calls3.empty());
}

// A warning the toolkit writes while a call runs is no word of the library's: it is neither the reason
// shown nor taken for a failure where the library said nothing.
TEST(MainWindow, WhatTheToolkitSaysDuringACallIsNoReason) {
  KeepToolkitMessagesApart();
  Program p;
  p.library.check2 = [](const std::string&) {
    qWarning("This plugin does not support propagateSizeHints()");
    std::fputs("Справочная база данных не открыта: /app/db/Rovlak.gdb.\n", stderr);
    return std::string();
  };
  p.library.check3 = [](const std::string&) {
    qWarning("This plugin does not support propagateSizeHints()");
    return std::string();
  };
  auto form = p.Form();
  ::testing::internal::CaptureStderr();
  Drop(*form, {"/reports/r.xml"});
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(p.dialogs.messages, QStringList{"Отчет не прочитан.\n\nСправочная база данных не открыта: /app/db/Rovlak.gdb."});

  p.library.summary = kDocProtocol;
  p.library.check2 = nullptr;
  p.dialogs.messages.clear();
  p.dialogs.answers = {"/reports/s.xml"};
  ::testing::internal::CaptureStderr();
  Child<QPushButton>(*form, "btnOpenCheck")->click();
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(p.dialogs.messages.size(), 1);
  EXPECT_EQ(p.dialogs.messages[0].indexOf("propagateSizeHints"), -1) << p.dialogs.messages[0].toStdString();
}

TEST(MainWindow, OnlyALeftClickOnTheLinkOpensTheDialog) {
  Program p;
  auto form = p.Form();
  QLabel* link = Child<QLabel>(*form, "LOpenFile");
  // A mouse of the test's own: the platform's default one would outlive the application.
  const QPointingDevice mouse("test mouse", 1, QInputDevice::DeviceType::Mouse, QPointingDevice::PointerType::Generic,
                              QInputDevice::Capability::Position, 1, 3);
  for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton, Qt::LeftButton}) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), link->mapToGlobal(QPointF(5, 5)), button, button,
                      Qt::NoModifier, &mouse);
    QApplication::sendEvent(link, &press);
  }
  EXPECT_EQ(p.dialogs.startFolders.size(), 1);
}

TEST(MainWindow, CheckWithNoReportAndCancelledDialogDoesNothing) {
  Program p;
  auto form = p.Form();
  Child<QPushButton>(*form, "btnCheck")->click();
  EXPECT_EQ(p.dialogs.startFolders.size(), 1);
  EXPECT_TRUE(p.library.calls3.empty());
  EXPECT_TRUE(p.dialogs.messages.isEmpty());
}

// The batch window is not modal, so that a close of the main window reaches it during a run; the
// main window starts nothing meanwhile.
TEST(MainWindow, OtherWindowsOpen) {
  Program p;
  auto form = p.Form();
  bool enabled = true;
  p.dialogs.onBeside = [&](QDialog&) {
    for (const char* name : {"btnCheck", "btnOpenCheck", "btnPacketCheck"})
      enabled = enabled && Child<QPushButton>(*form, name)->isEnabled();
  };
  Child<QPushButton>(*form, "btnPacketCheck")->click();
  Child<QPushButton>(*form, "Button1")->click();
  EXPECT_EQ(p.dialogs.beside, QStringList{"fmPacketCheck"});
  EXPECT_FALSE(enabled);
  EXPECT_TRUE(Child<QPushButton>(*form, "btnCheck")->isEnabled());
  EXPECT_EQ(p.dialogs.modal, QStringList{"fmStressTest"});
  EXPECT_TRUE(Child<QPushButton>(*form, "Button1")->isHidden());
}

}  // namespace
}  // namespace rovlak

namespace rovlak {
namespace {

// Qt's own dialogs and message boxes speak Russian like the rest of the program, from the copy of
// the translations in the program's folder.
TEST(QtTranslations, StandardDialogsAndButtonsAreRussian) {
  testing::App();
  EXPECT_TRUE(std::filesystem::exists(ROVLAK_APP_DIR "/translations/qtbase_ru.qm"));
  ASSERT_TRUE(InstallQtTranslations(ROVLAK_APP_DIR));

  QFileDialog open(nullptr, QString(), ROVLAK_APP_DIR);
  open.setOption(QFileDialog::DontUseNativeDialog);
  open.setFileMode(QFileDialog::ExistingFile);
  auto* buttons = open.findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  EXPECT_EQ(buttons->button(QDialogButtonBox::Open)->text().remove('&'), "Открыть");
  EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text().remove('&'), "Отмена");

  QMessageBox box(QMessageBox::Information, "Check", "x", QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(box.button(QMessageBox::Cancel)->text().remove('&'), "Отмена");
}

// A report's name of 63 characters and the date beside it are shown whole in the file dialog; the
// program's message boxes have a Russian title.
// The list of the file dialog shown now, once its folder's first `rows` entries and their details
// are read (in the background); null when no such dialog is shown.
QTreeView* ShownFileList(int rows) {
  auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
  auto* view = dialog != nullptr ? dialog->findChild<QTreeView*>("treeView") : nullptr;
  if (view == nullptr) return nullptr;
  QElapsedTimer waited;
  waited.start();
  while (view->model()->rowCount(view->rootIndex()) < rows && waited.elapsed() < 10000) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  QApplication::processEvents(QEventLoop::AllEvents, 200);
  return view;
}

TEST(QtTranslations, FileDialogColumnsHoldWholeNamesAndMessageBoxesHaveARussianTitle) {
  testing::App();
  ASSERT_TRUE(InstallQtTranslations(ROVLAK_APP_DIR));
  testing::TempDir dir;
  const std::string name = testing::ReportName(1);
  testing::WriteBytes(dir / ("отчеты/" + name), "<a/>\n");
  QStringList cut;
  QTimer::singleShot(0, [&] {
    QTreeView* view = ShownFileList(1);
    ASSERT_NE(view, nullptr);
    QAbstractItemModel* model = view->model();
    for (int c : {0, 3}) {
      const QString text = model->index(0, c, view->rootIndex()).data().toString();
      if (view->columnWidth(c) < view->fontMetrics().horizontalAdvance(text)) cut << text;
    }
    qobject_cast<QFileDialog*>(QApplication::activeModalWidget())->reject();
  });
  QtDialogs dialogs;
  dialogs.OpenFile(nullptr, QString::fromStdString(dir / "отчеты"), "Все файлы (*)");
  EXPECT_TRUE(cut.isEmpty()) << cut.join(", ").toStdString();

  QString title;
  QTimer::singleShot(0, [&] {
    QWidget* box = QApplication::activeModalWidget();
    ASSERT_NE(box, nullptr);
    title = box->windowTitle();
    box->close();
  });
  dialogs.Message(nullptr, "x");
  EXPECT_EQ(title, "Проверка отчетности ЗЮК");
}

// A message box shows every line of its text whole, within the screen: one line that wraps, a path
// of a folder whose name is as long as a name can be, and hundreds of lines, which scroll.
TEST(QtDialogs, AMessageShowsEveryLineWholeWithinTheScreen) {
  testing::App();
  QString longName;
  for (int i = 0; i < 127; ++i) longName += "Д";
  const QString texts[] = {
      "Папка «/home/user/Отчеты за квартал/сортировка» не ответила: проверка не начата. Проверьте, подключен ли "
      "диск, и повторите проверку.",
      "Список результатов: /tmp/" + longName + "x/" + longName + "y/AllResults.xml",
      QString("Строка отчета\n").repeated(400) + "Последняя строка.",
  };
  for (const QString& text : texts) {
    QString said;
    QTimer::singleShot(0, [&] {
      QWidget* box = QApplication::activeModalWidget();
      ASSERT_NE(box, nullptr);
      auto* shown = box->findChild<TextView*>("LMessage");
      ASSERT_NE(shown, nullptr);
      const QRect screen = box->screen()->availableGeometry();
      if (!screen.contains(box->frameGeometry())) said += "off the screen; ";
      QTextDocument* doc = shown->document();
      if (doc->idealWidth() > shown->viewport()->width() + 1) said += "wider than its box; ";
      const int height = static_cast<int>(doc->size().height());
      if (shown->verticalScrollBar()->maximum() + shown->viewport()->height() + 1 < height) said += "its end out of reach; ";
      // What does not scroll shows whole; what scrolls shows some lines.
      if (shown->verticalScrollBar()->maximum() == 0 && shown->viewport()->height() + 1 < height) said += "cut; ";
      if (shown->verticalScrollBar()->maximum() > 0 && shown->viewport()->height() < 3 * shown->fontMetrics().lineSpacing())
        said += "too low; ";
      if (shown->text() != text) said += "another text; ";
      box->close();
    });
    QtDialogs().Message(nullptr, text);
    EXPECT_EQ(said.toStdString(), "") << text.left(80).toStdString();
  }
}

// The file dialogs speak Russian in every column whatever the system's regional settings (the tests
// run in C.UTF-8): the titles, the kinds of file, the sizes and the dates.
TEST(QtTranslations, FileDialogsAreRussianInEveryColumn) {
  testing::App();
  ASSERT_TRUE(InstallQtTranslations(ROVLAK_APP_DIR));
  testing::TempDir dir;
  testing::WriteBytes(dir / "отчеты/r.xml", "<a/>\n");
  std::filesystem::create_directories(dir / "отчеты/папка");
  QStringList titles;
  std::map<QString, QStringList> rows;
  QTimer::singleShot(0, [&] {
    QTreeView* view = ShownFileList(2);
    ASSERT_NE(view, nullptr);
    QAbstractItemModel* model = view->model();
    for (int c = 0; c < model->columnCount(view->rootIndex()); ++c) {
      titles << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    }
    for (int r = 0; r < model->rowCount(view->rootIndex()); ++r) {
      QStringList cells;
      for (int c = 1; c < model->columnCount(view->rootIndex()); ++c) {
        cells << model->index(r, c, view->rootIndex()).data().toString();
      }
      rows[model->index(r, 0, view->rootIndex()).data().toString()] = cells;
    }
    qobject_cast<QFileDialog*>(QApplication::activeModalWidget())->reject();
  });
  QtDialogs dialogs;
  EXPECT_TRUE(dialogs.OpenFile(nullptr, QString::fromStdString(dir / "отчеты"), "Все файлы (*)").isEmpty());
  EXPECT_EQ(titles, (QStringList{"Имя", "Размер", "Тип", "Дата изменения"}));
  ASSERT_EQ(rows.size(), 2u);
  const QRegularExpression date("^\\d\\d\\.\\d\\d\\.\\d{4} \\d{1,2}:\\d\\d$");
  const QStringList folder = rows["папка"], file = rows["r.xml"];
  ASSERT_EQ(folder.size(), 3);
  ASSERT_EQ(file.size(), 3);
  EXPECT_EQ(folder[0], "");
  EXPECT_EQ(folder[1], "Папка");
  EXPECT_TRUE(date.match(folder[2]).hasMatch()) << folder[2].toStdString();
  EXPECT_EQ(file[0], "1 КБ");
  EXPECT_EQ(file[1], "Документ XML");
  EXPECT_TRUE(date.match(file[2]).hasMatch()) << file[2].toStdString();
}

}  // namespace
}  // namespace rovlak
