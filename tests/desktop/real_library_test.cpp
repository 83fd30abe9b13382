// The main window on the real checking library.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "desktop/core/captured_errors.h"
#include "desktop/core/check_worker.h"
#include "desktop/core/packet_check.h"
#include "desktop/core/packet_sort.h"
#include "desktop/core/settings.h"
#include "desktop/ui/packet_window.h"
#include "platform/text/text.h"
#include "platform/xml/xml.h"
#include "tests/calc/Rsv2014Package.h"
#include "tests/desktop/built_library.h"
#include "tests/desktop/check_run.h"
#include "tests/desktop/ui_support.h"
#include "tests/support/no_atomic_ways.h"
#include "tests/support/cpu_time.h"
#include "tests/support/preload.h"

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

// The real library; before and after run on the caller's thread around each check.
class WatchedLibrary final : public CheckLibrary {
 public:
  std::function<void()> before, after;
  std::string CheckFile2(const std::string& f, const std::string& m, int s) override {
    return testing::LibraryOf(ROVLAK_APP_DIR).CheckFile2(f, m, s);
  }
  std::string CheckFile3(const std::string& f, const std::string& d, const std::string& m, int c) override {
    if (before) before();
    std::string protocol = testing::LibraryOf(ROVLAK_APP_DIR).CheckFile3(f, d, m, c);
    if (after) after();
    return protocol;
  }
  std::string GetVers() override { return testing::LibraryOf(ROVLAK_APP_DIR).GetVers(); }
  std::string GetVersdat() override { return testing::LibraryOf(ROVLAK_APP_DIR).GetVersdat(); }
  CalendarRead ReadCalendar(const std::string& folder) override { return testing::LibraryOf(ROVLAK_APP_DIR).ReadCalendar(folder); }
  ImportOutcome ImportCalendar(const std::string& folder, const std::string& path) override {
    return testing::LibraryOf(ROVLAK_APP_DIR).ImportCalendar(folder, path);
  }
  JudgedSettings ReadSettings(const std::string& folder) override { return testing::LibraryOf(ROVLAK_APP_DIR).ReadSettings(folder); }
  SortRead ReadSortValues(const std::string& file, const std::function<bool()>& stop) override {
    return testing::LibraryOf(ROVLAK_APP_DIR).ReadSortValues(file, stop);
  }
};

struct RealProgram {
  RealProgram() { testing::App(); }
  TempDir dir;
  FakeDialogs dialogs;
  FakeOpener opener;
  WatchedLibrary library;
  std::unique_ptr<TForm1> Form() {
    return std::make_unique<TForm1>(ProgramContext{dir.str(), library, opener, dialogs});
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

// The window says what the check found, clean or not, besides opening the page.
TEST(RealLibrary, TheWindowStatesTheVerdict) {
  RealProgram p;
  WriteReport(p.dir / ReportName(1), "<АНКЕТА_ЗЛ/>");  // no schema admits it: errors
  const std::string clean = p.dir / "clean";
  test::Rsv2014Package(2015).CalcPeriod("2015", "6").WriteAll(clean);
  auto form = p.Form();
  Drop(*form, {QString::fromStdString(p.dir / ReportName(1))});
  Child<QPushButton>(*form, "btnCheck")->click();
  EXPECT_TRUE(form->verdict().startsWith("Найдены ошибки: ")) << form->verdict().toStdString();

  std::string calculation;
  for (const auto& e : std::filesystem::directory_iterator(clean)) {
    if (xml::Document d; d.LoadFile(e.path().string()) && d.Count(std::string("//") + test::Rsv2014Package::kRoot2015) > 0)
      calculation = e.path().string();
  }
  ASSERT_FALSE(calculation.empty());
  Drop(*form, {QString::fromStdString(calculation)});
  Child<QPushButton>(*form, "btnCheck")->click();
  ASSERT_EQ(p.opener.opened.size(), 2u);
  EXPECT_EQ(form->verdict(), "Ошибок и предупреждений нет\nПротокол проверки (HTML): " + QString::fromStdString(p.opener.opened[1]));
}

// A stop asked while the worker process is still being started (a close of the window at the very
// start of its check) ends that call, which checks nothing and writes nothing; the call made after a
// stop (the list of what was done) is answered.
TEST(RealLibrary, AStopBeforeTheWorkerHasStartedEndsThatCall) {
  TempDir dir;
  const std::string report = dir / std::filesystem::path(testing::kExample).filename().string(), out = dir / "out/";
  WriteBytes(report, testing::Example());
  std::filesystem::create_directories(out);
  WorkerLibrary worker(CHECK_BINARY, testing::LibraryOf(ROVLAK_APP_DIR));
  worker.Stop();
  EXPECT_EQ(worker.CheckFile3(report, out, "XML", 0), "");
  EXPECT_TRUE(std::filesystem::is_empty(out));
  EXPECT_EQ(worker.WriteWholeFile(out + "AllResults.xml", "<list/>"), 0);
  EXPECT_EQ(test::ReadFile(out + "AllResults.xml"), "<list/>");
}

// The call made after a stop goes to a worker started at the stop, whose start a busy machine (or a
// scan of every program started) may make long: the call is answered once the worker runs, however
// much of the stop's bound its start took; a worker that has not started kStartWithin after the stop
// is killed, and the call fails. The worker here holds at its start until it is let go, past the
// bound, or never.
TEST(RealLibrary, ACallAfterAStopIsNotCutShortByItsWorkersStart) {
  for (const bool starts : {true, false}) {
    SCOPED_TRACE(starts ? "let go" : "never let go");
    TempDir dir;
    const std::string flag = dir / "go", list = dir / "AllResults.xml";
    // The worker is started at the stop, with the environment of that moment.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string before = asan ? asan : "";
    ::setenv("LD_PRELOAD", test::Preloadable(PAUSE_POINT).c_str(), 1);
    ::setenv("ROVLAK_PAUSE_AT", "worker-start", 1);
    ::setenv("ROVLAK_PAUSE_FLAG", flag.c_str(), 1);
    ::setenv("ASAN_OPTIONS", (before + ":verify_asan_link_order=0").c_str(), 1);
    WorkerLibrary worker(CHECK_BINARY, testing::LibraryOf(ROVLAK_APP_DIR));
    const auto stopped = std::chrono::steady_clock::now();
    worker.Stop();
    for (const char* name : {"LD_PRELOAD", "ROVLAK_PAUSE_AT", "ROVLAK_PAUSE_FLAG"}) ::unsetenv(name);
    ::setenv("ASAN_OPTIONS", before.c_str(), 1);
    if (asan == nullptr) ::unsetenv("ASAN_OPTIONS");
    // The call the stop ended (one that had not begun).
    EXPECT_FALSE(worker.RefusesFiles(dir.str()));
    std::thread letGo([&] {
      for (int i = 0; i < 3000 && !std::filesystem::exists(flag + ".paused"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::this_thread::sleep_until(stopped + kAfterStop + std::chrono::milliseconds(400));
      if (starts) WriteBytes(flag, "");
    });
    const int written = worker.WriteWholeFile(list, "<list/>");
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
    letGo.join();
    ASSERT_TRUE(std::filesystem::exists(flag + ".paused")) << "the worker never held at its start";
    if (starts) {
      EXPECT_EQ(written, 0);
      EXPECT_EQ(test::ReadFile(list), "<list/>");
    } else {
      EXPECT_EQ(written, ECANCELED);
      EXPECT_FALSE(std::filesystem::exists(list));
      // Not cut short: it waited out the worker's start (a lower bound, which a loaded machine only
      // lengthens), and then failed rather than hang.
      EXPECT_GE(took, std::chrono::duration<double>(kStartWithin).count()) << took << " s";
    }
  }
}

// The worker started while the window takes its standard error (the words of a call) writes to the
// window's own standard error, not into that capture, which ends long before the worker does.
TEST(RealLibrary, TheWorkerHasTheWindowsStandardErrorNotACaptureOfIt) {
  TempDir dir;
  const std::string report = dir / std::filesystem::path(testing::kExample).filename().string(), out = dir / "out/";
  WriteBytes(report, testing::Example());
  std::filesystem::create_directories(out);
  WorkerLibrary worker(CHECK_BINARY, testing::LibraryOf(ROVLAK_APP_DIR));
  {
    CapturedErrors said;
    EXPECT_NE(worker.CheckFile3(report, out, "XML", 0), "");
    said.Finish();
  }
  const std::filesystem::path program = std::filesystem::canonical(CHECK_BINARY);
  struct stat own {}, its {};
  ASSERT_EQ(::fstat(STDERR_FILENO, &own), 0);
  const auto parentOf = [](const std::filesystem::path& process) {
    const std::string stat = test::ReadFile((process / "stat").string());
    const std::size_t state = stat.rfind(") ");
    return state == std::string::npos ? 0 : std::atoi(stat.c_str() + state + 4);
  };
  int workers = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::error_code error;
    if (std::filesystem::read_symlink(e.path() / "exe", error) != program || error) continue;
    // Started through a keeper, the worker is the keeper's child.
    const int parent = parentOf(e.path());
    if (parent != ::getpid() && parentOf("/proc/" + std::to_string(parent)) != ::getpid()) continue;  // another's
    ++workers;
    ASSERT_EQ(::stat((e.path() / "fd/2").c_str(), &its), 0);
    EXPECT_TRUE(its.st_dev == own.st_dev && its.st_ino == own.st_ino)
        << std::filesystem::read_symlink(e.path() / "fd/2", error);
  }
  EXPECT_EQ(workers, 1);
}

// A value of tens of megabytes read in the worker (blanks inside a registration number) comes back
// in time linear in it: the answer is searched for its end only where new bytes arrived.
TEST(RealLibrary, TheWorkersAnswerIsReadInTimeLinearInIt) {
  TempDir dir;
  const std::string report = dir / std::filesystem::path(testing::kExample).filename().string();
  std::string example = testing::Example();
  const std::string tag = text::ToCp1251("<РегистрационныйНомер>077-001");
  const std::size_t number = example.find(tag);
  ASSERT_NE(number, std::string::npos);
  WorkerLibrary worker(CHECK_BINARY, testing::LibraryOf(ROVLAK_APP_DIR));
  // The processor time of the call: this thread's and the worker's (the kernel's clock ticks of this
  // process's children), which other work on the machine does not spend.
  auto cpu = [] {
    double ticks = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::istringstream children(test::ReadFile(task.path() / "children"));
      for (pid_t child; children >> child;) {
        const std::string stat = test::ReadFile("/proc/" + std::to_string(child) + "/stat");
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        for (int i = 3; i <= 13 && fields >> field; ++i) {
        }
        double user = 0, system = 0;
        fields >> user >> system;
        ticks += user + system;
      }
    }
    return std::chrono::duration<double>(test::ThreadCpuTime()).count() + ticks / ::sysconf(_SC_CLK_TCK);
  };
  auto seconds = [&](std::size_t blanks) {
    std::string bytes = example;
    bytes.insert(number + tag.size(), blanks, ' ');
    WriteBytes(report, bytes);
    const double start = cpu();
    const SortRead read = worker.ReadSortValues(report, {});
    EXPECT_EQ(read.reason.find("процесс чтения отчета"), std::string::npos) << read.reason;
    return cpu() - start;
  };
  seconds(1);  // the worker started
  // The best of three.
  const double small = std::min({seconds(4u << 20), seconds(4u << 20), seconds(4u << 20)});
  const double large = std::min({seconds(64u << 20), seconds(64u << 20), seconds(64u << 20)});
  // Linear is 16x; searching the answer from its start after every read was some 256x. The larger
  // read leaves the caches more, and other work on the machine moves even a process's own time: a
  // generous bound.
  EXPECT_LT(large, 64 * small) << small << " s for 4 MB, " << large << " s for 64 MB";
}

// A results list of 5 MB written through the worker after a stop, as the window writes what a
// stopped check did: whole, and within the bound a stop leaves a call made after it, which the
// program keeps itself (a call past it is killed and writes nothing).
TEST(RealLibrary, AListOf5MBIsWrittenThroughTheWorkerWithinAStopsBound) {
  TempDir dir;
  std::string list;
  for (int i = 0; list.size() < (5u << 20); ++i) list += "<Протокол><РегНомер>" + std::to_string(i) + "</РегНомер></Протокол>\r\n";
  WorkerLibrary worker(CHECK_BINARY, testing::LibraryOf(ROVLAK_APP_DIR));
  // A stop that ends the call under way (here one that had not begun), and the list after it.
  worker.Stop();
  EXPECT_FALSE(worker.RefusesFiles(dir.str()));
  EXPECT_EQ(worker.WriteWholeFile(dir / "AllResults.xml", list), 0);
  EXPECT_TRUE(testing::ReadFile(dir / "AllResults.xml") == list) << "not the list written";
}

// Folders of the example report, one each, for a batch check to go through.
std::string ExampleTree(const TempDir& dir, int folders) {
  const std::string dest = dir / "dest";
  for (int i = 0; i < folders; ++i)
    WriteBytes(dest + "/" + std::to_string(i) + "/" + std::filesystem::path(testing::kExample).filename().string(),
               testing::Example());
  return dest;
}

// A stop that comes between two checks (the run's thread reads the last protocol as the user presses
// Esc) lists what was checked all the same: the worker it asked to end serves nothing after it, and the
// list is written by another.
TEST(RealLibrary, AStopBetweenTwoChecksListsWhatWasChecked) {
  TempDir dir;
  const std::string dest = ExampleTree(dir, 4);
  WorkerLibrary worker(CHECK_BINARY, testing::LibraryOf(ROVLAK_APP_DIR));
  BatchChecker checker(worker);
  std::atomic<bool> stop{false};
  checker.stopRequested = [&] { return stop.load(); };
  checker.onProgress = [&](const BatchProgress& progress) {
    if (progress.reports == 2 && !stop.exchange(true)) worker.Stop();
  };
  const std::string list = checker.BuildResultsList(dest);
  EXPECT_EQ(checker.listError, "");
  ASSERT_EQ(list, dest + "/AllResults.xml");
  std::vector<ResultRow> rows;
  ASSERT_TRUE(ReadResultsList(list, rows));
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_TRUE(checker.stopped());
}

// A package large enough to take a while: the batch window's event loop turns while the library
// checks it.
TEST(RealLibrary, TheBatchWindowLivesWhileALargePackageIsChecked) {
  RealProgram p;
  test::Rsv2014Package package(2014);
  package.InitialPacks(4, 400);
  package.WriteAll(p.dir / "dest/RSV2014/4_2014/R");
  auto form = p.Form();
  TfmPacketCheck window(*form);
  window.show();
  Child<QLineEdit>(window, "eDestDir")->setText(QString::fromStdString(p.dir / "dest"));
  std::atomic<int> ticks{0};
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, &window, [&] { ++ticks; });
  timer.start(5);
  int atStart = 0;
  std::vector<int> during;  // the ticks of the window's timer while each check ran
  p.library.before = [&] { atStart = ticks; };
  p.library.after = [&] { during.push_back(ticks - atStart); };
  Child<QPushButton>(window, "btnCheck")->click();
  timer.stop();
  ASSERT_EQ(during.size(), 1u);  // one package, one check
  EXPECT_GT(during[0], 2);
  EXPECT_EQ(window.results().rowCount(), 1);
}

// Closing the batch window mid-run: the report under way ends, its protocols are whole, the list
// holds the reports checked, and nothing of the later folders was checked.
TEST(RealLibrary, ClosingTheBatchWindowMidRunKeepsWholeProtocolsAndTheList) {
  RealProgram p;
  const std::string dest = p.dir / "dest";
  for (const char* folder : {"A", "B", "C"}) WriteReport(dest + "/" + folder + "/" + ReportName(1), "<АНКЕТА_ЗЛ/>");
  auto form = p.Form();
  TfmPacketCheck window(*form);
  window.show();
  Child<QLineEdit>(window, "eDestDir")->setText(QString::fromStdString(dest));
  int checks = 0;
  p.library.before = [&] {
    if (++checks == 2) testing::OnWindowThread(window, [&] { window.close(); });
  };
  Child<QPushButton>(window, "btnCheck")->click();
  EXPECT_EQ(checks, 2);
  EXPECT_FALSE(window.isVisible());
  std::vector<ResultRow> rows;
  ASSERT_TRUE(ReadResultsList(dest + "/AllResults.xml", rows));
  ASSERT_EQ(rows.size(), 2u);
  for (const ResultRow& row : rows) {
    xml::Document protocol;
    EXPECT_TRUE(protocol.LoadFile(row.fileXml)) << row.fileXml;
    EXPECT_EQ(protocol.Count("/Протокол/Результат/Ошибок40"), 1) << row.fileXml;
    const std::string page = test::ReadFile(row.fileHtml);
    EXPECT_NE(page.find("</html>"), std::string::npos) << row.fileHtml;
  }
  for (const auto& e : std::filesystem::directory_iterator(dest + "/C"))
    EXPECT_EQ(e.path().filename(), ReportName(1)) << "nothing checked in C";
}

// The window takes its settings from Check.ini as a check takes it: from one that others may write,
// which every check refuses, it reads no option and no folder and writes nothing; the folder it
// remembers goes to the user's own file, and the option says why it was not changed.
TEST(RealLibrary, TheWindowTakesCheckIniAsACheckDoes) {
  RealProgram p;
  const std::string ini = p.dir / "Check.ini", settings = "[ERR]\r\nDOPTARIF=1\r\n[MAIN]\r\nLASTPATH=" + p.dir / "planted/\r\n";
  WriteBytes(ini, settings);
  ASSERT_EQ(::chmod(ini.c_str(), 0666), 0);
  std::filesystem::create_directory(p.dir / "planted");
  WriteReport(p.dir / ("reports/" + ReportName(1)), "<АНКЕТА_ЗЛ/>");
  auto form = p.Form();
  QAction* option = Child<QAction>(*form, "NDopTarif");
  EXPECT_FALSE(option->isChecked());
  option->trigger();
  EXPECT_FALSE(option->isChecked());
  ASSERT_EQ(p.dialogs.messages.size(), 1);
  EXPECT_TRUE(p.dialogs.messages[0].startsWith("Настройка не изменена: Папка программы ")) << p.dialogs.messages[0].toStdString();
  EXPECT_TRUE(p.dialogs.messages[0].contains(QString::fromStdString(ini + " открыт для записи не только владельцу")))
      << p.dialogs.messages[0].toStdString();
  p.dialogs.answers = {QString::fromStdString(p.dir / ("reports/" + ReportName(1)))};
  form->LOpenFileClick();
  EXPECT_NE(p.dialogs.startFolders.value(0), QString::fromStdString(p.dir / "planted/"));
  EXPECT_EQ(test::ReadFile(ini), settings);
  EXPECT_NE(test::ReadFile(UserSettingsPath()).find("LASTPATH=" + p.dir / "reports/"), std::string::npos);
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
  BatchChecker checker(testing::LibraryOf(ROVLAK_APP_DIR));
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
