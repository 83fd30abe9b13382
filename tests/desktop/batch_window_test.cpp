// The batch window of the program itself: the program Check started without arguments, its window
// driven from inside by tests/desktop/window_driver.cpp, checks a tree of reports with the real
// library, each check in the program's own worker process.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "desktop/core/packet_check.h"
#include "desktop/core/report_files.h"
#include "platform/text/text.h"
#include "tests/calc/Rsv2014Package.h"
#include "tests/desktop/check_run.h"
#include "tests/desktop/spawn.h"
#include "tests/support/appfolder.h"
#include "tests/support/tempdir.h"

extern char** environ;

namespace rovlak {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteBytes;
using testing::Example;

constexpr int kCannotPrepare = 77;

// The example report under another file name (its own ИмяФайла too), so that it sorts where the
// test wants it.
const std::string kExampleName = fs::path(testing::kExample).filename().string();
std::string Renamed(const std::string& name) { return Example(kExampleName, name); }

// What the window showed, line by line, and how the program ended.
struct WindowRun {
  std::vector<std::string> lines;
  int exitCode = -1;
  double seconds = 0;
  std::string Seen() const {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
  }
  std::vector<std::string> Starting(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& l : lines)
      if (l.starts_with(prefix)) found.push_back(l.substr(prefix.size()));
    return found;
  }
};

class BatchWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = dir_.File("app");
    test::CopyAppFolder(app_);
    dest_ = dir_.File("dest");
  }

  // Runs the program's window over dest_ with the driver's settings; readOnly: a folder the
  // program sees read-only.
  WindowRun Run(std::map<std::string, std::string> drive, const std::string& readOnly = {}) {
    const std::string out = dir_.File("drive.txt"), err = dir_.File("stderr.txt");
    drive["ROVLAK_DRIVE_OUT"] = out;
    drive["ROVLAK_DRIVE_DEST"] = dest_;
    drive["QT_QPA_PLATFORM"] = "offscreen";
    drive["LD_PRELOAD"] = std::string(WINDOW_DRIVER) + (drive.count("LD_PRELOAD") ? ":" + drive["LD_PRELOAD"] : "");
    drive["HOME"] = dir_.File("home");
    fs::create_directories(dir_.File("home"));
    // The sanitizers' runtime is then not the first library; it serves all the same.
    const char* asan = std::getenv("ASAN_OPTIONS");
    drive["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string v = *e, name = v.substr(0, v.find('='));
      if (!drive.count(name) && name != "DISPLAY" && name != "WAYLAND_DISPLAY" && !name.starts_with("FIREBIRD"))
        env.push_back(v);
    }
    for (const auto& [name, value] : drive) env.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    const std::string program = app_ + "/Check";
    const std::string uidMap = "0 " + std::to_string(::getuid()) + " 1", gidMap = "0 " + std::to_string(::getgid()) + " 1";
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, STDERR_FILENO);
      ::dup2(fd, STDOUT_FILENO);
      if (!readOnly.empty() && !testing::ReadOnlyFolder(readOnly.c_str(), uidMap.c_str(), gidMap.c_str()))
        ::_exit(kCannotPrepare);
      char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
      ::execve(argv[0], argv, envp.data());
      ::_exit(127);
    }
    WindowRun run;
    int status = 0;
    const auto limit = start + std::chrono::seconds(240);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > limit) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "the window did not end";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.lines = text::SplitLines(ReadFile(out));
    if (run.exitCode != 0 && run.exitCode != kCannotPrepare) ADD_FAILURE() << ReadFile(err);
    return run;
  }

  test::TempDir dir_;
  std::string app_, dest_;
};

// A folder holding a 2015 package and a report whose name sorts after the package's files, a
// report that does not parse, and a read-only folder: each report has its row or its named reason,
// and the window says how many were checked and how many not.
TEST_F(BatchWindow, EveryReportHasARowOrANamedReason) {
  const std::string package = dest_ + "/RSV/2015/077-001-000001", broken = dest_ + "/ADV/1", locked = dest_ + "/ADV/2";
  for (const std::string& f : {package, broken, locked}) fs::create_directories(f);
  test::Rsv2014Package p(2015);
  p.CalcPeriod("2015", "6");
  p.InitialPacks(2, 3);
  p.WriteAll(package);
  const std::string after = "ZYK-700-Y-2015-ORG-999-999-999999-DCK-99999-DPT-000000-DCK-00000.XML";
  WriteBytes(package + "/" + after, Renamed(after));
  const std::string bytes = Example();
  WriteBytes(broken + "/" + kExampleName, bytes.substr(0, bytes.size() / 2));
  WriteBytes(locked + "/" + kExampleName, bytes);

  const WindowRun run = Run({}, locked);
  if (run.exitCode == kCannotPrepare) GTEST_SKIP() << "this system lets no test make a read-only mount";
  const std::vector<std::string> rows = run.Starting("row: ");
  ASSERT_EQ(rows.size(), 4u) << run.Seen();
  // Протокол | Форма | Папка | РегНомер | Ошибок | Предупреждений | Примечание
  auto cells = [&](std::size_t i) {
    std::vector<std::string> c;
    std::string row = rows[i] + " | ";
    for (std::size_t at; (at = row.find(" | ")) != std::string::npos; row.erase(0, at + 3)) c.push_back(row.substr(0, at));
    return c;
  };
  EXPECT_EQ(cells(0)[2], "ADV/1");
  EXPECT_NE(cells(0)[4], "0") << rows[0];  // the parse error
  EXPECT_EQ(cells(1)[0], kExampleName) << rows[1];
  EXPECT_EQ(cells(1)[2], "ADV/2");
  EXPECT_EQ(cells(1)[4], "1");
  EXPECT_EQ(cells(1)[6], "папка не принимает файлы (только для чтения), протоколы проверки некуда записать");
  EXPECT_EQ(cells(2)[2], "RSV/2015/077-001-000001");
  EXPECT_EQ(cells(3)[2], "RSV/2015/077-001-000001");
  EXPECT_NE(rows[2].find("ПЛАТЕЛЬЩИКАМИ ПРОИЗВОДЯЩИМИ ВЫПЛАТЫ ФЛ 2015") == std::string::npos,
            rows[3].find("ПЛАТЕЛЬЩИКАМИ ПРОИЗВОДЯЩИМИ ВЫПЛАТЫ ФЛ 2015") == std::string::npos)
      << "one row of the package and one of the report after it:\n" << run.Seen();
  EXPECT_EQ(run.Starting("summary: "),
            std::vector<std::string>{"Проверено отчетов: 3. Не проверено отчетов: 1:"})
      << run.Seen();
  EXPECT_NE(run.Seen().find("- папка не принимает файлы (только для чтения), протоколы проверки некуда записать "
                            "(отчетов: 1)"),
            std::string::npos)
      << run.Seen();
  EXPECT_NE(run.Seen().find("message [Проверка отчетности ЗЮК]: Проверено отчетов: 3."), std::string::npos) << run.Seen();
}

// A report too large for the memory the check may take: its row holds the refusal's one finding,
// and the window goes on with the next report. The limit is the check worker's address space, set
// once it runs (tests/desktop/address_limit.c): what it takes besides the large report, and a third
// of what that report takes.
TEST_F(BatchWindow, AReportTooLargeForTheMemoryIsRefusedAndTheNextChecked) {
  const std::string large = dest_ + "/ADV/1", next = dest_ + "/ADV/2";
  for (const std::string& f : {large, next}) fs::create_directories(f);
  WriteBytes(large + "/" + kExampleName, testing::LargeReport(9000));
  WriteBytes(next + "/" + kExampleName, Example());

  const std::string told = dir_.File("address.txt"), alone = dir_.File("alone");
  fs::create_directories(alone);
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string sanitizer = std::string(asan ? asan : "") +
                                ":quarantine_size_mb=0:allocator_may_return_null=1:verify_asan_link_order=0:detect_leaks=0";
  // Measured under a limit too (one a terabyte away): the program allocates otherwise under one.
  const std::string kFar = std::to_string(std::uint64_t{1} << 30);
  // How far the address space of a process that `run` starts grew, as the loaded library told it.
  auto grew = [&](const std::function<void()>& run) -> std::uint64_t {
    fs::remove(told);
    run();
    const std::string figures = ReadFile(told);
    const auto start = figures.find("start="), peak = figures.find("peak=");
    if (start == std::string::npos || peak == std::string::npos) {
      ADD_FAILURE() << figures;
      return 0;
    }
    return std::stoull(figures.substr(peak + 5)) - std::stoull(figures.substr(start + 6));
  };
  auto onCommandLine = [&](const std::string& report) {
    return grew([&] {
      const testing::Ended ended =
          testing::Spawn({app_ + "/Check", report + "/" + kExampleName, alone + "/"},
                         {{"LD_PRELOAD", ADDRESS_LIMIT}, {"ROVLAK_AS_REPORT", told}, {"ROVLAK_AS_ABOVE_KIB", kFar},
                          {"ASAN_OPTIONS", sanitizer}},
                         dir_.File("measured.txt"));
      EXPECT_TRUE(ended.Exited(0) || ended.Exited(1)) << ended.output;
    });
  };
  const std::uint64_t report = onCommandLine(large) - onCommandLine(next);
  std::map<std::string, std::string> worker{{"LD_PRELOAD", ADDRESS_LIMIT},
                                            {"ROVLAK_AS_WORKER_ONLY", "1"},
                                            {"ASAN_OPTIONS", sanitizer}};
  std::map<std::string, std::string> watched = worker;
  watched["ROVLAK_AS_REPORT"] = told;
  watched["ROVLAK_AS_WATCH"] = "1";
  watched["ROVLAK_AS_ABOVE_KIB"] = kFar;
  const std::uint64_t whole = grew([&] { EXPECT_EQ(Run(watched).Starting("row: ").size(), 2u); });
  ASSERT_GT(whole, report);
  for (const std::string& f : {large, next})
    for (const auto& e : fs::directory_iterator(f))
      if (e.path().filename() != kExampleName) fs::remove(e.path());

  worker["ROVLAK_AS_ABOVE_KIB"] = std::to_string(whole - report + report / 3);
  const WindowRun run = Run(worker);
  const std::vector<std::string> rows = run.Starting("row: ");
  ASSERT_EQ(rows.size(), 2u) << run.Seen();
  EXPECT_NE(rows[0].find(" | ADV/1 | "), std::string::npos) << rows[0];
  EXPECT_NE(rows[1].find(" | ADV/2 | "), std::string::npos) << rows[1];
  std::string refusal;
  for (const auto& e : fs::directory_iterator(large))
    if (e.path().filename().string().ends_with(".log.xml")) refusal = text::FromCp1251(ReadFile(e.path().string()));
  EXPECT_NE(refusal.find("Недостаточно памяти для проверки файла"), std::string::npos) << refusal << run.Seen();
  EXPECT_NE(refusal.find("<Ошибок40>1</Ошибок40>"), std::string::npos) << refusal;
  EXPECT_EQ(testing::Protocols(next), (std::vector<std::string>{"exchange", "html", "xml"})) << run.Seen();
  EXPECT_EQ(run.Starting("summary: "), std::vector<std::string>{"Проверено отчетов: 2."}) << run.Seen();
}

// A tree of which nothing takes a file: the window says that no report could be checked and why,
// asks where the results list goes, saves it there and is ready again.
TEST_F(BatchWindow, AWhollyReadOnlyTreeSaysWhyAndTheListGoesWhereTheUserSays) {
  fs::create_directories(dest_ + "/ADV");
  WriteBytes(dest_ + "/ADV/" + kExampleName, Example());
  const std::string saved = dir_.File("home/AllResults.xml");
  const WindowRun run = Run({{"ROVLAK_DRIVE_SAVE", saved}}, dest_);
  if (run.exitCode == kCannotPrepare) GTEST_SKIP() << "this system lets no test make a read-only mount";
  const std::string seen = run.Seen();
  EXPECT_NE(seen.find("message [Проверка отчетности ЗЮК]: Не удалось записать список результатов в папку " + dest_),
            std::string::npos)
      << seen;
  EXPECT_NE(seen.find("Ни один отчет не проверен."), std::string::npos) << seen;
  EXPECT_NE(seen.find("file dialog"), std::string::npos) << seen;
  EXPECT_EQ(run.Starting("row: ").size(), 1u) << seen;
  std::vector<ResultRow> rows;
  ASSERT_TRUE(ReadResultsList(saved, rows)) << seen;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].errors, 1);
  EXPECT_EQ(rows[0].checkedFiles, kExampleName);
}

// Closing the batch window while a large report is checked ends that check within two seconds and
// leaves nothing of it; the list holds the report checked before it, and the window says so.
TEST_F(BatchWindow, ClosingStopsTheReportUnderWayAtOnce) {
  WriteBytes(dest_ + "/A/" + kExampleName, Example());
  WriteBytes(dest_ + "/B/" + kExampleName, testing::LargeReport(20000));
  const WindowRun run = Run({{"ROVLAK_DRIVE_STOP_AFTER", "1"}});
  const std::vector<std::string> closed = run.Starting("batch window closed after ");
  ASSERT_EQ(closed.size(), 1u) << run.Seen();
  EXPECT_LT(std::stoi(closed[0]), 2000) << run.Seen();
  EXPECT_NE(run.Seen().find("message [Проверка отчетности ЗЮК]: Проверка прервана. Проверено отчетов: 1."),
            std::string::npos)
      << run.Seen();
  std::vector<ResultRow> rows;
  ASSERT_TRUE(ReadResultsList(dest_ + "/AllResults.xml", rows));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].folder, "A");
  for (const auto& e : fs::directory_iterator(dest_ + "/B")) {
    EXPECT_EQ(e.path().filename().string(), kExampleName) << "left of the stopped check";
  }
}

// Closing the main window during a batch run asks, and the answer yes stops the run and ends the
// program.
TEST_F(BatchWindow, ClosingTheProgramDuringARunAsksAndStops) {
  WriteBytes(dest_ + "/A/" + kExampleName, Example());
  WriteBytes(dest_ + "/B/" + kExampleName, testing::LargeReport(20000));
  const WindowRun run = Run({{"ROVLAK_DRIVE_QUIT_AFTER", "1"}});
  EXPECT_NE(run.Seen().find("message [Проверка отчетности ЗЮК]: Идет массовая проверка отчетов. Прервать ее и закрыть "
                            "программу?"),
            std::string::npos)
      << run.Seen();
  const std::vector<std::string> closed = run.Starting("batch window closed after ");
  ASSERT_EQ(closed.size(), 1u) << run.Seen();
  EXPECT_LT(std::stoi(closed[0]), 2000) << run.Seen();
  EXPECT_EQ(run.exitCode, 0);
}

}  // namespace
}  // namespace rovlak
