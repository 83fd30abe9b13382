// The batch window of the program itself: the program Check started without arguments, its window
// driven from inside by tests/desktop/window_driver.cpp, checks a tree of reports with the real
// library, each check in the program's own worker process.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "desktop/core/packet_check.h"
#include "desktop/core/report_files.h"
#include "platform/db/db.h"
#include "platform/text/text.h"
#include "tests/calc/Rsv2014Package.h"
#include "tests/support/pack_builder.h"
#include "tests/desktop/check_run.h"
#include "tests/desktop/fuse_mount.h"
#include "tests/desktop/spawn.h"
#include "tests/support/appfolder.h"
#include "tests/support/preload.h"
#include "tests/support/tempdir.h"

extern char** environ;

namespace rovlak {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteBytes;
using testing::Example;

constexpr int kCannotPrepare = 77;
constexpr uid_t kNobody = 65534;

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

  // How a window is run beside the driver's settings.
  struct How {
    std::string readOnly;  // a folder the program sees read-only
    std::string fullDisk;  // a folder the program sees as a full disk, holding the seed's files
    std::vector<std::pair<std::string, std::string>> seed;  // a file and its path on that disk
    bool asUser = false;   // as a user who owns nothing of it ("nobody" where the test runs as root)
    bool killed = false;   // the window is expected to end by SIGKILL
    int seconds = 240;     // the window must have ended by then
    std::string tag;       // of the run's output files, where two windows run at once
    std::function<void()> beforeKill;  // what lets a window that did not end be killed
    How& User() { return asUser = true, *this; }
    How& Tag(const std::string& t) { return tag = t, *this; }
    How& Killed() { return killed = true, *this; }
    How& Within(int s) { return seconds = s, *this; }
  };

  // Makes the test's folder one that a user who owns nothing of it can work in, as an accountant's
  // machine with a root-owned installation: the installation readable, the rest the user's but for
  // what a test gave a colleague.
  void ForUser() {
    if (::geteuid() != 0) return;
    fs::permissions(dir_.Path(), fs::perms(0755));
    for (const auto& e : fs::recursive_directory_iterator(dir_.Path())) {
      if (e.is_symlink()) continue;
      struct stat st {};
      if (::lstat(e.path().c_str(), &st) == 0 && st.st_uid != 0 && st.st_uid != kNobody) continue;
      const bool inApp = e.path() == app_ || e.path().string().starts_with(app_ + "/");
      if (!inApp) {
        EXPECT_EQ(::lchown(e.path().c_str(), kNobody, kNobody), 0) << e.path();
      } else {
        const bool runs = e.is_directory() || e.path().filename() == "Check" || e.path().extension() == ".so";
        fs::permissions(e.path(), fs::perms::others_read | (runs ? fs::perms::others_exec : fs::perms::none),
                        fs::perm_options::add);
      }
    }
  }

  // Runs the program's window over dest_ with the driver's settings.
  WindowRun Run(std::map<std::string, std::string> drive, const How& how) {
    const std::string out = dir_.File(how.tag + "drive.txt"), err = dir_.File(how.tag + "stderr.txt");
    drive["ROVLAK_DRIVE_OUT"] = out;
    if (!drive.count("ROVLAK_DRIVE_DEST")) drive["ROVLAK_DRIVE_DEST"] = dest_;
    if (!drive.count("QT_QPA_PLATFORM")) drive["QT_QPA_PLATFORM"] = "offscreen";
    if (how.asUser) {
      fs::create_directories(dir_.File("home"));
      test::WriteBytes(out, "");
      ForUser();
    }
    drive["LD_PRELOAD"] = test::Preloadable(WINDOW_DRIVER) + (drive.count("LD_PRELOAD") ? ":" + drive["LD_PRELOAD"] : "");
    // The settings and caches in the run's own home too, which a user who owns nothing else may write.
    const std::string home = dir_.File("home");
    drive["HOME"] = home;
    for (const auto& [name, below] : {std::pair{"XDG_CONFIG_HOME", "/.config"}, {"XDG_CACHE_HOME", "/.cache"},
                                      {"XDG_DATA_HOME", "/.local/share"}, {"XDG_STATE_HOME", "/.local/state"}})
      drive.emplace(name, home + below);
    fs::create_directories(home);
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
    std::vector<const char*> seed;
    for (const auto& [from, to] : how.seed) seed.insert(seed.end(), {from.c_str(), to.c_str()});
    seed.insert(seed.end(), {nullptr, nullptr});
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, STDERR_FILENO);
      ::dup2(fd, STDOUT_FILENO);
      if (!how.readOnly.empty() && !testing::ReadOnlyFolder(how.readOnly.c_str(), uidMap.c_str(), gidMap.c_str()))
        ::_exit(kCannotPrepare);
      if (!how.fullDisk.empty() && !testing::FullDisk(how.fullDisk.c_str(), seed.data(), uidMap.c_str(), gidMap.c_str()))
        ::_exit(kCannotPrepare);
      if (how.asUser && ::geteuid() == 0 &&
          (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
        ::_exit(kCannotPrepare);
      char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
      ::execve(argv[0], argv, envp.data());
      ::_exit(127);
    }
    WindowRun run;
    int status = 0;
    const auto limit = start + std::chrono::seconds(how.seconds);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > limit) {
        if (how.beforeKill) how.beforeKill();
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
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (how.killed != killed || (!how.killed && run.exitCode != 0 && run.exitCode != kCannotPrepare))
      ADD_FAILURE() << "status " << status << "\n" << ReadFile(err);
    return run;
  }
  WindowRun Run(std::map<std::string, std::string> drive, const std::string& readOnly = {}) {
    How how;
    how.readOnly = readOnly;
    return Run(std::move(drive), how);
  }

  test::TempDir dir_;
  std::string app_, dest_;
};

// A screen of the size (1024x768, as an office machine has): the settings of the offscreen driver.
std::string OfficeScreen(const std::string& file, int width = 1024, int height = 768) {
  WriteBytes(file, R"({"screens": [{"name": "office", "x": 0, "y": 0, "width": )" + std::to_string(width) +
                       R"(, "height": )" + std::to_string(height) +
                       R"(, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
  return "offscreen:configfile=" + file;
}

// How often the text holds the words.
int Count(const std::string& text, const std::string& words) {
  int n = 0;
  for (std::size_t at = text.find(words); at != std::string::npos; at = text.find(words, at + 1)) ++n;
  return n;
}

// Whatever font the desktop gives, on a screen of 1024x768 (also scaled to 1.25: 819x614 of the
// windows' points) and a larger one: every button, box and label of the main window after a check, of
// the findings it shows, of the batch window after a sort and check and of its message shows its
// words whole (a row of buttons takes a second line, a long path wraps), every line of a box and of
// the summary can be read, and each window, the file dialogs too, lies on the screen with every button
// of it. The reports lie in a folder whose name is as long as a name can be, and so is the
// destination's.
TEST_F(BatchWindow, EveryWordShowsWholeWhateverTheFontAndScreen) {
  std::string longName;
  for (int i = 0; i < 127; ++i) longName += "Д";
  longName += "x";  // 255 bytes
  const std::string source = dir_.File("src"), reports = source + "/" + longName;
  for (const char* number : {"000001", "000002", "000003"})
    WriteBytes(reports + "/" + text::ReplaceAll(kExampleName, "000001", number),
               Example("077-001-000001", std::string("077-001-") + number));
  const std::string report = reports + "/" + kExampleName;
  struct Case {
    int width, height;
    const char* font;
    const char* scale = "1";
  } cases[] = {{1024, 768, "DejaVu Sans,9"},
               {1024, 768, "DejaVu Sans,14"},
               {1024, 768, "DejaVu Sans,12", "1.25"},
               {1280, 1024, "DejaVu Serif,12"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.font + " scaled " + c.scale);
    const std::string tag = std::to_string(&c - cases) + "-", screen = OfficeScreen(dir_.File(tag + "screen.json"), c.width, c.height);
    fs::remove_all(dest_);
    fs::create_directories(dest_ + "/" + longName);
    for (const auto& e : fs::directory_iterator(reports))
      if (e.path().filename().string().find("PROTOCOL") != std::string::npos || e.path().filename().string().starts_with("ZYK8"))
        fs::remove(e.path());
    const WindowRun main = Run({{"ROVLAK_DRIVE_RUN", "main"}, {"ROVLAK_DRIVE_ANSWERS", report},
                                {"ROVLAK_DRIVE_FINDINGS_ONCE", "1"}, {"ROVLAK_DRIVE_FONT", c.font}, {"QT_QPA_PLATFORM", screen},
                                {"QT_SCALE_FACTOR", c.scale}},
                               How().Tag(tag + "main-"));
    const WindowRun batch = Run({{"ROVLAK_DRIVE_RUN", "btnSortCheck"}, {"ROVLAK_DRIVE_RECURSE", "1"},
                                 {"ROVLAK_DRIVE_ANSWERS", source}, {"ROVLAK_DRIVE_DEST", dest_ + "/" + longName},
                                 {"ROVLAK_DRIVE_FONT", c.font}, {"QT_QPA_PLATFORM", screen}, {"QT_SCALE_FACTOR", c.scale}},
                                How().Tag(tag + "batch-"));
    for (const WindowRun* run : {&main, &batch}) {
      const std::string seen = run->Seen();
      EXPECT_EQ(Count(seen, "cut: "), 0) << seen;
      EXPECT_EQ(Count(seen, " on screen: 0") + Count(seen, " on screen 0;"), 0) << seen;
      EXPECT_EQ(Count(seen, "off screen"), 0) << seen;
      EXPECT_EQ(Count(seen, "title cut"), 0) << seen;
    }
    // What was looked at: the findings of the check, the batch's rows and its message.
    ASSERT_EQ(main.Starting("findings: ").size(), 1u) << main.Seen();
    EXPECT_TRUE(main.Starting("findings: ")[0].ends_with("; cut ")) << main.Seen();
    EXPECT_NE(main.Seen().find("main window on screen: 1"), std::string::npos) << main.Seen();
    EXPECT_EQ(batch.Starting("row: ").size(), 3u) << batch.Seen();
    EXPECT_EQ(batch.Starting("message [").size(), 1u) << batch.Seen();
  }
}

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
            std::vector<std::string>{"Проверено отчетов: 5 (пакетов: 3). Не проверено отчетов: 1:"})
      << run.Seen();
  EXPECT_NE(run.Seen().find("- папка не принимает файлы (только для чтения), протоколы проверки некуда записать "
                            "(отчетов: 1)"),
            std::string::npos)
      << run.Seen();
  EXPECT_NE(run.Seen().find("message [Проверка отчетности ЗЮК]: Проверено отчетов: 5 (пакетов: 3)."), std::string::npos)
      << run.Seen();
}

// A report too large for the memory the check may take: its row holds the refusal's one finding,
// and the window goes on with the next report. The limit is the check worker's address space, set
// once it runs (tests/desktop/address_limit.c), half way between what the worker took for the next
// report alone and for both: each measured in the worker, as thread stacks and the sanitizer's
// allocator make a figure taken elsewhere miss by several megabytes.
TEST_F(BatchWindow, AReportTooLargeForTheMemoryIsRefusedAndTheNextChecked) {
  const std::string large = dest_ + "/ADV/1", next = dest_ + "/ADV/2";
  for (const std::string& f : {large, next}) fs::create_directories(f);
  WriteBytes(next + "/" + kExampleName, Example());

  const std::string told = dir_.File("address.txt");
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string sanitizer = std::string(asan ? asan : "") +
                                ":quarantine_size_mb=0:allocator_may_return_null=1:verify_asan_link_order=0:detect_leaks=0";
  std::map<std::string, std::string> worker{{"LD_PRELOAD", test::Preloadable(ADDRESS_LIMIT)},
                                            {"ROVLAK_AS_WORKER_ONLY", "1"},
                                            {"ASAN_OPTIONS", sanitizer}};
  // How far the worker's address space grew over a run of the window; measured under a limit too (one
  // a terabyte away): the program allocates otherwise under one.
  auto grew = [&]() -> std::uint64_t {
    std::map<std::string, std::string> watched = worker;
    watched["ROVLAK_AS_REPORT"] = told;
    watched["ROVLAK_AS_WATCH"] = "1";
    watched["ROVLAK_AS_ABOVE_KIB"] = std::to_string(std::uint64_t{1} << 30);
    fs::remove(told);
    const WindowRun run = Run(watched);
    EXPECT_EQ(run.Starting("summary: ").size(), 1u) << run.Seen();
    const std::string figures = ReadFile(told);
    const auto start = figures.find("start="), peak = figures.find("peak=");
    if (start == std::string::npos || peak == std::string::npos) {
      ADD_FAILURE() << figures;
      return 0;
    }
    for (const std::string& f : {large, next})
      for (const auto& e : fs::directory_iterator(f))
        if (e.path().filename() != kExampleName) fs::remove(e.path());
    fs::remove(dest_ + "/AllResults.xml");
    return std::stoull(figures.substr(peak + 5)) - std::stoull(figures.substr(start + 6));
  };
  const std::uint64_t alone = grew();
  WriteBytes(large + "/" + kExampleName, testing::LargeReport(18000));
  const std::uint64_t both = grew();
  ASSERT_GT(both, alone + 16 * 1024) << "the large report takes too little to tell the two apart";

  worker["ROVLAK_AS_ABOVE_KIB"] = std::to_string((alone + both) / 2);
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
  EXPECT_NE(seen.find("message [Проверка отчетности ЗЮК]: Файловая система доступна только для чтения: список "
                      "результатов не записан в папку " + dest_),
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

std::vector<std::string> Names(const std::string& folder);
std::vector<pid_t> CheckWorkersOf(const std::string& app);

// Closing the batch window while a large report is checked ends that check and leaves nothing of it;
// the list holds the report checked before it, and the window says so. (How soon: the stop's figure
// of scripts/bench-promises.sh.)
TEST_F(BatchWindow, ClosingStopsTheReportUnderWayAtOnce) {
  WriteBytes(dest_ + "/A/" + kExampleName, Example());
  WriteBytes(dest_ + "/B/" + kExampleName, testing::LargeReport(20000));
  // A moment after the first report: the large one's check is under way.
  const WindowRun run =
      Run({{"ROVLAK_DRIVE_STOP_WHEN", "Проверка отчетов, проверено: 1"}, {"ROVLAK_DRIVE_STOP_DELAY", "200"}});
  const std::vector<std::string> closed = run.Starting("batch window closed after ");
  ASSERT_EQ(closed.size(), 1u) << run.Seen();
  std::cout << "[ figure ] from a stop to the batch window's end: " << std::stoi(closed[0]) << " ms" << std::endl;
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

// Closing the main window during a batch run, as a click on its title bar's button does, asks in
// the words of what runs, and the answer yes stops the run and ends the program with no other box.
TEST_F(BatchWindow, ClosingTheProgramDuringARunAsksAndStops) {
  const std::string source = dir_.File("src");
  WriteBytes(dest_ + "/A/" + kExampleName, Example());
  WriteBytes(dest_ + "/B/" + kExampleName, testing::LargeReport(20000));
  WriteBytes(source + "/" + kExampleName, testing::LargeReport(100000));
  const struct {
    std::map<std::string, std::string> drive;
    const char* question;
  } cases[] = {
      {{{"ROVLAK_DRIVE_QUIT_AFTER", "1"}}, "Идет массовая проверка отчетов. Прервать ее и закрыть программу?"},
      {{{"ROVLAK_DRIVE_RUN", "btnSort"}, {"ROVLAK_DRIVE_ANSWERS", source}, {"ROVLAK_DRIVE_QUIT_WHEN", "Сортировка отчетов"}},
       "Идет сортировка отчетов. Прервать ее и закрыть программу?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.question);
    std::map<std::string, std::string> drive = c.drive;
    drive["ROVLAK_DRIVE_QUIT_BY_WM"] = "1";
    const WindowRun run = Run(drive, How().Within(300));
    EXPECT_EQ(run.Starting("message ["), std::vector<std::string>{std::string("Проверка отчетности ЗЮК]: ") + c.question})
        << run.Seen();
    const std::vector<std::string> closed = run.Starting("batch window closed after ");
    ASSERT_EQ(closed.size(), 1u) << run.Seen();
    EXPECT_EQ(run.exitCode, 0);
    // The large report's check was stopped, not waited for.
    EXPECT_EQ(Names(dest_ + "/B"), std::vector<std::string>{kExampleName}) << run.Seen();
  }
}

// The grid and the summary above it tell of the same run: a sort after a check leaves no row of the
// check; a results list opened with "..." after a sort is what the summary names.
TEST_F(BatchWindow, TheGridAndItsSummaryTellOfOneRun) {
  const std::string source = dir_.File("src");
  WriteBytes(dest_ + "/A/" + kExampleName, Example());
  WriteBytes(source + "/" + kExampleName, Example());
  // What the window showed after its last run.
  auto last = [](const WindowRun& run) {
    std::vector<std::string> shown;
    for (const std::string& line : run.lines) {
      if (line.starts_with("run: ")) shown.clear();
      if (line.starts_with("row: ") || line.starts_with("summary: ")) shown.push_back(line);
    }
    return shown;
  };
  WindowRun run = Run({{"ROVLAK_DRIVE_RUN", "btnCheck,btnSort"}, {"ROVLAK_DRIVE_ANSWERS", source}});
  std::vector<std::string> shown = last(run);
  ASSERT_EQ(shown.size(), 1u) << run.Seen();
  EXPECT_TRUE(shown[0].starts_with("summary: Сортировка завершена.")) << run.Seen();

  const std::string list = dest_ + "/" + kResultsListName;
  ASSERT_TRUE(fs::exists(list));
  fs::rename(list, dir_.File("kept.xml"));
  run = Run({{"ROVLAK_DRIVE_RUN", "btnSort,Button1"}, {"ROVLAK_DRIVE_ANSWERS", source + "\n" + dir_.File("kept.xml")}});
  shown = last(run);
  ASSERT_EQ(shown.size(), 2u) << run.Seen();
  EXPECT_NE(shown[0].find(" | dest/A | 077-001-000001 | 0 | 0 | "), std::string::npos) << shown[0];
  EXPECT_EQ(shown[1], "summary: Список результатов: " + dir_.File("kept.xml")) << run.Seen();
}

// A run stopped by closing the window: the window opens again with the destination and the
// recursion box it had.
TEST_F(BatchWindow, TheWindowKeepsItsSettingsAfterAStop) {
  WriteBytes(dest_ + "/A/" + kExampleName, Example());
  WriteBytes(dest_ + "/B/" + kExampleName, testing::LargeReport(20000));
  WindowRun run = Run({{"ROVLAK_DRIVE_RECURSE", "1"},
                       {"ROVLAK_DRIVE_STOP_WHEN", "Проверка отчетов, проверено: 1"},
                       {"ROVLAK_DRIVE_STOP_DELAY", "200"}});
  ASSERT_EQ(run.Starting("batch window closed after ").size(), 1u) << run.Seen();
  run = Run({{"ROVLAK_DRIVE_KEEP", "1"}});
  EXPECT_EQ(run.Starting("fields: "), std::vector<std::string>{dest_ + " | 1"}) << run.Seen();
}

// Names in a sorted or checked folder, sorted.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A first and a corrected submission of one 2015 package, the same file names in two folders, the
// second with an error, beside a folder the user may not read: "сортировка+проверка" keeps them
// apart and checks each as it was sent, so the faulty one has its red row; the window says where it
// went, and what it says shows whole on an office machine's screen (the offscreen driver's own is
// 800 points wide, where the summary's lines wrap past the ten it shows without scrolling).
TEST_F(BatchWindow, PackagesOfTheSameNamesInTwoFoldersAreBothChecked) {
  const std::string source = dir_.File("src");
  test::Rsv2014Package first(2015), second(2015);
  first.CalcPeriod("2015", "6").InitialPacks(2, 3);
  second.CalcPeriod("2015", "6").InitialPacks(2, 3);
  second.Set(second.Row(0, "205", 3), "22000.06");
  first.WriteAll(source + "/first");
  second.WriteAll(source + "/second");
  ASSERT_EQ(Names(source + "/first"), Names(source + "/second"));

  WriteBytes(source + "/locked/" + kExampleName, Example());
  fs::create_directories(dest_);
  ForUser();
  fs::permissions(source + "/locked", fs::perms::none);
  const WindowRun run = Run({{"ROVLAK_DRIVE_RUN", "btnSortCheck"}, {"ROVLAK_DRIVE_RECURSE", "1"},
                             {"ROVLAK_DRIVE_ANSWERS", source}, {"QT_QPA_PLATFORM", OfficeScreen(dir_.File("screen.json"))}},
                            How().User());
  fs::permissions(source + "/locked", fs::perms(0755));
  if (run.exitCode == kCannotPrepare) GTEST_SKIP() << "no user to run the window as";
  const std::vector<std::string> rows = run.Starting("row: ");
  ASSERT_EQ(rows.size(), 2u) << run.Seen();
  EXPECT_NE(rows[0].find(" | RSV2014/2_2015/002-001-000001 | 002-001-000001 | 0 | 0 | "), std::string::npos) << rows[0];
  EXPECT_NE(rows[1].find(" | RSV2014/2_2015/002-001-000001 (2) | 002-001-000001 | "), std::string::npos) << rows[1];
  EXPECT_EQ(rows[1].find(" | 0 | 0 | "), std::string::npos) << "the faulty package reads clean: " << rows[1];
  for (const char* folder : {"", " (2)"}) {
    const std::string sorted = dest_ + "/RSV2014/2_2015/002-001-000001" + folder;
    const std::string from = source + (*folder ? "/second/" : "/first/");
    for (const std::string& name : Names(from))
      EXPECT_EQ(ReadFile(sorted + "/" + name), ReadFile(from + name)) << sorted << "/" << name;
  }
  EXPECT_NE(run.Seen().find("Скопировано отчетов: 6, из них в папки с номером: 3."),
            std::string::npos)
      << run.Seen();
  EXPECT_EQ(run.Starting("summary whole in sight: "), std::vector<std::string>{"yes"}) << run.Seen();
  EXPECT_EQ(run.Seen().find("title cut: "), std::string::npos) << run.Seen();
}

// The report files (not protocols) of a sorted folder.
std::vector<std::string> Reports(const std::string& folder) {
  std::vector<std::string> names = Names(folder);
  std::erase_if(names, [](const std::string& n) { return !MatchesReportMask(n); });
  return names;
}

// A later sort into the same destination never replaces a package sorted before nor mixes two. A
// faulty and a clean package of the same names, then a corrected clean one: three rows, each
// package's verdict in a folder of its own. A package with a stray pack, then the same corrected
// without it: the corrected one has a folder without the pack and reads clean.
TEST_F(BatchWindow, ALaterSortNeverReplacesAPackageNorMixesTwo) {
  const std::string run1 = dir_.File("run1"), run2 = dir_.File("run2");
  test::Rsv2014Package faulty(2015), clean(2015), corrected(2015);
  faulty.CalcPeriod("2015", "6").InitialPacks(2, 3);
  faulty.Set(faulty.Row(0, "205", 3), "22000.06");
  clean.CalcPeriod("2015", "6").InitialPacks(2, 3);
  corrected.CalcPeriod("2015", "6").InitialPacks(2, 4);
  faulty.WriteAll(run1 + "/1 faulty");
  clean.WriteAll(run1 + "/2 clean");
  corrected.WriteAll(run2 + "/corrected");
  ASSERT_EQ(Names(run1 + "/1 faulty"), Names(run2 + "/corrected"));
  const std::string sorted = dest_ + "/RSV2014/2_2015/002-001-000001";
  Run({{"ROVLAK_DRIVE_RUN", "btnSortCheck"}, {"ROVLAK_DRIVE_RECURSE", "1"}, {"ROVLAK_DRIVE_ANSWERS", run1}});
  WindowRun run =
      Run({{"ROVLAK_DRIVE_RUN", "btnSortCheck"}, {"ROVLAK_DRIVE_RECURSE", "1"}, {"ROVLAK_DRIVE_ANSWERS", run2}});
  std::vector<std::string> rows = run.Starting("row: ");
  ASSERT_EQ(rows.size(), 3u) << run.Seen();
  EXPECT_NE(rows[0].find(" | RSV2014/2_2015/002-001-000001 | "), std::string::npos) << rows[0];
  EXPECT_EQ(rows[0].find(" | 0 | 0 | "), std::string::npos) << "the faulty package reads clean: " << rows[0];
  EXPECT_NE(rows[1].find(" | RSV2014/2_2015/002-001-000001 (2) | 002-001-000001 | 0 | 0 | "), std::string::npos)
      << rows[1];
  EXPECT_NE(rows[2].find(" | RSV2014/2_2015/002-001-000001 (3) | 002-001-000001 | 0 | 0 | "), std::string::npos)
      << rows[2];
  const std::pair<std::string, std::string> where[] = {
      {"", run1 + "/1 faulty/"}, {" (2)", run1 + "/2 clean/"}, {" (3)", run2 + "/corrected/"}};
  for (const auto& [folder, from] : where) {
    EXPECT_EQ(Reports(sorted + folder), Names(from)) << folder;
    for (const std::string& name : Names(from))
      EXPECT_EQ(ReadFile(sorted + folder + "/" + name), ReadFile(from + name)) << folder << "/" << name;
  }
  EXPECT_NE(run.Seen().find("- " + run2 + "/corrected → RSV2014/2_2015/002-001-000001 (3) (отчетов: 3)"),
            std::string::npos)
      << run.Seen();

  fs::remove_all(dest_);
  const std::string stray = dir_.File("stray"), fixed = dir_.File("fixed");
  test::Rsv2014Package three(2015), two(2015);
  three.CalcPeriod("2015", "6").InitialPacks(3, 3);
  two.CalcPeriod("2015", "6").InitialPacks(2, 3);
  three.WriteAll(stray);
  two.WriteAll(stray);  // its calculation, naming two packs, in place of the first's
  two.WriteAll(fixed);
  Run({{"ROVLAK_DRIVE_RUN", "btnSort"}, {"ROVLAK_DRIVE_ANSWERS", stray}});
  run = Run({{"ROVLAK_DRIVE_RUN", "btnSortCheck"}, {"ROVLAK_DRIVE_ANSWERS", fixed}});
  rows = run.Starting("row: ");
  ASSERT_EQ(rows.size(), 2u) << run.Seen();
  EXPECT_NE(rows[1].find(" | RSV2014/2_2015/002-001-000001 (2) | 002-001-000001 | 0 | 0 | "), std::string::npos)
      << rows[1];
  EXPECT_EQ(Reports(sorted), Names(stray));
  EXPECT_EQ(Reports(sorted + " (2)"), Names(fixed));
}

// Two reports whose names differ in case alone, in one folder: the sort copies both, takes neither
// for a file of another folder, and the check gives each a row.
TEST_F(BatchWindow, NamesThatDifferInCaseAloneAreTwoReports) {
  const std::string source = dir_.File("src"), lower = text::LowerCase(kExampleName);
  WriteBytes(source + "/" + kExampleName, Example());
  WriteBytes(source + "/" + lower, Renamed(lower));
  const WindowRun run = Run({{"ROVLAK_DRIVE_RUN", "btnSort"}, {"ROVLAK_DRIVE_ANSWERS", source}});
  const std::string seen = run.Seen();
  EXPECT_NE(seen.find("Сортировка завершена. Скопировано отчетов: 2."), std::string::npos) << seen;
  EXPECT_NE(seen.find("Те же отчеты уже там (не скопированы повторно): 0."), std::string::npos) << seen;
  EXPECT_EQ(Reports(dest_ + "/ADV_1/077-001-000001"), Names(source));
  // Checked, each is a report of its own: a row each.
  const WindowRun check = Run({{"ROVLAK_DRIVE_RUN", "btnCheck"}});
  EXPECT_EQ(check.Starting("row: ").size(), 2u) << check.Seen();
  EXPECT_NE(check.Seen().find("Проверено отчетов: 2."), std::string::npos) << check.Seen();
}

// 8 and 64 MB of blanks inside a registration number: the sort keeps none of them, sends the report
// to UNSORTED and says why, in time in step with the value and with the window's memory as it was.
TEST_F(BatchWindow, AValueTooLongForAFolderNameIsNotKept) {
  std::map<int, long> took, peak;
  for (const int megabytes : {8, 64}) {
    const std::string source = dir_.File("src" + std::to_string(megabytes)),
                      dest = dir_.File("dest" + std::to_string(megabytes));
    const std::string example = Example(), number = text::ToCp1251("<РегистрационныйНомер>077-001-");
    const std::size_t at = example.find(number) + number.size();
    WriteBytes(source + "/" + kExampleName,
               example.substr(0, at) + std::string(std::size_t(megabytes) << 20, ' ') + example.substr(at));
    fs::create_directories(dest);
    const WindowRun run =
        Run({{"ROVLAK_DRIVE_RUN", "btnSort"}, {"ROVLAK_DRIVE_ANSWERS", source}, {"ROVLAK_DRIVE_DEST", dest}});
    const std::string seen = run.Seen();
    EXPECT_LT(seen.size(), 100000u);
    EXPECT_NE(seen.find("Отсортировано в UNSORTED отчетов: 1:\n- " + source + "/" + kExampleName +
                        ": текст элемента «РегистрационныйНомер» длиннее 100 байт"),
              std::string::npos)
        << seen.substr(0, 2000);
    EXPECT_TRUE(fs::exists(dest + "/UNSORTED/" + kExampleName));
    // In the program's processor time (the window's and its worker's), the two runs against each
    // other: eight times the value costs at most some eight times as much, where a read that searched
    // from its start again would cost some sixty times; generous, as other work on the machine moves
    // even a process's own time.
    const std::vector<std::string> ran = run.Starting("run's processor time: "), window = run.Starting("window peak: ");
    ASSERT_EQ(ran.size(), 1u) << seen.substr(0, 2000);
    ASSERT_FALSE(window.empty()) << seen.substr(0, 2000);
    took[megabytes] = std::stol(ran[0]);
    peak[megabytes] = std::stol(window.back());
  }
  EXPECT_LT(took[64], 24 * took[8]) << took[8] << " ms, " << took[64] << " ms";
  EXPECT_LT(peak[64] - peak[8], 16L << 10) << peak[8] << " KiB, " << peak[64] << " KiB";
}

// A user who may not read a sub-folder, a folder that is a link and a folder the report check may
// not write: the sort and the check name each with its reason; the link is walked by its real path
// once; the failure row's double-click says why it has no protocol.
TEST_F(BatchWindow, EveryFolderTheWalkCannotEnterIsNamed) {
  const std::string source = dir_.File("src"), outside = dir_.File("outside");
  WriteBytes(source + "/locked/" + kExampleName, Example());
  WriteBytes(source + "/open/" + kExampleName, Example());
  const std::string other = "ZYK-700-Y-2015-ORG-077-001-000001-DCK-00002-DPT-000000-DCK-00000.XML";
  WriteBytes(outside + "/" + other, Renamed(other));
  fs::create_directory_symlink(outside, source + "/link out");
  fs::create_directory_symlink(source + "/open", source + "/link in");

  const How asUser = How().User();
  fs::create_directories(dest_);
  WindowRun run = [&] {
    ForUser();
    fs::permissions(source + "/locked", fs::perms::none);
    return Run({{"ROVLAK_DRIVE_RUN", "btnSort"}, {"ROVLAK_DRIVE_RECURSE", "1"}, {"ROVLAK_DRIVE_ANSWERS", source}},
               asUser);
  }();
  if (run.exitCode == kCannotPrepare) GTEST_SKIP() << "no user to run the window as";
  std::string seen = run.Seen();
  // Two packages of one payer: the second goes into a folder of its own.
  EXPECT_NE(seen.find("Скопировано отчетов: 2, из них в папки с номером: 1."), std::string::npos) << seen;
  EXPECT_NE(seen.find("Не пройдено папок: 2:\n- " + source + "/link in: ссылка на папку «" + source + "/open»"),
            std::string::npos)
      << seen;
  EXPECT_NE(seen.find("- " + source + "/locked: папку не удалось открыть: отказано в доступе"), std::string::npos)
      << seen;
  EXPECT_EQ(seen.find("title cut: "), std::string::npos) << seen;

  // The check of a tree holding the same: a locked folder, a link, a folder that takes no file.
  fs::permissions(source + "/locked", fs::perms(0755));
  fs::remove_all(dest_);
  WriteBytes(dest_ + "/locked/" + kExampleName, Example());
  WriteBytes(dest_ + "/read only/" + kExampleName, Example());
  WriteBytes(dest_ + "/open/" + kExampleName, Example());
  fs::create_directory_symlink(outside, dest_ + "/link out");
  ForUser();
  fs::permissions(dest_ + "/locked", fs::perms::none);
  fs::permissions(dest_ + "/read only", fs::perms(0555));
  run = Run({{"ROVLAK_DRIVE_OPEN_ROW", "2"}}, asUser);
  fs::permissions(dest_ + "/locked", fs::perms(0755));
  seen = run.Seen();
  const std::vector<std::string> rows = run.Starting("row: ");
  ASSERT_EQ(rows.size(), 3u) << seen;
  EXPECT_NE(rows[0].find(" | " + outside + " | "), std::string::npos) << rows[0];
  EXPECT_NE(rows[2].find(" | read only | "), std::string::npos) << rows[2];
  EXPECT_NE(seen.find("\n- " + dest_ + "/locked: папку не удалось открыть: отказано в доступе"), std::string::npos)
      << seen;
  EXPECT_NE(seen.find("message [Проверка отчетности ЗЮК]: Нет протокола проверки: " + kExampleName + "\nПапка: " +
                      dest_ + "/read only/\nПричина: папка не принимает файлы (только для чтения), протоколы "
                      "проверки некуда записать"),
            std::string::npos)
      << seen;
}

// A stop while a package of 160 MB is sorted ends the sort within a second, says so as a stopped
// check does, and leaves no part of a copy.
TEST_F(BatchWindow, AStopWhileSortingALargePackageEndsItAtOnce) {
  const std::string source = dir_.File("src");
  WriteBytes(source + "/" + kExampleName, testing::LargeReport(230000));
  ASSERT_GT(fs::file_size(source + "/" + kExampleName), 150u << 20);
  const WindowRun run = Run({{"ROVLAK_DRIVE_RUN", "btnSort"},
                             {"ROVLAK_DRIVE_ANSWERS", source},
                             {"ROVLAK_DRIVE_STOP_WHEN", "Сортировка отчетов"},
                             {"ROVLAK_DRIVE_STOP_DELAY", "300"}},
                            How().Within(300));
  const std::vector<std::string> closed = run.Starting("batch window closed after ");
  ASSERT_EQ(closed.size(), 1u) << run.Seen();
  EXPECT_NE(run.Seen().find("message [Проверка отчетности ЗЮК]: Сортировка прервана. Скопировано отчетов: 0. Те же "
                            "отчеты уже там (не скопированы повторно): 0. Не отсортировано: 0.\n"
                            "Остальные отчеты не отсортированы."),
            std::string::npos)
      << run.Seen();
  if (fs::exists(dest_)) {
    for (const auto& e : fs::recursive_directory_iterator(dest_))
      EXPECT_FALSE(e.is_regular_file()) << "left of the stopped sort: " << e.path();
  }
}

// A month of 200 packages sorted again after 40 of them were corrected: the box and the summary name
// each of the 40, numbered folder and all, before the counts, however many lay there already; the box
// stays on the screen. A sort and check says what the sort did also when it made plain copies only,
// and when it copied nothing.
TEST_F(BatchWindow, AMonthOf200PackagesNamesEveryPackageThatWentApart) {
  const std::string source = dir_.File("src");
  auto number = [](int i) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "077-001-%06d", i);
    return std::string(digits);
  };
  auto name = [&](int i) { return text::ReplaceAll(kExampleName, "077-001-000001", number(i)); };
  for (int i = 1; i <= 200; ++i) WriteBytes(source + "/" + name(i), Example("077-001-000001", number(i)));
  WindowRun run = Run({{"ROVLAK_DRIVE_RUN", "btnSort"}, {"ROVLAK_DRIVE_ANSWERS", source}});
  ASSERT_NE(run.Seen().find("Скопировано отчетов: 200."), std::string::npos) << run.Seen();
  for (int i = 5; i <= 200; i += 5) WriteBytes(source + "/" + name(i), Example("077-001-000001", number(i)) + "\r\n");
  run = Run({{"ROVLAK_DRIVE_RUN", "btnSort"},
             {"ROVLAK_DRIVE_ANSWERS", source},
             {"QT_QPA_PLATFORM", OfficeScreen(dir_.File("screen.json"))}});
  ASSERT_EQ(run.Starting("message [").size(), 1u) << run.Seen();
  ASSERT_EQ(run.Starting("summary: ").size(), 1u) << run.Seen();
  // The box's text runs from its line to the run's end, the summary's from its line on.
  const std::string seen = run.Seen();
  const std::size_t box = seen.find("message ["), ran = seen.find("\nrun took: "), shown = seen.find("\nsummary: ");
  ASSERT_LT(box, ran);
  const std::string counts = "Скопировано отчетов: 40, из них в папки с номером: 40. Те же отчеты уже там (не "
                             "скопированы повторно): 160. Не отсортировано: 0.";
  for (const std::string& said : {seen.substr(box, ran - box), seen.substr(shown)}) {
    const std::size_t countsAt = said.find(counts);
    ASSERT_NE(countsAt, std::string::npos) << said.substr(0, 3000);
    for (int i = 5; i <= 200; i += 5) {
      const std::size_t at = said.find("\n- " + source + " → ADV_1/" + number(i) + " (2) (отчетов: 1)");
      EXPECT_LT(at, countsAt) << number(i) << "\n" << said.substr(0, 3000);
    }
  }
  EXPECT_TRUE(run.Starting("message off screen: ").empty()) << run.Seen().substr(0, 3000);

  const std::string few = dir_.File("few"), sorted = dir_.File("sorted");
  WriteBytes(few + "/" + name(1), Example("077-001-000001", number(1)));
  WriteBytes(few + "/" + name(2), Example("077-001-000001", number(2)));
  fs::create_directories(sorted);
  run = Run({{"ROVLAK_DRIVE_RUN", "btnSortCheck,btnSortCheck"}, {"ROVLAK_DRIVE_ANSWERS", few + "\n" + few},
             {"ROVLAK_DRIVE_DEST", sorted}});
  const std::vector<std::string> said = run.Starting("message [Проверка отчетности ЗЮК]: ");
  ASSERT_EQ(said.size(), 2u) << run.Seen();
  EXPECT_TRUE(said[0].starts_with("Сортировка завершена.")) << run.Seen();
  EXPECT_TRUE(said[1].starts_with("Сортировка завершена.")) << run.Seen();
  EXPECT_NE(run.Seen().find("Скопировано отчетов: 2. Те же отчеты уже там (не скопированы повторно): 0. Не "
                            "отсортировано: 0.\n"),
            std::string::npos)
      << run.Seen();
  EXPECT_NE(run.Seen().find("Скопировано отчетов: 0. Те же отчеты уже там (не скопированы повторно): 2. Не "
                            "отсортировано: 0.\n"),
            std::string::npos)
      << run.Seen();
}

// A sort and check into a full disk: the list written before stays whole, the box says why the list
// was not written before the sort's counts, and the list goes where the user says.
TEST_F(BatchWindow, AFullDiskLeavesTheEarlierListWholeAndSaysWhyFirst) {
  const std::string source = dir_.File("src"), disk = dir_.File("disk"), seed = dir_.File("seed");
  WriteBytes(source + "/" + kExampleName, Renamed("ZYK-700-Y-2015-ORG-077-001-000002-DCK-00001-DPT-000000-DCK-00000.XML"));
  const std::string list = "<?xml version=\"1.0\" encoding=\"windows-1251\"?><СписокПротоколов>\r\n"
                           "</СписокПротоколов>\r\n";
  WriteBytes(seed + "/list.xml", list);
  WriteBytes(seed + "/report.xml", Example());
  fs::create_directories(disk);
  How how;
  how.fullDisk = disk;
  how.seed = {{seed + "/list.xml", disk + "/dest/AllResults.xml"},
              {seed + "/report.xml", disk + "/dest/ADV/" + kExampleName}};
  const std::string after = dir_.File("after.xml"), saved = dir_.File("saved.xml");
  const WindowRun run = Run({{"ROVLAK_DRIVE_RUN", "btnSortCheck"},
                             {"ROVLAK_DRIVE_DEST", disk + "/dest"},
                             {"ROVLAK_DRIVE_ANSWERS", source + "\n" + saved},
                             {"ROVLAK_DRIVE_COPY_OUT", disk + "/dest/AllResults.xml\n" + after}},
                            how);
  if (run.exitCode == kCannotPrepare) GTEST_SKIP() << "this system lets no test mount a memory disk of its own";
  const std::vector<std::string> boxes = run.Starting("message [Проверка отчетности ЗЮК]: ");
  ASSERT_FALSE(boxes.empty()) << run.Seen();
  EXPECT_TRUE(boxes[0].starts_with("На диске не осталось места: список результатов не записан в папку " + disk +
                                   "/dest.")) << run.Seen();
  const std::string seen = run.Seen();
  // The full disc first, once, with its count.
  EXPECT_NE(seen.find("Сортировка завершена. На диске (флешке) не осталось места: не отсортировано пакетов: 1 "
                      "(отчетов: 1). Скопировано отчетов: 0. Те же отчеты уже там (не скопированы повторно): 0. Не "
                      "отсортировано: 1."),
            std::string::npos)
      << seen;
  EXPECT_EQ(seen.find("Не отсортированы"), std::string::npos) << seen;
  // The earlier list, whole, or none: never part of one.
  if (fs::exists(after)) {
    EXPECT_EQ(ReadFile(after), list);
  }
  std::vector<ResultRow> rows;
  ASSERT_TRUE(ReadResultsList(saved, rows)) << seen;
  EXPECT_EQ(rows.size(), 1u);
}

// Nothing could be sorted (the destination takes no file): the window says why, and offers no empty
// results list for saving.
TEST_F(BatchWindow, NoEmptyListIsOfferedWhenNothingCouldBeSorted) {
  const std::string source = dir_.File("src");
  WriteBytes(source + "/" + kExampleName, Example());
  fs::create_directories(dest_);
  const WindowRun run =
      Run({{"ROVLAK_DRIVE_RUN", "btnSortCheck"}, {"ROVLAK_DRIVE_ANSWERS", source + "\n" + dir_.File("saved.xml")}}, dest_);
  if (run.exitCode == kCannotPrepare) GTEST_SKIP() << "this system lets no test make a read-only mount";
  EXPECT_EQ(run.Starting("file dialog"), std::vector<std::string>{": " + source}) << run.Seen();
  const std::vector<std::string> boxes = run.Starting("message [Проверка отчетности ЗЮК]: ");
  ASSERT_EQ(boxes.size(), 1u) << run.Seen();
  EXPECT_TRUE(boxes[0].starts_with("Файловая система доступна только для чтения: список результатов не записан"))
      << run.Seen();
  EXPECT_NE(run.Seen().find("Не отсортировано: 1."), std::string::npos) << run.Seen();
  EXPECT_FALSE(fs::exists(dir_.File("saved.xml")));
}

// A stop while a sort works speaks of the sort; Esc stops it and leaves the window open, a close
// closes it.
TEST_F(BatchWindow, AStopSpeaksOfTheSortAndEscLeavesTheWindowOpen) {
  const std::string source = dir_.File("src");
  WriteBytes(source + "/" + kExampleName, testing::LargeReport(60000));
  for (const bool esc : {false, true}) {
    SCOPED_TRACE(esc ? "Esc" : "close");
    std::map<std::string, std::string> drive{{"ROVLAK_DRIVE_RUN", "btnSort"},
                                             {"ROVLAK_DRIVE_ANSWERS", source},
                                             {"ROVLAK_DRIVE_STOP_WHEN", "Сортировка отчетов"},
                                             {"ROVLAK_DRIVE_STOP_DELAY", "100"}};
    if (esc) drive["ROVLAK_DRIVE_STOP_BY_ESC"] = "1";
    const WindowRun run = Run(drive, How().Within(300));
    EXPECT_EQ(run.Starting("stopping: "), std::vector<std::string>{"Сортировка прерывается, подождите..."}) << run.Seen();
    EXPECT_NE(run.Seen().find("message [Проверка отчетности ЗЮК]: Сортировка прервана."), std::string::npos)
        << run.Seen();
    EXPECT_EQ(run.Starting("batch window open after the stop").size(), esc ? 1u : 0u) << run.Seen();
    EXPECT_EQ(run.Starting("batch window closed after ").size(), esc ? 0u : 1u) << run.Seen();
  }
}

// A stopped worker that does not end (its end waits on something forever) is killed 0.8 s after the
// stop: the window closes, and no worker is left. No list is written then, and the message says where
// the protocols of what was checked are.
TEST_F(BatchWindow, AStoppedWorkerThatDoesNotEndIsKilled) {
  WriteBytes(dest_ + "/A/" + kExampleName, Example());
  WriteBytes(dest_ + "/B/" + kExampleName, testing::LargeReport(20000));
  // A moment after the first report, so that the stop meets the worker in the large one's check and
  // not idle between two reports, where it ends at once.
  const WindowRun run = Run({{"ROVLAK_DRIVE_STOP_WHEN", "Проверка отчетов, проверено: 1"},
                             {"ROVLAK_DRIVE_STOP_DELAY", "200"},
                             {"LD_PRELOAD", test::Preloadable(HUNG_WORKER)}},
                            How().Within(300));
  const std::vector<std::string> closed = run.Starting("batch window closed after ");
  ASSERT_EQ(closed.size(), 1u) << run.Seen();
  EXPECT_GE(std::stoi(closed[0]), 700) << run.Seen();
  EXPECT_EQ(CheckWorkersOf(app_), std::vector<pid_t>{}) << run.Seen();
  EXPECT_NE(run.Seen().find("список результатов не записан в папку " + dest_ +
                            ". Протоколы отчетов, проверенных до остановки, записаны в папки этих отчетов."),
            std::string::npos)
      << run.Seen();
  EXPECT_FALSE(fs::exists(dest_ + "/AllResults.xml"));
}

// A window killed while its worker checks a large report: the worker ends at once and leaves no
// protocol of that report.
TEST_F(BatchWindow, AWorkerWhoseWindowWasKilledEndsAtOnce) {
  WriteBytes(dest_ + "/B/" + kExampleName, testing::LargeReport(40000));
  const WindowRun run = Run({{"ROVLAK_DRIVE_KILL_SELF", "500"}}, How().Killed().Within(300));
  const std::vector<std::string> worker = run.Starting("worker pid: ");
  ASSERT_EQ(worker.size(), 1u) << run.Seen();
  // Ended: gone, or a zombie that nobody has reaped yet.
  auto running = [&] {
    std::ifstream in("/proc/" + worker[0] + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t state = stat.rfind(") ");
    return state != std::string::npos && stat[state + 2] != 'Z';
  };
  // A guard of minutes: a worker that never ends (one stopped, say) fails, and one that went on with
  // its check leaves its protocols.
  const auto start = std::chrono::steady_clock::now();
  while (running() && std::chrono::steady_clock::now() - start < std::chrono::minutes(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_FALSE(running()) << "the worker of a killed window did not end";
  EXPECT_EQ(Names(dest_ + "/B"), std::vector<std::string>{kExampleName}) << "the worker went on alone";
}

// A worker killed during a package's check: the retry through the package's next file checks it,
// and the package has one row, its reports counted as checked only. A pack the calculation does not name brings
// the package's check again: no second row either.
TEST_F(BatchWindow, AKilledWorkersRetryAndAStrayPackGiveThePackageOneRow) {
  test::Rsv2014Package big(2015);
  big.CalcPeriod("2015", "6").InitialPacks(2, 4000);
  big.WriteAll(dest_ + "/A");
  WindowRun run = Run({{"ROVLAK_DRIVE_KILL_WORKER", "800"}});
  EXPECT_EQ(run.Starting("worker killed").size(), 1u) << run.Seen();
  std::vector<std::string> rows = run.Starting("row: ");
  ASSERT_EQ(rows.size(), 1u) << run.Seen();
  EXPECT_NE(rows[0].find(" | A | 002-001-000001 | 0 | 0 | "), std::string::npos) << rows[0];
  EXPECT_EQ(run.Starting("summary: "), std::vector<std::string>{"Проверено отчетов: 3 (пакетов: 1)."}) << run.Seen();

  fs::remove_all(dest_);
  test::Rsv2014Package three(2015), two(2015);
  three.CalcPeriod("2015", "6").InitialPacks(3, 3);
  two.CalcPeriod("2015", "6").InitialPacks(2, 3);
  three.WriteAll(dest_ + "/A");
  two.WriteAll(dest_ + "/A");  // its calculation, naming two packs, in place of the first's
  run = Run({});
  rows = run.Starting("row: ");
  ASSERT_EQ(rows.size(), 1u) << run.Seen();
  EXPECT_NE(rows[0].find("не проверены отдельно (проверка пакета называет их, но не проверяет; см. протокол): "
                         "ZYK-700-Y-2015-ORG-002-001-000001-DCK-00004-DPT-000000-DCK-00000.XML"),
            std::string::npos)
      << rows[0];
  // The calculation and the two packs it names; the third pack is named on the row.
  EXPECT_EQ(run.Starting("summary: "), std::vector<std::string>{"Проверено отчетов: 3 (пакетов: 1)."}) << run.Seen();
}

// The database helper killed, or stopped until the check gives up on it, while a package is checked:
// the check goes on without the database, its one error saying the loss and why; the package has one
// row, each of its reports counted once as checked, and its packs are not checked again on their own
// (no second set of protocols).
TEST_F(BatchWindow, ADatabaseHelperThatDiesOrStopsGivesThePackageOneRow) {
  const struct {
    const char* signal;
    const char* reason;
  } cases[] = {{"KILL", "завершился аварийно (SIGKILL), не ответив на запрос «чтение из базы данных»"},
               {"STOP", "СУБД не ответила за 30 секунд"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    fs::remove_all(dest_);
    // The report before it leaves the helper running, idle; the one after it has it started anew.
    WriteBytes(dest_ + "/A/" + kExampleName, Example());
    test::Rsv2014Package p(2015);
    p.CalcPeriod("2015", "6").InitialPacks(2, 3);
    p.WriteAll(dest_ + "/B");
    WriteBytes(dest_ + "/C/" + kExampleName, Example());
    // As the package's check asks the database for the payer's activity code.
    const WindowRun run = Run({{"ROVLAK_DRIVE_SIGNAL_DB", c.signal},
                               {"ROVLAK_DRIVE_SIGNAL_DB_AT", std::to_string(static_cast<int>(db::Statement::Okved))}});
    const std::vector<std::string> rows = run.Starting("row: ");
    ASSERT_EQ(rows.size(), 3u) << run.Seen();
    EXPECT_TRUE(rows[1].ends_with(" | B | 002-001-000001 | 1 | 0 | ")) << rows[1];
    for (const std::size_t i : {0, 2}) EXPECT_NE(rows[i].find(" | 077-001-000001 | 0 | 0 | "), std::string::npos) << rows[i];
    // Each report once, the package's three under its one row.
    EXPECT_EQ(run.Starting("summary: "), std::vector<std::string>{"Проверено отчетов: 5 (пакетов: 3)."}) << run.Seen();
    int protocols = 0, exchange = 0;
    for (const std::string& name : Names(dest_ + "/B")) {
      protocols += name.ends_with(".log.xml");
      exchange += name.starts_with("ZYK8-");
      if (!name.ends_with(".log.xml")) continue;
      const std::string said = ReadFile(dest_ + "/B/" + name);
      EXPECT_NE(said.find(text::ToCp1251("Справочная база данных потеряна во время проверки (")), std::string::npos);
      EXPECT_NE(said.find(text::ToCp1251(c.reason)), std::string::npos);
    }
    EXPECT_EQ(protocols, 1) << "the package was checked again";
    EXPECT_EQ(exchange, 1) << "the package was checked again";
  }
}

// The 1024x768 screen of an office machine: the batch window lies on it, every column's title shows
// whole and every column is in sight without scrolling, the long ones cut, whole in a tooltip.
TEST_F(BatchWindow, TheGridFitsAScreenOf1024By768) {
  const std::string screen = dir_.File("screen.json");
  WriteBytes(screen, R"({"screens": [{"name": "office", "x": 0, "y": 0, "width": 1024, "height": 768,
                         "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
  const std::string deep = dest_ + "/Отчеты за 2015 год по всем филиалам организации/Второй квартал/077-001-000001";
  test::Rsv2014Package p(2015);
  p.CalcPeriod("2015", "6").InitialPacks(2, 3);
  p.WriteAll(deep);
  // A row with a note, after the package's.
  WriteBytes(dest_ + "/только чтение/" + kExampleName, Example());
  fs::permissions(dest_ + "/только чтение", fs::perms(0555));
  const WindowRun run = Run({{"QT_QPA_PLATFORM", "offscreen:configfile=" + screen}}, How().User());
  fs::permissions(dest_ + "/только чтение", fs::perms(0755));
  if (run.exitCode == kCannotPrepare) GTEST_SKIP() << "no user to run the window as";
  const std::vector<std::string> columns = run.Starting("column: ");
  ASSERT_EQ(columns.size(), 7u) << run.Seen();
  for (const std::string& c : columns) EXPECT_NE(c.find(" title whole in sight yes "), std::string::npos) << c;
  EXPECT_NE(columns[2].find("tooltip " + deep), std::string::npos) << columns[2];
  EXPECT_EQ(run.Starting("batch window on screen: "), std::vector<std::string>{"1"}) << run.Seen();
}

// The findings of a pack whose 336 insurance numbers all have a wrong check number, in the main
// window: each row says which number (its element), the level is in words, rows are one line (more
// than ten in sight), and the findings open again from the window.
TEST_F(BatchWindow, TheFindingsOfAPackCanBeToldApart) {
  const std::string reports = dir_.File("reports");
  test::Szv61PackBuilder pack;
  pack.Persons(336);
  std::string bytes = pack.Bytes();
  // Every check number one off.
  const std::string open = text::ToCp1251("<СтраховойНомер>"), close = text::ToCp1251("</СтраховойНомер>");
  int changed = 0;
  for (std::size_t at = bytes.find(open); at != std::string::npos; at = bytes.find(open, at + 1)) {
    const std::size_t end = bytes.find(close, at);
    bytes.replace(end - 2, 2, std::to_string(10 + (std::stoi(bytes.substr(end - 2, 2)) + 1) % 90));
    ++changed;
  }
  ASSERT_EQ(changed, 336);
  WriteBytes(reports + "/" + pack.FileName(), bytes);
  const WindowRun run = Run({{"ROVLAK_DRIVE_RUN", "main"}, {"ROVLAK_DRIVE_ANSWERS", reports + "/" + pack.FileName()}});
  const std::vector<std::string> shown = run.Starting("findings: ");
  ASSERT_EQ(shown.size(), 2u) << run.Seen();  // after the check, and again from the window
  // The 336 and the pack's own: it came without its inventory.
  EXPECT_TRUE(shown[0].starts_with("337 rows, ")) << shown[0];
  const int inSight = std::stoi(shown[0].substr(shown[0].find(" rows, ") + 7));
  EXPECT_GE(inSight, 10) << shown[0];
  EXPECT_NE(shown[0].find("columns Уровень, Раздел, Текст, Элемент"), std::string::npos) << shown[0];
  // What tells the rows apart is read whole in the rows in sight, not cut to "112-2…45 16".
  const std::string cut = shown[0].substr(shown[0].find("; cut ") + 6);
  for (const char* column : {"Уровень", "Раздел", "Элемент"}) EXPECT_EQ(cut.find(column), std::string::npos) << shown[0];
  std::vector<std::string> numbers;
  for (const std::string& row : run.Starting("finding: ")) {
    if (!row.starts_with("Ошибка (30) | СТРУКТУРА | Неправильная контрольная сумма в элементе страховой номер")) continue;
    // Уровень | Раздел | Текст | Элемент: the number itself, not its tag.
    std::vector<std::string> cells;
    std::string rest = row + " | ";
    for (std::size_t at; (at = rest.find(" | ")) != std::string::npos; rest.erase(0, at + 3)) cells.push_back(rest.substr(0, at));
    ASSERT_GE(cells.size(), 4u) << row;
    // As typed: the joiners that keep it on one line left out.
    const std::string number = text::ReplaceAll(text::ReplaceAll(cells[3], "\u2060", ""), "\u00A0", " ");
    EXPECT_EQ(number.size(), std::string("112-233-445 95").size()) << row;
    numbers.push_back(number);
  }
  ASSERT_GE(numbers.size(), 2u) << run.Seen();
  EXPECT_NE(numbers[0], numbers[1]);
}

// The findings dialog of a row, in either locale: the level of every finding in sight shows whole, in
// the words of the HTML protocol with its code, so a report that could not be read (level 40) is told
// apart from an error (level 30).
TEST_F(BatchWindow, TheFindingsDialogShowsEveryLevelWhole) {
  test::Szv61PackBuilder pack;
  pack.Persons(40);
  std::string bytes = pack.Bytes();
  // A check number one off: an error.
  const std::size_t end = bytes.find(text::ToCp1251("</СтраховойНомер>"));
  bytes.replace(end - 2, 2, std::to_string(10 + (std::stoi(bytes.substr(end - 2, 2)) + 1) % 90));
  // A person without an address: a warning.
  const std::size_t address = bytes.find(text::ToCp1251("<АдресЗЛ>"));
  const std::string addressEnd = text::ToCp1251("</АдресЗЛ>");
  bytes.erase(address, bytes.find(addressEnd, address) + addressEnd.size() - address);
  WriteBytes(dest_ + "/pack/" + pack.FileName(), bytes);
  const std::string example = Example();
  WriteBytes(dest_ + "/broken/" + kExampleName, example.substr(0, example.size() / 2));
  for (const char* locale : {"ru_RU.UTF-8", "C"}) {
    for (const char* row : {"0", "1"}) {  // the broken report, the pack
      SCOPED_TRACE(std::string(locale) + " row " + row);
      const WindowRun run = Run({{"ROVLAK_DRIVE_OPEN_ROW", row}, {"LANG", locale}, {"LC_ALL", locale}});
      const std::vector<std::string> shown = run.Starting("findings: ");
      ASSERT_EQ(shown.size(), 1u) << run.Seen();
      EXPECT_EQ(shown[0].find("Уровень", shown[0].find("; cut ")), std::string::npos) << shown[0];
      std::set<std::string> levels;
      for (const std::string& finding : run.Starting("finding: ")) levels.insert(finding.substr(0, finding.find(" | ")));
      if (*row == '0') {
        EXPECT_EQ(levels, std::set<std::string>{"Критическая ошибка (40)"}) << run.Seen();
      } else {
        EXPECT_EQ(levels, (std::set<std::string>{"Ошибка (30)", "Предупреждение (10)"})) << run.Seen();
      }
    }
  }
}

// The main window's check runs in the worker: the memory a large report takes is the worker's, not
// the window's, which grows by a small part of what the same check takes on the command line.
TEST_F(BatchWindow, TheMainWindowsCheckLeavesTheWindowsMemoryAlone) {
  const std::string reports = dir_.File("reports");
  WriteBytes(reports + "/small/" + kExampleName, Example());
  WriteBytes(reports + "/large/" + kExampleName, testing::LargeReport(30000));
  // The peak resident memory of the command-line check of a report, in KiB.
  auto commandLine = [&](const std::string& report) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      const std::string program = app_ + "/Check";
      char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(report.c_str()), nullptr};
      ::execv(argv[0], argv);
      ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    return static_cast<long>(usage.ru_maxrss);
  };
  auto window = [&](const std::string& report) {
    const WindowRun run =
        Run({{"ROVLAK_DRIVE_RUN", "main"}, {"ROVLAK_DRIVE_ANSWERS", report}, {"ROVLAK_DRIVE_FINDINGS_ONCE", "1"}});
    const std::vector<std::string> peak = run.Starting("window peak: ");
    EXPECT_FALSE(peak.empty()) << run.Seen();
    return peak.empty() ? 0L : std::stol(peak.back());
  };
  const std::string small = reports + "/small/" + kExampleName, large = reports + "/large/" + kExampleName;
  const long checkGrows = commandLine(large) - commandLine(small);
  const long windowGrows = window(large) - window(small);
  ASSERT_GT(checkGrows, 40L << 10) << "the large report is not large enough to tell";
  EXPECT_LT(windowGrows, checkGrows / 4) << windowGrows << " KiB of " << checkGrows;
}

// The findings of a report with thousands of them, shown and closed: the window's memory returns to
// within half as much again of what it was before (the parsed protocol's nodes and the findings go
// back to the system, not only to the heap).
TEST_F(BatchWindow, TheFindingsDialogGivesItsMemoryBack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator keeps what the window frees (quarantine, caches): the window's "
                  "memory is measured in a build without it";
#endif
  const std::string reports = dir_.File("reports");
  // Values the schema does not take, in every person: findings by the thousand.
  const std::string example = text::ReplaceAll(Example("<Пол>МУЖСКОЙ</Пол>", "<Пол>М</Пол>"),
                                               text::ToCp1251("<Индекс>119002<"), text::ToCp1251("<Индекс>11900<"));
  WriteBytes(reports + "/" + kExampleName, testing::LargeReport(12000, example));
  const WindowRun run = Run({{"ROVLAK_DRIVE_RUN", "main"},
                             {"ROVLAK_DRIVE_ANSWERS", reports + "/" + kExampleName},
                             {"ROVLAK_DRIVE_FINDINGS_ONCE", "1"}},
                            How().Within(900));
  const std::vector<std::string> before = run.Starting("window before: "), now = run.Starting("window now: "),
                                 shown = run.Starting("findings: ");
  ASSERT_EQ(shown.size(), 1u) << run.Seen();
  EXPECT_GE(std::stoi(shown[0]), 10000) << shown[0];
  ASSERT_EQ(before.size(), 1u) << run.Seen();
  ASSERT_EQ(now.size(), 2u) << run.Seen();  // with the dialog, and after it
  EXPECT_LT(std::stol(now[1]), std::stol(before[0]) * 3 / 2) << run.Seen();
}

// Closing the main window while it checks a large report, as a click on its title bar does, asks;
// yes ends the check, its worker with it, and leaves none of its protocols. (How soon: the figure of
// scripts/bench-promises.sh.)
TEST_F(BatchWindow, ClosingTheMainWindowDuringItsCheckAsksAndStops) {
  const std::string reports = dir_.File("reports");
  WriteBytes(reports + "/" + kExampleName, testing::LargeReport(40000));
  const WindowRun run = Run({{"ROVLAK_DRIVE_RUN", "main"},
                             {"ROVLAK_DRIVE_ANSWERS", reports + "/" + kExampleName},
                             {"ROVLAK_DRIVE_QUIT_WHILE_CHECKING", "1"},
                             {"ROVLAK_DRIVE_QUIT_BY_WM", "1"}},
                            How().Within(300));
  EXPECT_NE(run.Seen().find("message [Проверка отчетности ЗЮК]: Идет проверка отчета. Прервать ее и закрыть программу?"),
            std::string::npos)
      << run.Seen();
  const std::vector<std::string> closed = run.Starting("main window closed after ");
  ASSERT_EQ(closed.size(), 1u) << run.Seen();
  std::cout << "[ figure ] from a close during a check to the main window's end: " << std::stoi(closed[0]) << " ms"
            << std::endl;
  EXPECT_EQ(Names(reports), std::vector<std::string>{kExampleName});
}

// Small things a user meets: a folder typed with a blank at its end or not there, a file opened as a
// results list that is none, a message box's title, and a report the library refuses to read: each
// said once.
TEST_F(BatchWindow, WhatAUserTypesOrPicksAmissIsSaid) {
  fs::create_directories(dest_);
  const std::pair<std::string, std::string> typed[] = {
      {dest_ + " ", "Папка «" + dest_ + " » не найдена: в конце пути в поле «Сортировать в папку:» стоит пробел."},
      {dest_ + "/нет", "Папка «" + dest_ + "/нет» не найдена. Проверьте путь в поле «Сортировать в папку:»."}};
  WindowRun run;
  for (const auto& [folder, said] : typed) {
    run = Run({{"ROVLAK_DRIVE_DEST", folder}});
    EXPECT_NE(run.Seen().find("message [Проверка отчетности ЗЮК]: " + said), std::string::npos) << run.Seen();
    EXPECT_EQ(run.Seen().find("Проверено отчетов"), std::string::npos) << run.Seen();
  }

  WriteBytes(dir_.File("not a list.xml"), Example());
  run = Run({{"ROVLAK_DRIVE_RUN", "Button1"}, {"ROVLAK_DRIVE_ANSWERS", dir_.File("not a list.xml")}});
  EXPECT_NE(run.Seen().find("message [Проверка отчетности ЗЮК]: Не удалось открыть список результатов «" +
                            dir_.File("not a list.xml") + "»: это не список результатов проверки."),
            std::string::npos)
      << run.Seen();
  EXPECT_EQ(run.Seen().find("title cut: "), std::string::npos) << run.Seen();

  // A shared installation whose database is not there: one box, its reason first.
  WriteBytes(app_ + "/Check.ini", "[DB]\r\nPATH=db/missing.gdb\r\n");
  WriteBytes(dir_.File("reports/" + kExampleName), Example());
  run = Run({{"ROVLAK_DRIVE_RUN", "main"}, {"ROVLAK_DRIVE_ANSWERS", dir_.File("reports/" + kExampleName)}},
            How().User().Within(300));
  if (run.exitCode == kCannotPrepare) GTEST_SKIP() << "no user to run the window as";
  const std::vector<std::string> boxes = run.Starting("message [Проверка отчетности ЗЮК]: ");
  ASSERT_EQ(boxes.size(), 1u) << run.Seen();
  EXPECT_TRUE(boxes[0].starts_with("Отчет не прочитан.")) << boxes[0];
  EXPECT_EQ(run.Seen().find("Отчет не прочитан.\n\nНе удалось записать в журнал"), std::string::npos) << run.Seen();
  EXPECT_NE(run.Seen().find("Отчет не прочитан.\n\nСправочная база данных не открыта"), std::string::npos) << run.Seen();
  // The library met the failure twice in the call: the box says it once.
  const std::string reason = "Справочная база данных не открыта: " + app_ + "/db/missing.gdb.";
  const std::string seen = run.Seen();
  EXPECT_EQ(seen.find(reason, seen.find(reason) + 1), std::string::npos) << seen;
}

// A pack of a clean package that is a link to its copy out of the folder: the package has one row,
// whose one finding names the link (not read, and why), never a file the folder lacks.
TEST_F(BatchWindow, APackThatIsALinkIsNamedAsOne) {
  test::Rsv2014Package p(2015);
  p.CalcPeriod("2015", "6").InitialPacks(2, 3);
  p.WriteAll(dest_ + "/A");
  const std::string pack = p.Packs()[1].FileName(), elsewhere = dir_.File("elsewhere");
  fs::create_directories(elsewhere);
  fs::rename(dest_ + "/A/" + pack, elsewhere + "/" + pack);
  fs::create_symlink(elsewhere + "/" + pack, dest_ + "/A/" + pack);
  const WindowRun run = Run({});
  const std::vector<std::string> rows = run.Starting("row: ");
  ASSERT_EQ(rows.size(), 1u) << run.Seen();
  EXPECT_NE(rows[0].find(" | A | 002-001-000001 | 1 | 0 | "), std::string::npos) << rows[0];
  EXPECT_EQ(run.Starting("summary: "), std::vector<std::string>{"Проверено отчетов: 3 (пакетов: 1)."}) << run.Seen();
}

// A program held at one point of a sort (tests/desktop/pause_point.c): the environment that holds
// it, whether it is held (the pid of the process held), and letting it go on.
struct PausePoint {
  std::string flag;
  std::map<std::string, std::string> Env(const std::string& at, const std::string& dest) const {
    return {{"LD_PRELOAD", test::Preloadable(PAUSE_POINT)},
            {"ROVLAK_PAUSE_AT", at},
            {"ROVLAK_PAUSE_FLAG", flag},
            {"ROVLAK_PAUSE_DEST", dest}};
  }
  // The pid of the process held, once it is: 0 when none is within a minute.
  pid_t Held() const {
    for (int i = 0; i < 30000 && !fs::exists(flag + ".paused"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (!fs::exists(flag + ".paused")) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // its pid written
    const std::string pid = ReadFile(flag + ".paused");
    return pid.empty() ? 0 : std::stoi(pid);
  }
  void Go() const { WriteBytes(flag, ""); }
};

// The parent of a process, 0 when it is gone.
pid_t ParentOf(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  return std::stoi(stat.substr(close + 4));
}

// The hidden names at every depth of a folder.
std::vector<std::string> HiddenIn(const std::string& folder) {
  // The window may take a folder away while it is walked here: the walk then starts again.
  std::vector<std::string> hidden;
  for (int tries = 0; tries < 100; ++tries) {
    hidden.clear();
    std::error_code ec;
    if (!fs::exists(folder, ec)) return hidden;
    fs::recursive_directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec))
      if (it->path().filename().string().starts_with(".")) hidden.push_back(it->path().string());
    if (!ec) break;
  }
  return hidden;
}

// Two windows sorting into one destination at once, the first held just before it names its
// package's folder while the second sorts a package of the same payer: each package lies in a
// folder of its own, whole, and the first says where it went.
TEST_F(BatchWindow, TwoSortsIntoOneDestinationAtOnceNeverMixTwoPackages) {
  const std::string first = dir_.File("first"), second = dir_.File("second");
  const std::string one = "ZYK-700-Y-2015-ORG-077-001-000001-DCK-00001-DPT-000000-DCK-00000.XML",
                    two = "ZYK-700-Y-2015-ORG-077-001-000001-DCK-00002-DPT-000000-DCK-00000.XML",
                    three = "ZYK-700-Y-2015-ORG-077-001-000001-DCK-00003-DPT-000000-DCK-00000.XML";
  WriteBytes(first + "/" + one, Renamed(one));
  WriteBytes(first + "/" + two, Renamed(two));
  WriteBytes(second + "/" + three, Renamed(three));
  const PausePoint pause{dir_.File("go")};
  std::map<std::string, std::string> held = pause.Env("before-naming", dest_);
  held["ROVLAK_DRIVE_RUN"] = "btnSort";
  held["ROVLAK_DRIVE_ANSWERS"] = first;
  WindowRun firstRun;
  std::thread window([&] { firstRun = Run(held, How().Tag("first-").Within(300)); });
  const bool isHeld = pause.Held() != 0;
  const WindowRun secondRun =
      isHeld ? Run({{"ROVLAK_DRIVE_RUN", "btnSort"}, {"ROVLAK_DRIVE_ANSWERS", second}}, How().Tag("second-"))
             : WindowRun{};
  pause.Go();
  window.join();
  ASSERT_TRUE(isHeld) << firstRun.Seen();
  const std::string sorted = dest_ + "/ADV_1/077-001-000001";
  std::set<std::vector<std::string>> packages;
  for (const std::string& folder : {sorted, sorted + " (2)"}) {
    ASSERT_TRUE(fs::is_directory(folder)) << folder << "\n" << firstRun.Seen() << secondRun.Seen();
    packages.insert(Names(folder));
  }
  EXPECT_EQ(packages, (std::set<std::vector<std::string>>{Names(first), Names(second)}))
      << firstRun.Seen() << secondRun.Seen();
  EXPECT_FALSE(fs::exists(sorted + " (3)"));
  EXPECT_EQ(HiddenIn(dest_), std::vector<std::string>{});
  EXPECT_NE(secondRun.Seen().find("- " + second + " → ADV_1/077-001-000001 (отчетов: 1)"), std::string::npos)
      << secondRun.Seen();
  EXPECT_NE(firstRun.Seen().find("- " + first + " → ADV_1/077-001-000001 (2) (отчетов: 2)"), std::string::npos)
      << firstRun.Seen();
}

// A program killed (a crash, an out-of-memory kill, a logout) while it sorts a package of two files,
// just before and just after the package is named: no part of the package ever stands under a
// package's name, and the next sort puts it where it names (or finds it there) and removes what the
// killed one left hidden.
TEST_F(BatchWindow, ASortKilledAtAnyMomentLeavesNoPartOfAPackage) {
  const std::string source = dir_.File("src");
  const std::string one = "ZYK-700-Y-2015-ORG-077-001-000001-DCK-00001-DPT-000000-DCK-00000.XML",
                    two = "ZYK-700-Y-2015-ORG-077-001-000001-DCK-00002-DPT-000000-DCK-00000.XML";
  WriteBytes(source + "/" + one, Renamed(one));
  WriteBytes(source + "/" + two, Renamed(two));
  const std::string sorted = dest_ + "/ADV_1/077-001-000001";
  for (const char* at : {"before-naming", "after-naming"}) {
    SCOPED_TRACE(at);
    fs::remove_all(dest_);
    const PausePoint pause{dir_.File(std::string("go-") + at)};
    std::map<std::string, std::string> held = pause.Env(at, dest_);
    held["ROVLAK_DRIVE_RUN"] = "btnSort";
    held["ROVLAK_DRIVE_ANSWERS"] = source;
    WindowRun killedRun;
    std::thread window([&] { killedRun = Run(held, How().Killed().Tag(std::string(at) + "-").Within(300)); });
    const pid_t pid = pause.Held();
    // The program whole: the process held and, where that is its worker, the keeper that started it
    // and the window.
    for (pid_t p = pid; p > 1 && p != ::getpid();) {
      const pid_t parent = ParentOf(p);
      ::kill(p, SIGKILL);
      p = parent;
    }
    pause.Go();
    window.join();
    ASSERT_NE(pid, 0) << killedRun.Seen();
    for (const std::string& folder : {sorted, sorted + " (2)"}) {
      if (!fs::exists(folder)) continue;
      const std::vector<std::string> there = Names(folder);
      EXPECT_TRUE(there.empty() || there == Names(source)) << folder << " holds a part of the package";
    }
    const WindowRun next = Run({{"ROVLAK_DRIVE_RUN", "btnSort"}, {"ROVLAK_DRIVE_ANSWERS", source}});
    EXPECT_EQ(Names(sorted), Names(source)) << next.Seen();
    EXPECT_FALSE(fs::exists(sorted + " (2)")) << next.Seen();
    EXPECT_EQ(HiddenIn(dest_), std::vector<std::string>{});
  }
}

// The process of a FUSE file system mounted at `point`, 0 when there is none.
pid_t FuseDaemonOf(const std::string& point) {
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::string cmdline = ReadFile(e.path().string() + "/cmdline");
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    if (cmdline.starts_with("fusefat ") && cmdline.find(" " + point) != std::string::npos) return std::stoi(name);
  }
  return 0;
}

// A FAT stick mounted through fusefat whose daemon a test stops, so that the stick stops answering;
// it answers again before it goes. Why(): why there is none.
class StoppableStick {
 public:
  StoppableStick(const std::string& image, const std::string& point) {
    if (!test::MakeFatImage(image, 65536)) {
      why_ = "mkfs.fat is not installed";
      return;
    }
    mount_.emplace(std::vector<std::string>{"fusefat", "-o", "rw+", image, point});
    why_ = mount_->Why();
    if (why_.empty()) daemon = FuseDaemonOf(point);
  }
  ~StoppableStick() {
    if (daemon != 0) ::kill(daemon, SIGCONT);
  }
  const std::string& Why() const { return why_; }
  pid_t daemon = 0;

 private:
  std::string why_;
  std::optional<test::FuseMount> mount_;
};

// A FAT stick (through fusefat) that stops answering while the sort writes a report to it: Esc ends
// the sort while the stick still answers nothing (it answers again only once the window has ended),
// and once the stick answers again the next sort removes what the stopped one left hidden and places
// the package.
TEST_F(BatchWindow, AStopEndsASortWithinTwoSecondsWhenTheDiscStopsAnswering) {
  const std::string stick = dir_.File("stick");
  const StoppableStick fat(dir_.File("stick.img"), stick);
  if (!fat.Why().empty()) GTEST_SKIP() << fat.Why();
  const pid_t daemon = fat.daemon;
  ASSERT_NE(daemon, 0);
  const std::string source = dir_.File("src");
  WriteBytes(source + "/" + kExampleName, testing::LargeReport(20000));
  const PausePoint pause{dir_.File("go")};
  std::map<std::string, std::string> held = pause.Env("create", stick);
  held["ROVLAK_DRIVE_RUN"] = "btnSort";
  held["ROVLAK_DRIVE_ANSWERS"] = source;
  held["ROVLAK_DRIVE_DEST"] = stick;
  held["ROVLAK_DRIVE_STOP_ON_FILE"] = pause.flag;
  held["ROVLAK_DRIVE_STOP_DELAY"] = "300";
  How how = How().Within(300);
  how.beforeKill = [&] { ::kill(daemon, SIGCONT); };
  WindowRun run;
  std::thread window([&] { run = Run(held, how); });
  const pid_t writer = pause.Held();
  if (writer != 0) ::kill(daemon, SIGSTOP);
  pause.Go();
  window.join();
  ::kill(daemon, SIGCONT);
  ASSERT_NE(writer, 0) << run.Seen();
  const std::vector<std::string> closed = run.Starting("batch window closed after ");
  ASSERT_EQ(closed.size(), 1u) << run.Seen();
  // The stopped writer ends once the disc answers.
  for (int i = 0; i < 1000 && ::kill(writer, 0) == 0 && ParentOf(writer) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const WindowRun next = Run({{"ROVLAK_DRIVE_RUN", "btnSort"}, {"ROVLAK_DRIVE_ANSWERS", source}, {"ROVLAK_DRIVE_DEST", stick}});
  EXPECT_NE(next.Seen().find("Скопировано отчетов: 1."), std::string::npos) << next.Seen();
  EXPECT_EQ(HiddenIn(stick), std::vector<std::string>{}) << next.Seen();
}

// The check workers of the program in `app` that run.
std::vector<pid_t> CheckWorkersOf(const std::string& app) {
  std::vector<pid_t> workers;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    const std::string cmdline = ReadFile(e.path().string() + "/cmdline");
    if (cmdline.substr(0, cmdline.find('\0')) != app + "/Check") continue;
    const std::string env = '\0' + ReadFile(e.path().string() + "/environ");
    if (env.find(std::string_view("\0ROVLAK_CHECK_WORKER=1\0", 23)) != std::string::npos) workers.push_back(std::stoi(name));
  }
  return workers;
}

// A FAT stick (through fusefat) that stops answering while its reports are checked: a close ends the
// check while the stick still answers nothing (it answers again only once the window has ended) and
// says it was stopped; once the stick answers again the next check lists every report and leaves
// nothing hidden.
TEST_F(BatchWindow, AStopEndsACheckWithinTwoSecondsWhenTheDiscStopsAnswering) {
  const std::string stick = dir_.File("stick");
  const StoppableStick fat(dir_.File("stick.img"), stick);
  if (!fat.Why().empty()) GTEST_SKIP() << fat.Why();
  const pid_t daemon = fat.daemon;
  ASSERT_NE(daemon, 0);
  for (const char* folder : {"A", "B", "C"}) WriteBytes(stick + "/" + folder + "/" + kExampleName, testing::LargeReport(5000));
  const std::string go = dir_.File("go");
  How how = How().Within(300);
  how.beforeKill = [&] { ::kill(daemon, SIGCONT); };
  WindowRun run;
  std::thread window([&] {
    run = Run({{"ROVLAK_DRIVE_DEST", stick}, {"ROVLAK_DRIVE_STOP_ON_FILE", go}, {"ROVLAK_DRIVE_STOP_DELAY", "300"}}, how);
  });
  // Once the check runs (its worker is there) the stick stops answering, and the window is closed.
  bool checking = false;
  for (int i = 0; i < 3000 && !checking; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    checking = !CheckWorkersOf(app_).empty();
  }
  if (checking) ::kill(daemon, SIGSTOP);
  WriteBytes(go, "");
  window.join();
  ::kill(daemon, SIGCONT);
  ASSERT_TRUE(checking) << run.Seen();
  const std::vector<std::string> closed = run.Starting("batch window closed after ");
  ASSERT_EQ(closed.size(), 1u) << run.Seen();
  EXPECT_NE(run.Seen().find("message [Проверка отчетности ЗЮК]: Проверка прервана"), std::string::npos) << run.Seen();
  // The killed workers end once the stick answers.
  for (int i = 0; i < 1000 && !CheckWorkersOf(app_).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const WindowRun next = Run({{"ROVLAK_DRIVE_DEST", stick}});
  EXPECT_EQ(next.Starting("row: ").size(), 3u) << next.Seen();
  EXPECT_TRUE(fs::exists(stick + "/" + kResultsListName)) << next.Seen();
  EXPECT_EQ(HiddenIn(stick), std::vector<std::string>{}) << next.Seen();
}

// A FAT stick (through fusefat) that answers no more when a check or a sort of it is asked for: the
// window stays open to a close, which ends the run while the stick still answers nothing. Meanwhile it
// says which folder it waits for; Esc leaves it open and says that the folder did not answer and
// nothing began.
TEST_F(BatchWindow, AStopEndsARunWithinTwoSecondsWhenTheDiscAnswersNoMoreBeforeItStarts) {
  const std::string stick = dir_.File("stick");
  const StoppableStick fat(dir_.File("stick.img"), stick);
  if (!fat.Why().empty()) GTEST_SKIP() << fat.Why();
  const pid_t daemon = fat.daemon;
  ASSERT_NE(daemon, 0);
  WriteBytes(stick + "/A/" + kExampleName, Example());
  const std::string go = dir_.File("go");
  WriteBytes(go, "");
  const struct {
    const char* button;
    bool esc;
  } cases[] = {{"btnCheck", false}, {"btnSort", false}, {"btnSortCheck", false}, {"btnCheck", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.button) + (c.esc ? " Esc" : ""));
    ::kill(daemon, SIGSTOP);
    // What the kernel keeps of the stick's folder (a second) is gone: the window's first look waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    How how = How().Within(300);
    how.tag = std::string(c.button) + (c.esc ? "-esc-" : "-");
    how.beforeKill = [&] { ::kill(daemon, SIGCONT); };
    std::map<std::string, std::string> drive{{"ROVLAK_DRIVE_RUN", c.button}, {"ROVLAK_DRIVE_DEST", stick},
                                             {"ROVLAK_DRIVE_STOP_ON_FILE", go}, {"ROVLAK_DRIVE_STOP_DELAY", "300"}};
    if (c.esc) drive["ROVLAK_DRIVE_STOP_BY_ESC"] = "1";
    WindowRun run;
    std::thread window([&] { run = Run(drive, how); });
    // The stick answers again once the window has closed (or stays open after Esc): the look it left
    // waiting then ends, and so can the program.
    const std::string said = dir_.File(how.tag + "drive.txt"),
                      stopped = c.esc ? "batch window open after the stop" : "batch window closed after ";
    for (int i = 0; i < 15000 && ReadFile(said).find(stopped) == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const bool beforeTheStickAnswered = ReadFile(said).find(stopped) != std::string::npos;
    ::kill(daemon, SIGCONT);
    window.join();
    EXPECT_TRUE(beforeTheStickAnswered) << run.Seen();
    EXPECT_EQ(run.Starting("caption at the stop: "),
              std::vector<std::string>{"Открывается папка " + stick + ", подождите..."})
        << run.Seen();
    if (c.esc) {
      EXPECT_EQ(run.Starting(stopped).size(), 1u) << run.Seen();
      EXPECT_EQ(run.Starting("message [Проверка отчетности ЗЮК]: "),
                std::vector<std::string>{"Папка «" + stick + "» не ответила: проверка не начата."})
          << run.Seen();
      continue;
    }
    EXPECT_EQ(run.Starting(stopped).size(), 1u) << run.Seen();
  }
}

// Two reports whose names differ in case alone, sorted onto a FAT stick (through fusefat), which
// takes the two names for one: the sort says so once, with what to do, copies neither and leaves
// nothing hidden.
TEST_F(BatchWindow, OnAFatStickNamesThatDifferInCaseAloneAreSaidOnce) {
  const std::string image = dir_.File("stick.img"), stick = dir_.File("stick");
  if (!test::MakeFatImage(image)) GTEST_SKIP() << "mkfs.fat is not installed";
  const test::FuseMount mount({"fusefat", "-o", "rw+", image, stick});
  if (!mount.Why().empty()) GTEST_SKIP() << mount.Why();
  const std::string source = dir_.File("src"), lower = text::LowerCase(kExampleName);
  WriteBytes(source + "/" + kExampleName, Example());
  WriteBytes(source + "/" + lower, Renamed(lower));
  const WindowRun run = Run({{"ROVLAK_DRIVE_RUN", "btnSort"}, {"ROVLAK_DRIVE_ANSWERS", source}, {"ROVLAK_DRIVE_DEST", stick}});
  const std::string seen = run.Seen();
  auto count = [&](const std::string& what) {
    int n = 0;
    for (std::size_t at = seen.find(what); at != std::string::npos; at = seen.find(what, at + 1)) ++n;
    return n;
  };
  // Once wherever the sort's summary shows.
  EXPECT_GT(count("Сортировка завершена."), 0) << seen;
  EXPECT_EQ(count("не различает прописные и строчные буквы в именах файлов"), count("Сортировка завершена.")) << seen;
  EXPECT_EQ(seen.find("это имя уже занято"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Скопировано отчетов: 0."), std::string::npos) << seen;
  EXPECT_EQ(HiddenIn(stick), std::vector<std::string>{});
}

// A report checked on a FAT stick (through fusefat), which refuses the exchange protocol's Cyrillic
// name: the exchange protocol takes its Latin name there, and the row gives what a disc that takes
// the name gives, with the protocol's name; its note says where the exchange protocol went.
TEST_F(BatchWindow, OnAFatStickTheRowGivesTheVerdictOfADisc) {
  const std::string image = dir_.File("stick.img"), stick = dir_.File("stick");
  if (!test::MakeFatImage(image)) GTEST_SKIP() << "mkfs.fat is not installed";
  const test::FuseMount mount({"fusefat", "-o", "rw+", image, stick});
  if (!mount.Why().empty()) GTEST_SKIP() << mount.Why();
  for (const std::string& root : {dest_, stick}) WriteBytes(root + "/ADV/" + kExampleName, Example());
  const auto cells = [](const std::string& row) {
    std::vector<std::string> c;
    std::string rest = row + " | ";
    for (std::size_t at; (at = rest.find(" | ")) != std::string::npos; rest.erase(0, at + 3)) c.push_back(rest.substr(0, at));
    return c;
  };
  const WindowRun onDisc = Run({});
  ASSERT_EQ(onDisc.Starting("row: ").size(), 1u) << onDisc.Seen();
  const std::vector<std::string> expected = cells(onDisc.Starting("row: ")[0]);
  ASSERT_EQ(expected.size(), 7u) << onDisc.Seen();

  const WindowRun run = Run({{"ROVLAK_DRIVE_DEST", stick}});
  const std::vector<std::string> rows = run.Starting("row: ");
  ASSERT_EQ(rows.size(), 1u) << run.Seen();
  const std::vector<std::string> row = cells(rows[0]);
  ASSERT_EQ(row.size(), 7u) << rows[0];
  // Протокол | Форма | Папка | РегНомер | Ошибок | Предупреждений | Примечание
  EXPECT_NE(row[0].find("-PROTOCOL-"), std::string::npos) << rows[0];
  EXPECT_NE(expected[1], "") << onDisc.Seen();
  for (std::size_t i = 1; i < 6; ++i) EXPECT_EQ(row[i], expected[i]) << i << "\n" << rows[0] << "\n" << onDisc.Seen();
  EXPECT_EQ(expected[6], "") << onDisc.Seen();
  EXPECT_NE(run.Seen().find("Проверено отчетов: 1."), std::string::npos) << run.Seen();
  std::vector<std::string> kinds;
  for (const auto& e : fs::directory_iterator(stick + "/ADV")) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("ZYK8-UPP-")) {
      EXPECT_EQ(row[6], "протокол обмена записан в папку отчета под именем латиницей " + name +
                            ": файловая система папки не принимает русские буквы в имени файла")
          << rows[0];
    }
    kinds.push_back(name == kExampleName ? "report" : name.starts_with("ZYK8-UPP-") ? "exchange"
                                                      : name.ends_with(".log.xml")   ? "xml"
                                                      : name.ends_with(".log.html")  ? "html"
                                                                                     : name);
  }
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<std::string>{"exchange", "html", "report", "xml"}));
}


// A month's packages, one report each, the payer's number their own: the report's name and bytes.
struct Month {
  static std::string Number(int i) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "077-001-%06d", i);
    return digits;
  }
  static std::string Name(int i) { return text::ReplaceAll(kExampleName, "077-001-000001", Number(i)); }
  // Written into folder; `corrected` tells a second submission's bytes from the first's.
  static void Write(const std::string& folder, int packages, bool corrected = false) {
    for (int i = 1; i <= packages; ++i)
      WriteBytes(folder + "/" + Name(i), Example("077-001-000001", Number(i)) + (corrected ? "\r\n" : ""));
  }
};

// The folders at every depth that hold nothing.
std::vector<std::string> EmptyFoldersIn(const std::string& folder) {
  std::vector<std::string> empty;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_directory() && fs::is_empty(e.path())) empty.push_back(e.path().string());
  return empty;
}

// A month of 200 packages sorted and checked on a FAT stick (through fusefat, whose folder moves leave
// the files behind), then 20 of them corrected and sorted there: every report lies on the stick with
// its bytes, each package in a folder of its own, and no folder is empty or left hidden.
TEST_F(BatchWindow, OnAFatStickEverySortedReportIsThereWithItsBytes) {
  const std::string image = dir_.File("stick.img"), stick = dir_.File("stick");
  if (!test::MakeFatImage(image, 65536)) GTEST_SKIP() << "mkfs.fat is not installed";
  const test::FuseMount mount({"fusefat", "-o", "rw+", image, stick});
  if (!mount.Why().empty()) GTEST_SKIP() << mount.Why();
  const std::string first = dir_.File("first"), second = dir_.File("second");
  Month::Write(first, 200);
  Month::Write(second, 20, true);
  const WindowRun run = Run({{"ROVLAK_DRIVE_RUN", "btnSortCheck,btnSort"},
                             {"ROVLAK_DRIVE_ANSWERS", first + "\n" + second},
                             {"ROVLAK_DRIVE_DEST", stick}},
                            How().Within(900));
  const std::string seen = run.Seen();
  EXPECT_NE(seen.find("Скопировано отчетов: 200. Те же отчеты уже там (не скопированы повторно): 0. Не отсортировано: 0."),
            std::string::npos)
      << seen.substr(0, 3000);
  EXPECT_NE(seen.find("Скопировано отчетов: 20, из них в папки с номером: 20. Те же отчеты уже там (не скопированы "
                      "повторно): 0. Не отсортировано: 0."),
            std::string::npos)
      << seen.substr(0, 3000);
  EXPECT_EQ(run.Starting("row: ").size(), 200u) << seen.substr(0, 3000);
  int missing = 0;
  for (int i = 1; i <= 200; ++i) {
    const std::string sorted = stick + "/ADV_1/" + Month::Number(i);
    std::vector<std::pair<std::string, std::string>> copies{{sorted, first}};
    if (i <= 20) copies.push_back({sorted + " (2)", second});
    for (const auto& [folder, from] : copies) {
      const std::string copy = folder + "/" + Month::Name(i);
      if (!fs::exists(copy) || ReadFile(copy) != ReadFile(from + "/" + Month::Name(i))) ++missing;
      else EXPECT_EQ(Reports(folder), std::vector<std::string>{Month::Name(i)}) << folder;
    }
  }
  EXPECT_EQ(missing, 0) << seen.substr(0, 3000);
  EXPECT_EQ(EmptyFoldersIn(stick), std::vector<std::string>{});
  EXPECT_EQ(HiddenIn(stick), std::vector<std::string>{});
}

// A colleague who may write a shared destination leaves a sort's mark in a folder of a package's
// name, listing the user's private file outside the destination, a file of the folder and the user's
// own sorted reports: the user's sort, through the window's worker, takes nothing of it away, in
// each way it places a package (a folder moved onto its name; file by file on a FAT stick), whether
// the mark is the colleague's own or bears the user's name; the package goes beside.
TEST_F(BatchWindow, AColleaguesMarkTakesNothingOfTheUsersAway) {
  const std::string image = dir_.File("stick.img"), stick = dir_.File("stick");
  std::optional<test::FuseMount> fat;
  if (test::MakeFatImage(image)) fat.emplace(std::vector<std::string>{"fusefat", "-o", "rw+", image, stick});
  const std::string source = dir_.File("src"), home = dir_.File("private"), victim = home + "/private.txt";
  const std::string mine = "ZYK-700-Y-2015-ORG-077-001-000002-DCK-00001-DPT-000000-DCK-00000.XML";
  WriteBytes(source + "/" + kExampleName, Example());
  struct Case {
    std::string dest;
    bool colleagues;  // the mark is another user's
  };
  std::vector<Case> cases{{dest_, false}};
  if (::geteuid() == 0) cases.push_back({dir_.File("shared"), true});
  if (fat && fat->Why().empty()) cases.push_back({stick, false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dest + (c.colleagues ? " (a colleague's mark)" : " (a mark of the user's name)"));
    WriteBytes(victim, "личное");
    fs::permissions(victim, fs::perms(0600));
    const std::string folder = c.dest + "/ADV_1/077-001-000001", mark = folder + "/.rovlak-sort-00000000";
    WriteBytes(c.dest + "/ADV_1/077-001-000002/" + mine, Renamed(mine));
    WriteBytes(folder + "/" + mine, Renamed(mine));
    WriteBytes(folder + "/notes.txt", "заметки");
    WriteBytes(mark, victim + "\n../../../private/private.txt\nnotes.txt\n" + mine + "\n../077-001-000002/" + mine +
                         "\n" + c.dest + "/ADV_1/077-001-000002/" + mine + "\n");
    if (c.colleagues) {
      ASSERT_EQ(::lchown(mark.c_str(), kNobody, kNobody), 0);
    }
    const WindowRun run = Run({{"ROVLAK_DRIVE_RUN", "btnSort"}, {"ROVLAK_DRIVE_ANSWERS", source}, {"ROVLAK_DRIVE_DEST", c.dest}},
                              How().Tag(std::to_string(&c - cases.data()) + "-"));
    EXPECT_EQ(ReadFile(victim), "личное") << run.Seen();
    EXPECT_EQ(ReadFile(folder + "/notes.txt"), "заметки");
    EXPECT_EQ(ReadFile(folder + "/" + mine), Renamed(mine));
    EXPECT_EQ(ReadFile(c.dest + "/ADV_1/077-001-000002/" + mine), Renamed(mine));
    EXPECT_TRUE(fs::exists(mark));
    EXPECT_EQ(ReadFile(folder + " (2)/" + kExampleName), Example()) << run.Seen();
  }
}

// The folders a sort sent a package to beside the one it names: "R (2)"…
std::vector<std::string> NumberedFoldersIn(const std::string& folder) {
  std::vector<std::string> numbered;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_directory() && e.path().filename().string().ends_with(")")) numbered.push_back(e.path().string());
  return numbered;
}

// A month of packages sorted onto a FAT stick (through fusefat, which refuses a folder or a write on
// a full stick as it refuses a name) that takes only part of them, twice, then again once room is
// made: each sort says once that the stick is full, with how many packages it kept out; no folder is
// left empty or hidden, and no package goes to a numbered folder for a folder a sort left.
TEST_F(BatchWindow, AFullFatStickIsCalledFullOnceAndKeepsNoEmptyFolder) {
  const std::string image = dir_.File("stick.img"), stick = dir_.File("stick");
  if (!test::MakeFatImage(image, 160)) GTEST_SKIP() << "mkfs.fat is not installed";
  const test::FuseMount mount({"fusefat", "-o", "rw+", image, stick});
  if (!mount.Why().empty()) GTEST_SKIP() << mount.Why();
  const std::string month = dir_.File("month");
  Month::Write(month, 60);
  const WindowRun run = Run({{"ROVLAK_DRIVE_RUN", "btnSort,btnSort"}, {"ROVLAK_DRIVE_ANSWERS", month + "\n" + month},
                             {"ROVLAK_DRIVE_DEST", stick}},
                            How().Within(300));
  const std::string seen = run.Seen();
  const std::vector<std::string> summaries = run.Starting("summary: ");
  ASSERT_EQ(summaries.size(), 2u) << seen;
  for (const std::string& summary : summaries) {
    SCOPED_TRACE(summary);
    // First, once, with the count; no report's line blames a name or the rights.
    EXPECT_TRUE(summary.starts_with("Сортировка завершена. На диске (флешке) не осталось места: не отсортировано "
                                    "пакетов: "))
        << seen;
    EXPECT_EQ(Count(summary, "не осталось места"), 1);
    EXPECT_EQ(Count(summary, "отказано в доступе"), 0);
    EXPECT_EQ(Count(summary, "не принимает такое имя"), 0);
  }
  EXPECT_EQ(Count(seen, "text cut: "), 0) << seen;
  EXPECT_EQ(EmptyFoldersIn(stick), std::vector<std::string>{}) << seen;
  EXPECT_EQ(HiddenIn(stick), std::vector<std::string>{});
  EXPECT_EQ(NumberedFoldersIn(stick), std::vector<std::string>{});
  // Room made: what was placed stays, the rest goes where it names.
  int placed = 0;
  for (int i = 1; i <= 60; ++i) placed += fs::exists(stick + "/ADV_1/" + Month::Number(i) + "/" + Month::Name(i));
  ASSERT_GT(placed, 0) << seen;
  ASSERT_LT(placed, 60) << seen;
  std::vector<std::string> others;
  for (int i = 1; i <= 60; ++i)
    if (fs::exists(stick + "/ADV_1/" + Month::Number(i))) others.push_back(Month::Number(i));
  for (std::size_t i = 0; i < others.size() / 2; ++i) fs::remove_all(stick + "/ADV_1/" + others[i]);
  const WindowRun again = Run({{"ROVLAK_DRIVE_RUN", "btnSort"}, {"ROVLAK_DRIVE_ANSWERS", month}, {"ROVLAK_DRIVE_DEST", stick}},
                              How().Tag("again-").Within(300));
  EXPECT_EQ(NumberedFoldersIn(stick), std::vector<std::string>{}) << again.Seen();
  EXPECT_EQ(Count(again.Seen(), "в папке без номера уже лежат другие файлы"), 0) << again.Seen();
  EXPECT_EQ(EmptyFoldersIn(stick), std::vector<std::string>{});
  EXPECT_EQ(HiddenIn(stick), std::vector<std::string>{});
}

// A FAT stick (through fusefat) pulled out while a month is sorted onto it: the sort says once that
// the stick is gone, with how many packages it kept out, and names what it could not take away;
// once the stick is back, a sort of the month places every package where it names, and no folder
// is left empty or hidden.
TEST_F(BatchWindow, AStickPulledOutWhileSortingIsSaidOnceAndTheNextSortFillsWhatWasLeft) {
  const std::string image = dir_.File("stick.img"), stick = dir_.File("stick");
  if (!test::MakeFatImage(image, 8192)) GTEST_SKIP() << "mkfs.fat is not installed";
  const std::string month = dir_.File("month");
  Month::Write(month, 40);
  std::string pulled;  // what the sort said
  {
    const test::FuseMount mount({"fusefat", "-o", "rw+", image, stick});
    if (!mount.Why().empty()) GTEST_SKIP() << mount.Why();
    const pid_t daemon = FuseDaemonOf(stick);
    ASSERT_NE(daemon, 0);
    // Pulled out as the sort writes its tenth package.
    std::atomic<bool> done{false};
    std::thread puller([&] {
      while (!done && !fs::exists(stick + "/ADV_1/" + Month::Number(10))) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ::kill(daemon, SIGKILL);
    });
    const WindowRun run = Run({{"ROVLAK_DRIVE_RUN", "btnSort"}, {"ROVLAK_DRIVE_ANSWERS", month}, {"ROVLAK_DRIVE_DEST", stick}},
                              How().Within(300));
    done = true;
    puller.join();
    const std::vector<std::string> summaries = run.Starting("summary: ");
    ASSERT_EQ(summaries.size(), 1u) << run.Seen();
    EXPECT_TRUE(summaries[0].starts_with("Сортировка завершена. Диск (флешка) отключен или не отвечает: не "
                                         "отсортировано пакетов: "))
        << summaries[0];
    EXPECT_EQ(Count(summaries[0], "отключен или не отвечает"), 1) << summaries[0];
    pulled = run.Seen();
  }
  // Back in the office machine, which mends the stick's file system as it mounts it: an empty folder
  // the sort made and could not fill is one the summary named.
  ASSERT_TRUE(test::RepairFatImage(image));
  const test::FuseMount again({"fusefat", "-o", "rw+", image, stick});
  ASSERT_EQ(again.Why(), "");
  for (const std::string& empty : EmptyFoldersIn(stick)) EXPECT_NE(pulled.find("\n- " + empty), std::string::npos) << empty << "\n" << pulled;
  const WindowRun next = Run({{"ROVLAK_DRIVE_RUN", "btnSort"}, {"ROVLAK_DRIVE_ANSWERS", month}, {"ROVLAK_DRIVE_DEST", stick}},
                             How().Tag("next-").Within(300));
  for (int i = 1; i <= 40; ++i)
    EXPECT_EQ(ReadFile(stick + "/ADV_1/" + Month::Number(i) + "/" + Month::Name(i)), ReadFile(month + "/" + Month::Name(i)))
        << i << "\n" << next.Seen();
  EXPECT_EQ(NumberedFoldersIn(stick), std::vector<std::string>{}) << next.Seen();
  EXPECT_EQ(EmptyFoldersIn(stick), std::vector<std::string>{});
  EXPECT_EQ(HiddenIn(stick), std::vector<std::string>{});
}

// A stop that comes while a package is being placed, after its hidden folder is made: the stop takes
// the folder away, and the window says the sort was stopped, blaming no disc for the package.
TEST_F(BatchWindow, AStopWhilePlacingAPackageBlamesNoDisc) {
  const std::string source = dir_.File("src");
  WriteBytes(source + "/" + kExampleName, Example());
  const PausePoint pause{dir_.File("go")};
  const std::string stop = dir_.File("stop");
  std::map<std::string, std::string> held = pause.Env("create", dest_);
  held["ROVLAK_DRIVE_RUN"] = "btnSort";
  held["ROVLAK_DRIVE_ANSWERS"] = source;
  held["ROVLAK_DRIVE_STOP_ON_FILE"] = stop;
  held["ROVLAK_DRIVE_STOP_BY_ESC"] = "1";
  WindowRun run;
  std::thread window([&] { run = Run(held, How().Within(300)); });
  const bool isHeld = pause.Held() != 0;
  if (isHeld) {
    // Held with its copy made in the hidden folder: the stop comes, and takes the folder away.
    WriteBytes(stop, "");
    for (int i = 0; i < 2500 && !HiddenIn(dest_).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  pause.Go();
  window.join();
  ASSERT_TRUE(isHeld) << run.Seen();
  const std::string seen = run.Seen();
  EXPECT_NE(seen.find("message [Проверка отчетности ЗЮК]: Сортировка прервана."), std::string::npos) << seen;
  for (const char* blame : {"не удалось назвать", "не удалось записать", "нет такого файла"})
    EXPECT_EQ(seen.find(blame), std::string::npos) << seen;
  EXPECT_EQ(HiddenIn(dest_), std::vector<std::string>{});
}

// A colleague who may rename in a folder of the destination (shared, without the sticky bit): for
// each package in the order a sort places them, it waits for the package's folder and exchanges it
// with a link (RENAME_EXCHANGE) again and again until the next package's folder is there, each
// folder left under its own name as it goes on; the last until it is killed. System calls alone in
// the colleague's process.
class FolderSwapper {
 public:
  FolderSwapper(uid_t who, const std::string& folder, const std::vector<std::pair<std::string, std::string>>& pairs)
      : names_(pairs) {
    swaps_ = static_cast<std::atomic<long>*>(
        ::mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    new (swaps_) std::atomic<long>(0);
    pid_ = ::fork();
    if (pid_ != 0) return;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(who, who, who) != 0 || ::setresuid(who, who, who) != 0) ::_exit(77);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (std::size_t i = 0; i < names_.size(); ++i) {
      const char* name = names_[i].first.c_str();
      const char* link = names_[i].second.c_str();
      const char* next = i + 1 < names_.size() ? names_[i + 1].first.c_str() : nullptr;
      struct stat st {};
      for (bool swapped = false;;) {
        if (!swapped && next != nullptr && ::fstatat(dir, next, &st, AT_SYMLINK_NOFOLLOW) == 0) break;
        if (testing::ExchangeNames(dir, name, link)) {
          swapped = !swapped;
          swaps_->fetch_add(1);
        }
      }
    }
    ::_exit(0);
  }
  ~FolderSwapper() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    ::munmap(swaps_, sizeof(std::atomic<long>));
  }
  // Whether it is still swapping (it ends at once when it may not).
  bool Swapping() const {
    int status = 0;
    return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
  }
  long Swaps() const { return swaps_->load(); }

 private:
  std::vector<std::pair<std::string, std::string>> names_;
  std::atomic<long>* swaps_ = nullptr;
  pid_t pid_ = -1;
};

// A colleague who may rename in a shared destination exchanges each package's folder, the moment the
// user's sort names it, with a link to the user's private folder of the originals, over and over:
// the sort, through the window's worker, never removes a file of the user's, and every package it
// says it placed stands whole under its name once the colleague stops.
TEST_F(BatchWindow, AColleaguesSwapNeverMakesTheSortRemoveTheUsersReports) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to sort as one user while another swaps";
  constexpr uid_t kColleague = 65533;
  constexpr int kPackages = 40;
  const std::string originals = dir_.File("private"), form = dest_ + "/ADV_1";
  Month::Write(originals, kPackages);
  fs::create_directories(form);
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int i = 1; i <= kPackages; ++i) {
    pairs.emplace_back(Month::Number(i), ".link-" + std::to_string(i));
    fs::create_directory_symlink(originals, form + "/" + pairs.back().second);
  }
  How how = How().User();
  // The user's own folder, which no colleague may read; the form's folder anyone may rename in.
  ForUser();
  fs::permissions(originals, fs::perms(0700));
  fs::permissions(form, fs::perms(0777));
  WindowRun run;
  long swaps = 0;
  {
    const FolderSwapper swapper(kColleague, form, pairs);
    run = Run({{"ROVLAK_DRIVE_RUN", "btnSort"}, {"ROVLAK_DRIVE_ANSWERS", originals}}, how);
    EXPECT_TRUE(swapper.Swapping()) << "the colleague could not swap";
    swaps = swapper.Swaps();
  }
  // Each name back to its own folder, wherever the colleague stopped.
  for (const auto& [name, link] : pairs)
    if (fs::is_symlink(form + "/" + name)) {
      EXPECT_TRUE(testing::ExchangeNames(AT_FDCWD, (form + "/" + name).c_str(), (form + "/" + link).c_str()));
    }
  EXPECT_GT(swaps, kPackages) << run.Seen();
  int there = 0;
  for (int i = 1; i <= kPackages; ++i) {
    const std::string bytes = Example("077-001-000001", Month::Number(i));
    EXPECT_EQ(ReadFile(originals + "/" + Month::Name(i)), bytes) << i << "\n" << run.Seen();
    there += ReadFile(form + "/" + Month::Number(i) + "/" + Month::Name(i)) == bytes;
  }
  EXPECT_NE(run.Seen().find("Скопировано отчетов: " + std::to_string(there) + "."), std::string::npos) << run.Seen();
  EXPECT_EQ(there, kPackages) << run.Seen();
}

// What a colleague does in the destination stays the colleague's: the user's sorted package folder
// renamed to a name like a sort's hidden folder (".rovlak-sort-DEADBEEF") stays whole through the
// user's next sort there, and a link named as a package's folder, leading to a folder of these very
// reports, is never taken for the package sorted: the package goes beside it, and the link stays.
TEST_F(BatchWindow, AColleaguesRenameOrLinkInTheDestinationIsLeftAlone) {
  const std::string first = dir_.File("first"), month = dir_.File("month"), theirs = dir_.File("theirs");
  const std::string form = dest_ + "/ADV_1", hidden = form + "/.rovlak-sort-DEADBEEF";
  Month::Write(first, 1);
  Month::Write(month, 3);
  Month::Write(theirs, 3);
  fs::remove(theirs + "/" + Month::Name(1));
  fs::remove(theirs + "/" + Month::Name(2));
  const WindowRun before = Run({{"ROVLAK_DRIVE_RUN", "btnSort"}, {"ROVLAK_DRIVE_ANSWERS", first}}, How().Tag("first-"));
  ASSERT_TRUE(fs::exists(form + "/" + Month::Number(1) + "/" + Month::Name(1))) << before.Seen();
  fs::rename(form + "/" + Month::Number(1), hidden);
  fs::create_directory_symlink(theirs, form + "/" + Month::Number(3));
  const WindowRun run = Run({{"ROVLAK_DRIVE_RUN", "btnSort"}, {"ROVLAK_DRIVE_ANSWERS", month}});
  EXPECT_EQ(ReadFile(hidden + "/" + Month::Name(1)), ReadFile(first + "/" + Month::Name(1))) << run.Seen();
  EXPECT_TRUE(fs::is_symlink(form + "/" + Month::Number(3)));
  EXPECT_EQ(Names(theirs), std::vector<std::string>{Month::Name(3)});
  EXPECT_EQ(ReadFile(form + "/" + Month::Number(3) + " (2)/" + Month::Name(3)), ReadFile(month + "/" + Month::Name(3)))
      << run.Seen();
  EXPECT_NE(run.Seen().find("Скопировано отчетов: 3, из них в папки с номером: 1. Те же отчеты уже там (не скопированы "
                            "повторно): 0. Не отсортировано: 0."),
            std::string::npos)
      << run.Seen();
}

// Links in place of package folders of the destination, to the user's own sources and to a
// colleague's folder: the check after the sort follows none of them, writes nothing where they lead,
// lists no report reached through one, counts only the packages placed, and names each link once.
TEST_F(BatchWindow, TheCheckAfterASortFollowsNoLinkOfTheDestination) {
  constexpr int kPackages = 4;
  const std::string originals = dir_.File("originals"), theirs = dir_.File("theirs"), form = dest_ + "/ADV_1";
  Month::Write(originals, kPackages);
  Month::Write(theirs, kPackages, true);
  const std::vector<std::string> mine = Names(originals), others = Names(theirs);
  fs::create_directories(form);
  for (int i = 1; i <= kPackages; ++i)
    fs::create_directory_symlink(i % 2 != 0 ? originals : theirs, form + "/" + Month::Number(i));
  fs::create_directory_symlink(theirs, dest_ + "/ADV_2");
  const WindowRun run = Run({{"ROVLAK_DRIVE_RUN", "btnSortCheck"}, {"ROVLAK_DRIVE_ANSWERS", originals}});
  EXPECT_EQ(Names(originals), mine) << run.Seen();
  EXPECT_EQ(Names(theirs), others) << run.Seen();
  std::vector<ResultRow> rows;
  ASSERT_TRUE(ReadResultsList(dest_ + "/" + kResultsListName, rows)) << run.Seen();
  std::set<std::string> listed, placed;
  for (const ResultRow& row : rows) listed.insert(row.folder);
  for (int i = 1; i <= kPackages; ++i) placed.insert("ADV_1/" + Month::Number(i) + " (2)");
  EXPECT_EQ(listed, placed) << run.Seen();
  const std::string seen = run.Seen();
  auto times = [&seen](const std::string& what) {
    int n = 0;
    for (std::size_t at = seen.find(what); at != std::string::npos; at = seen.find(what, at + 1)) ++n;
    return n;
  };
  // Each said once wherever the summary is shown.
  const int shown = times("Проверено отчетов: " + std::to_string(kPackages) + ".");
  EXPECT_GT(shown, 0) << seen;
  for (const std::string& link : {form + "/" + Month::Number(1), form + "/" + Month::Number(2), dest_ + "/ADV_2"})
    EXPECT_EQ(times("- " + link + ": ссылка: в папке результатов сортировки ссылки не проходятся"), shown) << seen;
}

// Runs `what` as another user, a colleague: whether it could and `what` held.
bool AsColleague(uid_t who, const std::function<bool()>& what) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(who, who, who) != 0 || ::setresuid(who, who, who) != 0) ::_exit(77);
    ::_exit(what() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A sort killed mid-copy (its worker and window SIGKILLed) leaves its hidden folder and the list of
// it. A colleague then renames that folder away and the user's sorted package folder to its name, or
// moves the list into another destination and renames the user's package there to the name it
// lists: the user's next sort there removes nothing of the user's, and sorts its package. The same two
// renames while the sort runs cost the user nothing either, and leave no list behind.
TEST_F(BatchWindow, AKilledSortsListTakesNothingOfTheUsersAfterAColleaguesRenames) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, for a colleague who renames as another user";
  constexpr uid_t kColleague = 65533;
  const std::string first = dir_.File("first"), second = dir_.File("second"), third = dir_.File("third"),
                    other = dir_.File("other");
  fs::permissions(dir_.Path(), fs::perms(0755));
  Month::Write(first, 1);
  WriteBytes(second + "/" + Month::Name(2), Example("077-001-000001", Month::Number(2)));
  WriteBytes(third + "/" + Month::Name(3), Example("077-001-000001", Month::Number(3)));
  const std::string bytes = ReadFile(first + "/" + Month::Name(1));
  enum class After { Renamed, Moved, RenamedWhileRunning };
  for (const After after : {After::Renamed, After::Moved, After::RenamedWhileRunning}) {
    const bool moved = after == After::Moved, killed = after != After::RenamedWhileRunning;
    const std::string tag = std::to_string(static_cast<int>(after)) + "-";
    SCOPED_TRACE(moved ? "the list moved into another destination"
                       : killed ? "the two renames beside the list" : "the two renames while the sort runs");
    fs::remove_all(dest_);
    fs::remove_all(other);
    const std::string form = dest_ + "/ADV_1", otherForm = other + "/ADV_1";
    for (const std::string& d : {dest_, other}) {
      const WindowRun run = Run({{"ROVLAK_DRIVE_RUN", "btnSort"}, {"ROVLAK_DRIVE_ANSWERS", first}, {"ROVLAK_DRIVE_DEST", d}},
                                How().Tag(tag + "first-"));
      ASSERT_EQ(ReadFile(d + "/ADV_1/" + Month::Number(1) + "/" + Month::Name(1)), bytes) << run.Seen();
      fs::permissions(d, fs::perms(0755));
      fs::permissions(d + "/ADV_1", fs::perms(0777));
    }
    const PausePoint pause{dir_.File(tag + "go")};
    std::map<std::string, std::string> held = pause.Env("create", dest_);
    held["ROVLAK_DRIVE_RUN"] = "btnSort";
    held["ROVLAK_DRIVE_ANSWERS"] = second;
    WindowRun heldRun;
    How how = How().Tag(tag + "held-").Within(120);
    if (killed) how.Killed();
    std::thread window([&] { heldRun = Run(held, how); });
    const pid_t pid = pause.Held();
    for (pid_t p = pid; killed && p > 1 && p != ::getpid();) {
      const pid_t parent = ParentOf(p);
      ::kill(p, SIGKILL);
      p = parent;
    }
    std::string staging, list;
    for (const auto& e : fs::directory_iterator(form)) {
      const std::string name = e.path().filename().string();
      if (name.ends_with(".mark")) list = name;
      else if (name.starts_with(".rovlak-sort-") && e.is_directory()) staging = name;
    }
    const std::string victimForm = moved ? otherForm : form;
    const bool renamed = !staging.empty() && !list.empty() && AsColleague(kColleague, [&] {
      if (moved && ::rename((form + "/" + list).c_str(), (otherForm + "/" + list).c_str()) != 0) return false;
      if (!moved && ::rename((form + "/" + staging).c_str(), (form + "/.away").c_str()) != 0) return false;
      return ::rename((victimForm + "/" + Month::Number(1)).c_str(), (victimForm + "/" + staging).c_str()) == 0;
    });
    pause.Go();
    window.join();
    ASSERT_NE(pid, 0) << heldRun.Seen();
    ASSERT_TRUE(renamed) << staging << " " << list << "\n" << heldRun.Seen();
    if (!killed) {
      EXPECT_EQ(ReadFile(form + "/" + staging + "/" + Month::Name(1)), bytes) << heldRun.Seen();
      for (const auto& e : fs::directory_iterator(form))
        EXPECT_FALSE(e.path().filename().string().ends_with(".mark")) << e.path() << "\n" << heldRun.Seen();
      continue;
    }
    const WindowRun next = Run({{"ROVLAK_DRIVE_RUN", "btnSort"}, {"ROVLAK_DRIVE_ANSWERS", third},
                                {"ROVLAK_DRIVE_DEST", moved ? other : dest_}},
                               How().Tag(tag + "next-"));
    EXPECT_EQ(ReadFile(victimForm + "/" + staging + "/" + Month::Name(1)), bytes) << next.Seen();
    EXPECT_EQ(ReadFile(victimForm + "/" + Month::Number(3) + "/" + Month::Name(3)),
              ReadFile(third + "/" + Month::Name(3)))
        << next.Seen();
    EXPECT_NE(next.Seen().find("Скопировано отчетов: 1."), std::string::npos) << next.Seen();
  }
}

// In a shared kind folder that is sticky (1777), the colleague's or the user's, a colleague's empty
// folder under the package's name, one any user may write in (0777) or not (0755), stays the
// colleague's: the package goes to the next name, and the rest of the run still moves each package's
// folder into its place whole (inotify sees each package's folder arrive by a move, not made and
// filled).
TEST_F(BatchWindow, AColleaguesEmptyFolderInAStickyKindFolderIsNeverTheUsers) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to sort as one user beside another";
  constexpr uid_t kColleague = 65533;
  const std::string source = dir_.File("src"), form = dest_ + "/ADV_1";
  Month::Write(source, 3);
  struct Case {
    bool colleaguesKind;  // the kind folder is the colleague's, else the user's
    unsigned mode;        // of the colleague's empty folder
  };
  for (const Case c : {Case{true, 0777u}, Case{true, 0755u}, Case{false, 0755u}}) {
    const unsigned mode = c.mode;
    SCOPED_TRACE(std::string(c.colleaguesKind ? "the colleague's" : "the user's") + " kind folder, " +
                 std::to_string(mode));
    fs::remove_all(dest_);
    fs::create_directories(form + "/" + Month::Number(1));
    ASSERT_EQ(::chown((form + "/" + Month::Number(1)).c_str(), kColleague, kColleague), 0);
    if (c.colleaguesKind) {
      ASSERT_EQ(::chown(form.c_str(), kColleague, kColleague), 0);
    }
    fs::permissions(form + "/" + Month::Number(1), fs::perms(mode));
    ForUser();
    fs::permissions(form, fs::perms(01777));
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(::inotify_add_watch(watch, form.c_str(), IN_CREATE | IN_MOVED_TO), 0);
    const WindowRun run = Run({{"ROVLAK_DRIVE_RUN", "btnSort"}, {"ROVLAK_DRIVE_ANSWERS", source}},
                              How().User().Tag(std::to_string(c.colleaguesKind) + std::to_string(mode) + "-"));
    std::map<std::string, std::uint32_t> arrived;
    alignas(struct inotify_event) char events[1 << 16];
    for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;)
      for (char* at = events; at < events + n;) {
        const auto* e = reinterpret_cast<const struct inotify_event*>(at);
        if (e->len > 0 && (e->mask & IN_ISDIR)) arrived[e->name] |= e->mask & (IN_CREATE | IN_MOVED_TO);
        at += sizeof(struct inotify_event) + e->len;
      }
    ::close(watch);
    EXPECT_TRUE(fs::is_empty(form + "/" + Month::Number(1))) << run.Seen();
    struct stat st {};
    ASSERT_EQ(::stat((form + "/" + Month::Number(1)).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kColleague);
    EXPECT_EQ(ReadFile(form + "/" + Month::Number(1) + " (2)/" + Month::Name(1)), ReadFile(source + "/" + Month::Name(1)))
        << run.Seen();
    for (int i = 2; i <= 3; ++i) {
      EXPECT_EQ(ReadFile(form + "/" + Month::Number(i) + "/" + Month::Name(i)), ReadFile(source + "/" + Month::Name(i)))
          << run.Seen();
      EXPECT_EQ(arrived[Month::Number(i)], static_cast<std::uint32_t>(IN_MOVED_TO)) << Month::Number(i);
    }
    EXPECT_NE(run.Seen().find("Скопировано отчетов: 3, из них в папки с номером: 1."), std::string::npos) << run.Seen();
  }
}

// A FAT stick (through fusefat) unmounted while a month is sorted and checked on it, its daemon still
// running and its mount folder one the user may write: the sort stops placing and says once that the
// disc is gone, with how many packages it kept out; nothing goes into the mount folder (no package, no
// list of a check), and every package it says it placed is on the stick when it is mounted again.
TEST_F(BatchWindow, AStickUnmountedWhileSortingStopsThePlacing) {
  const std::string image = dir_.File("stick.img"), stick = dir_.File("stick");
  if (!test::MakeFatImage(image, 8192)) GTEST_SKIP() << "mkfs.fat is not installed";
  constexpr int kPackages = 40;
  const std::string month = dir_.File("month");
  Month::Write(month, kPackages);
  WindowRun run;
  {
    const test::FuseMount mount({"fusefat", "-o", "rw+", image, stick});
    if (!mount.Why().empty()) GTEST_SKIP() << mount.Why();
    const pid_t daemon = FuseDaemonOf(stick);
    ASSERT_NE(daemon, 0);
    std::atomic<bool> done{false};
    std::thread puller([&] {
      while (!done && !fs::exists(stick + "/ADV_1/" + Month::Number(10))) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (!done) test::RunTool({"fusermount", "-u", "-z", stick});
    });
    run = Run({{"ROVLAK_DRIVE_RUN", "btnSortCheck"}, {"ROVLAK_DRIVE_ANSWERS", month}, {"ROVLAK_DRIVE_DEST", stick}},
              How().Within(300));
    done = true;
    puller.join();
    const std::vector<std::string> summaries = run.Starting("summary: ");
    ASSERT_EQ(summaries.size(), 1u) << run.Seen();
    EXPECT_TRUE(summaries[0].starts_with("Сортировка завершена. Диск (флешка) отключен или не отвечает: не "
                                         "отсортировано пакетов: "))
        << summaries[0];
    EXPECT_EQ(Count(summaries[0], "отключен или не отвечает"), 1) << summaries[0];
    EXPECT_EQ(Names(stick), std::vector<std::string>{}) << run.Seen();
    // The daemon ends once nothing holds the stick any more.
    for (int i = 0; i < 1000 && ::kill(daemon, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const test::FuseMount again({"fusefat", "-o", "rw+", image, stick});
  ASSERT_EQ(again.Why(), "");
  int there = 0;
  for (int i = 1; i <= kPackages; ++i)
    there += fs::exists(stick + "/ADV_1/" + Month::Number(i) + "/" + Month::Name(i)) &&
             ReadFile(stick + "/ADV_1/" + Month::Number(i) + "/" + Month::Name(i)) == ReadFile(month + "/" + Month::Name(i));
  EXPECT_GT(there, 0) << run.Seen();
  EXPECT_LT(there, kPackages) << run.Seen();
  EXPECT_NE(run.Seen().find("Скопировано отчетов: " + std::to_string(there) + "."), std::string::npos) << run.Seen();
}

// A sort and check into a full disk whose list the user does not save elsewhere ("Отмена"): the grid
// keeps the run's rows, the summary above them says that the list was not written and why, and the
// one reason of three reports is said once, with their count.
TEST_F(BatchWindow, AListNotWrittenKeepsTheRowsAndAReasonIsSaidOnce) {
  const std::string source = dir_.File("src"), disk = dir_.File("disk"), seed = dir_.File("seed");
  WriteBytes(source + "/" + kExampleName, Renamed("ZYK-700-Y-2015-ORG-077-001-000002-DCK-00001-DPT-000000-DCK-00000.XML"));
  WriteBytes(seed + "/report.xml", Example());
  fs::create_directories(disk);
  How how;
  how.fullDisk = disk;
  for (const char* folder : {"A", "B", "C"})
    how.seed.push_back({seed + "/report.xml", disk + "/dest/" + folder + "/" + kExampleName});
  const WindowRun run =
      Run({{"ROVLAK_DRIVE_RUN", "btnSortCheck"}, {"ROVLAK_DRIVE_DEST", disk + "/dest"}, {"ROVLAK_DRIVE_ANSWERS", source}},
          how);
  if (run.exitCode == kCannotPrepare) GTEST_SKIP() << "this system lets no test mount a memory disk of its own";
  const std::string seen = run.Seen();
  EXPECT_EQ(run.Starting("row: ").size(), 3u) << seen;
  const std::vector<std::string> summary = run.Starting("summary: ");
  ASSERT_EQ(summary.size(), 1u) << seen;
  const std::string shown = seen.substr(seen.find("summary: "));
  // What the user must act on first.
  EXPECT_TRUE(summary[0].starts_with("Список результатов не записан: на диске не осталось места.")) << seen;
  // One line of the reason, counting all three.
  EXPECT_NE(shown.find("(отчетов: 3)"), std::string::npos) << seen;
  EXPECT_EQ(shown.find("(отчетов: 1)\n"), std::string::npos) << seen;
}

// Two colleagues sort and check into one destination, the second while the first is about to write
// its list: the list written last holds every package folder there is, the other's too.
TEST_F(BatchWindow, TheListWrittenLastHoldsEveryPackageOfTheDestination) {
  const std::string first = dir_.File("first"), second = dir_.File("second");
  Month::Write(first, 3);
  Month::Write(second, 3, true);
  const PausePoint pause{dir_.File("go")};
  std::map<std::string, std::string> held = pause.Env("before-naming", dest_ + "/" + kResultsListName);
  held["ROVLAK_DRIVE_RUN"] = "btnSortCheck";
  held["ROVLAK_DRIVE_ANSWERS"] = first;
  WindowRun firstRun, secondRun;
  std::thread one([&] { firstRun = Run(held, How().Tag("first-").Within(300)); });
  const bool isHeld = pause.Held() != 0;
  std::atomic<bool> secondDone{false};
  std::thread two([&] {
    if (isHeld)
      secondRun = Run({{"ROVLAK_DRIVE_RUN", "btnSortCheck"}, {"ROVLAK_DRIVE_ANSWERS", second}}, How().Tag("second-").Within(300));
    secondDone = true;
  });
  // The first goes on once the second has ended, or waits for the destination the first holds.
  for (int i = 0; i < 6000 && !secondDone && ReadFile("/proc/locks").find("-> FLOCK") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  pause.Go();
  one.join();
  two.join();
  ASSERT_TRUE(isHeld) << firstRun.Seen();
  std::vector<ResultRow> rows;
  ASSERT_TRUE(ReadResultsList(dest_ + "/" + kResultsListName, rows));
  std::set<std::string> listed, there;
  for (const ResultRow& row : rows) listed.insert(row.folder);
  for (const auto& e : fs::recursive_directory_iterator(dest_))
    if (e.is_regular_file() && MatchesReportMask(e.path().filename().string()))
      there.insert(fs::relative(e.path().parent_path(), dest_).string());
  EXPECT_EQ(there.size(), 6u);
  EXPECT_EQ(listed, there) << firstRun.Seen() << secondRun.Seen();
}

// A protocol opened from the grid while the disc that holds it does not answer: the window says what
// it waits for, and answers a close at once, as it does during a run.
TEST_F(BatchWindow, OpeningAProtocolOnADiscThatDoesNotAnswerLeavesTheWindowToAClose) {
  const std::string stick = dir_.File("stick");
  const StoppableStick fat(dir_.File("stick.img"), stick);
  if (!fat.Why().empty()) GTEST_SKIP() << fat.Why();
  const pid_t daemon = fat.daemon;
  ASSERT_NE(daemon, 0);
  const std::string protocol = stick + "/A/PROTOCOL.log";
  WriteBytes(protocol + ".xml", "<Протокол/>");
  WriteBytes(protocol + ".html", "<html/>");
  const std::string list = dir_.File("list.xml");
  WriteBytes(list, text::ToCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?><СписокПротоколов>\r\n<Протокол>\r\n"
                                  "<ФайлHTML>" + protocol + ".html</ФайлHTML>\r\n<ФайлXML>" + protocol + ".xml</ФайлXML>\r\n"
                                  "<РегНомер>077-001-000001</РегНомер>\r\n<Ошибок>0</Ошибок>\r\n<Предупреждений>0"
                                  "</Предупреждений>\r\n<ПроверенныеФайлы>" + kExampleName + "</ПроверенныеФайлы>\r\n"
                                  "<ПутьКИсточнику>" + stick + "/A/</ПутьКИсточнику>\r\n</Протокол>\r\n</СписокПротоколов>\r\n"));
  const std::string open = dir_.File("open"), close = dir_.File("close");
  How how = How().Within(300);
  how.beforeKill = [&] { ::kill(daemon, SIGCONT); };
  WindowRun run;
  std::thread window([&] {
    run = Run({{"ROVLAK_DRIVE_RUN", "Button1"}, {"ROVLAK_DRIVE_ANSWERS", list}, {"ROVLAK_DRIVE_OPEN_ROW", "0"},
               {"ROVLAK_DRIVE_OPEN_ON_FILE", open}, {"ROVLAK_DRIVE_STOP_ON_FILE", close}},
              how);
  });
  const std::string said = dir_.File("drive.txt");
  for (int i = 0; i < 3000 && ReadFile(said).find("row: ") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ::kill(daemon, SIGSTOP);
  // What the kernel keeps of the stick's folder (a second) is gone: the look waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  WriteBytes(open, "");
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  WriteBytes(close, "");
  for (int i = 0; i < 15000 && ReadFile(said).find("batch window closed after ") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const bool beforeTheStickAnswered = ReadFile(said).find("batch window closed after ") != std::string::npos;
  ::kill(daemon, SIGCONT);
  window.join();
  EXPECT_TRUE(beforeTheStickAnswered) << run.Seen();
  const std::vector<std::string> closed = run.Starting("batch window closed after ");
  ASSERT_EQ(closed.size(), 1u) << run.Seen();
  EXPECT_EQ(run.Starting("caption at the stop: "), std::vector<std::string>{"Ждем ответа диска: открывается протокол «" + protocol +
                                                                  ".html». Esc прерывает ожидание."})
      << run.Seen();
}

// A sort and check of 40 one-report packages: besides its check, a report costs the window at most
// two requests to its worker; and the list names each report's folder as it is on the disc.
TEST_F(BatchWindow, AReportCostsAtMostTwoRequestsBesidesItsCheck) {
  const std::string source = dir_.File("src");
  Month::Write(source, 40);
  const WindowRun run = Run({{"ROVLAK_DRIVE_RUN", "btnSortCheck"}, {"ROVLAK_DRIVE_ANSWERS", source},
                             {"ROVLAK_DRIVE_COUNT_REQUESTS", "1"}});
  const std::vector<std::string> counted = run.Starting("requests: ");
  ASSERT_EQ(counted.size(), 1u) << run.Seen();
  int checks = 0, others = 0;
  std::string rest = counted[0] + " ";
  for (std::size_t at; (at = rest.find(' ')) != std::string::npos; rest.erase(0, at + 1)) {
    const std::string count = rest.substr(0, at);
    if (count.size() < 3) continue;
    const int n = std::stoi(count.substr(2));
    (count[0] == 'C' || count[0] == '3' ? checks : others) += n;
  }
  EXPECT_EQ(checks, 40) << counted[0];
  EXPECT_LE(others, 2 * 40 + 6) << counted[0];
  std::vector<ResultRow> rows;
  ASSERT_TRUE(ReadResultsList(dest_ + "/" + kResultsListName, rows));
  ASSERT_EQ(rows.size(), 40u);
  for (const ResultRow& row : rows) EXPECT_TRUE(fs::is_directory(row.source)) << row.source;
}

}  // namespace
}  // namespace rovlak
