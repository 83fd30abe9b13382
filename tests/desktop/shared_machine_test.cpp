// Several users of one machine and the database engine's lock folder: whoever checks first, every
// other user checks as well, one after another, at once and while a host of another user stays
// attached; the window the same. A database the engine would write is never attached without the
// others' locks. Each case runs with a /tmp of its own (tests/support/private_tmp.c), so the
// machine's /tmp/firebird is never touched; it needs root, who alone can make one and switch users.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "check/calendar/Calendar.h"
#include "desktop/core/library.h"
#include "platform/db/db.h"
#include "platform/db/settings.h"
#include "platform/ini/ini.h"
#include "tests/desktop/check_run.h"
#include "tests/desktop/spawn.h"
#include "tests/desktop/ui_support.h"
#include "tests/support/appfolder.h"

namespace rovlak {
namespace {

namespace fs = std::filesystem;
using testing::Ended;
using testing::Example;
using testing::kExample;
using testing::ReadFile;
using testing::Spawn;
using testing::WriteBytes;

constexpr uid_t kNobody = 65534;
const std::string kReportName = fs::path(kExample).filename().string();

std::string Self() { return fs::read_symlink("/proc/self/exe").string(); }

struct Stat {
  explicit Stat(const std::string& path) { found = ::lstat(path.c_str(), &st) == 0; }
  bool found = false;
  struct stat st {};
};

// The machine of a case: an installation by root that users may read (files 0644, programs and
// folders 0755), a home for each user with the example report, a place for a user's host to wait.
struct Machine {
  explicit Machine(std::string root) : dir(std::move(root)) {}
  std::string dir;
  std::string App() const { return dir + "/opt/rovlak"; }
  std::string Home(uid_t who) const { return dir + "/home-" + std::to_string(who); }
  std::string Report(uid_t who) const { return Home(who) + "/" + kReportName; }

  void Install() const {
    fs::permissions(dir, fs::perms(0755));
    fs::create_directories(App());
    test::CopyAppFolder(App());
    for (const auto& e : fs::recursive_directory_iterator(App())) {
      if (e.is_symlink()) continue;
      const bool runs = e.is_directory() || e.path().filename() == "Check" || e.path().extension() == ".so";
      fs::permissions(e.path(), fs::perms(runs ? 0755 : 0644));
    }
    fs::permissions(App(), fs::perms(0755));
    for (const uid_t who : {uid_t(0), kNobody}) {
      fs::create_directories(Home(who));
      fs::permissions(Home(who), fs::perms(0777));
      WriteBytes(Report(who), Example());
    }
  }

  // What a user runs, as that user (root runs it as it is).
  static std::vector<std::string> As(uid_t who, std::vector<std::string> args) {
    if (who != 0) {
      const std::string id = std::to_string(who);
      args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
    }
    return args;
  }
  // A user's session: the C locale, the user's home, no runtime folder of root's.
  std::map<std::string, std::string> Session(uid_t who) const {
    return {{"LC_ALL", "C"}, {"HOME", Home(who)}, {"XDG_RUNTIME_DIR", ""}, {"XDG_CONFIG_HOME", Home(who) + "/.config"}};
  }
  std::string Out(uid_t who, const std::string& what) const { return Home(who) + "/" + what + ".out"; }

  pid_t StartCheck(uid_t who, const std::string& name) const {
    return testing::Start(As(who, {App() + "/Check", Report(who)}), Session(who), Out(who, name));
  }
  Ended Check(uid_t who) const {
    static int n = 0;
    const std::string name = "check" + std::to_string(++n);
    return testing::Finish(StartCheck(who, name), Out(who, name));
  }
  // The window checks the user's report, as the next test does it.
  Ended Window(uid_t who) const {
    auto session = Session(who);
    session.insert({{"QT_QPA_PLATFORM", "offscreen"},
                    {"LD_LIBRARY_PATH", App()},
                    {"ROVLAK_WINDOW_APP", App()},
                    {"ROVLAK_WINDOW_REPORT", Report(who)}});
    return Spawn(As(who, {Self(), "--gtest_filter=SharedMachineWindow.*"}), session, Out(who, "window"));
  }
  // The shipped program's window (its own entry, CheckWindowMain) checks the user's report, as the
  // user would pick it and press the button (window_driver.cpp), and prints its messages.
  Ended ProgramWindow(uid_t who) const {
    auto session = Session(who);
    const char* asan = std::getenv("ASAN_OPTIONS");
    session.insert({{"QT_QPA_PLATFORM", "offscreen"},
                    {"LD_PRELOAD", WINDOW_DRIVER},
                    // the driver comes before the sanitizer's runtime of a sanitized build
                    {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"},
                    {"ROVLAK_DRIVE_REPORT", Report(who)}});
    return Spawn(As(who, {App() + "/Check"}), session, Out(who, "program-window"));
  }
};

// The window of a user: checks the report the environment names and prints what came of it.
TEST(SharedMachineWindow, ChecksTheReport) {
  const char* app = std::getenv("ROVLAK_WINDOW_APP");
  const char* report = std::getenv("ROVLAK_WINDOW_REPORT");
  if (app == nullptr || report == nullptr) GTEST_SKIP() << "run by SharedMachine.*";
  const testing::WindowCheck checked = testing::CheckInWindow(app, ExportedLibrary(app), report);
  for (const std::string& opened : checked.opened) std::printf("checked %s\n", opened.c_str());
  for (const QString& message : checked.messages) std::printf("message: %s\n", message.toStdString().c_str());
}

// The cases, each in a /tmp of its own that the test may change at will.
class SharedMachineChild : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("ROVLAK_MACHINE");
    const char* own = std::getenv("ROVLAK_PRIVATE_TMP");
    if (dir == nullptr || own == nullptr || std::string(own) != "1") GTEST_SKIP() << "run by SharedMachine.*";
    machine = std::make_unique<Machine>(dir);
  }
  // A fresh machine: nobody has checked yet.
  void Restart() {
    for (const auto& e : fs::directory_iterator("/tmp")) {
      if (e.path().filename().string().starts_with("firebird")) fs::remove_all(e.path());
    }
  }
  void ExpectChecks(uid_t who) {
    SCOPED_TRACE("user " + std::to_string(who));
    const Ended run = machine->Check(who);
    EXPECT_TRUE(run.Exited(0)) << run.status << "\n" << run.output;
  }
  void ExpectLockFolders(uid_t sharedOwner, uid_t ownFolderOf) {
    const Stat shared("/tmp/firebird"), own("/tmp/firebird-" + std::to_string(ownFolderOf));
    EXPECT_TRUE(shared.found && S_ISDIR(shared.st.st_mode) && shared.st.st_uid == sharedOwner);
    EXPECT_TRUE(own.found && S_ISDIR(own.st.st_mode) && own.st.st_uid == ownFolderOf);
    EXPECT_EQ(own.st.st_mode & 0777, 0700u);
  }
  std::unique_ptr<Machine> machine;
};

TEST_F(SharedMachineChild, RootFirstThenAUserWhoOwnsNothing) {
  ExpectChecks(0);
  ExpectChecks(kNobody);
  ExpectLockFolders(0, kNobody);
  const Ended window = machine->Window(kNobody);
  EXPECT_NE(window.output.find("checked " + machine->Home(kNobody) + "/"), std::string::npos) << window.output;
  ExpectChecks(0);
}

TEST_F(SharedMachineChild, AUserWhoOwnsNothingFirstThenRoot) {
  ExpectChecks(kNobody);
  ExpectChecks(0);
  ExpectLockFolders(kNobody, 0);
  const Ended window = machine->Window(0);
  EXPECT_NE(window.output.find("checked " + machine->Home(0) + "/"), std::string::npos) << window.output;
  ExpectChecks(kNobody);

  // Root, with a lock folder of its own, imports a calendar: onto a copy nobody else has open,
  // which then takes the database's place; the other user checks with the new one.
  const std::string csv = machine->Home(0) + "/calendar.csv";
  WriteBytes(csv, "03.01.2031;0;0\r\n04.01.2031;1;0\r\n");
  db::PrepareClientEnvironment(machine->App());
  const db::ConnectParams params = db::ReadConnectSettings(ini::IniFile(machine->App() + "/Check.ini"), machine->App());
  db::Database database;
  database.Open(params);
  const ImportOutcome outcome = ImportCalendar(database, params, csv);
  EXPECT_EQ(outcome.imported, 2) << outcome.message;
  EXPECT_TRUE(outcome.replaced);
  EXPECT_FALSE(db::ProcessLockFolder().shared);
  database.Close();
  ExpectChecks(kNobody);
}

TEST_F(SharedMachineChild, BothAtOnce) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Restart();
    std::vector<std::pair<uid_t, pid_t>> running;
    for (int i = 0; i < 3; ++i) {
      for (const uid_t who : {uid_t(0), kNobody}) {
        const std::string name = "at-once-" + std::to_string(round) + "-" + std::to_string(i);
        running.emplace_back(who, machine->StartCheck(who, name));
      }
    }
    int i = 0;
    for (const auto& [who, pid] : running) {
      const std::string name = "at-once-" + std::to_string(round) + "-" + std::to_string(i++ / 2);
      const Ended run = testing::Finish(pid, machine->Out(who, name));
      EXPECT_TRUE(run.Exited(0)) << "user " << who << ": " << run.status << "\n" << run.output;
    }
  }
}

TEST_F(SharedMachineChild, WhileAHostOfAnotherUserStaysAttached) {
  for (const auto& [host, other] : {std::pair{uid_t(0), kNobody}, {kNobody, uid_t(0)}}) {
    SCOPED_TRACE("host of user " + std::to_string(host));
    Restart();
    const std::string release = machine->dir + "/release", out = machine->Out(host, "host");
    fs::remove(release);
    const pid_t pid = testing::Start(Machine::As(host, {HOST_HELPER, machine->App() + "/libRovlak.so",
                                                       machine->Report(host), machine->Home(host) + "/", "hold", release}),
                                     machine->Session(host), out);
    for (int i = 0; i < 6000 && ReadFile(out).find("first=") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(ReadFile(out).find("first=/"), std::string::npos) << ReadFile(out);
    ExpectChecks(other);
    const Ended window = machine->Window(other);
    EXPECT_NE(window.output.find("checked " + machine->Home(other) + "/"), std::string::npos) << window.output;
    WriteBytes(release, "");
    const Ended hosted = testing::Finish(pid, out);
    EXPECT_TRUE(hosted.Exited(0)) << hosted.status << "\n" << hosted.output;
  }
}

// The other user's process keeps its locks to itself, so it refuses a database that is not marked
// read-only before the engine opens it (which would write it), and says why and what to do: on
// standard error, in the window and in the error log of an installation it may write.
TEST_F(SharedMachineChild, AWritableDatabaseIsNotAttachedWithoutTheOthersLocks) {
  ExpectChecks(0);
  const std::string writable = machine->App() + "/db/Rovlak-rw.gdb";
  fs::copy_file(machine->App() + "/db/Rovlak.gdb", writable);
  db::PrepareClientEnvironment(machine->App());
  db::SetReadOnly({writable, "SYSDBA", "masterkey"}, false);
  fs::permissions(writable, fs::perms(0644));
  ini::IniFile(machine->App() + "/Check.ini").WriteString("DB", "PATH", "db/Rovlak-rw.gdb");
  const std::string before = ReadFile(writable);

  const Ended run = machine->Check(kNobody);
  EXPECT_TRUE(run.Exited(2)) << run.status << "\n" << run.output;
  const std::string said = "Файл базы данных " + writable + " открыт для записи, а папка блокировок СУБД /tmp/firebird "
                           "принадлежит другому пользователю";
  EXPECT_NE(run.output.find(said), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("gfix -mode read_only"), std::string::npos) << run.output;
  const Ended window = machine->Window(kNobody);
  EXPECT_NE(window.output.find("message: "), std::string::npos) << window.output;
  EXPECT_NE(window.output.find(said), std::string::npos) << window.output;
  EXPECT_EQ(ReadFile(writable), before);  // not one byte written
  const Ended program = machine->ProgramWindow(kNobody);
  EXPECT_NE(program.output.find("message: "), std::string::npos) << program.output;
  EXPECT_NE(program.output.find(said), std::string::npos) << program.output;
  EXPECT_EQ(ReadFile(writable), before);

  // An installation the user may write: the same in its error log.
  fs::permissions(machine->App(), fs::perms(0777));
  EXPECT_TRUE(machine->Check(kNobody).Exited(2));
  EXPECT_NE(ReadFile(machine->App() + "/CheckErr.log").find(said), std::string::npos);
  EXPECT_EQ(ReadFile(writable), before);
  ExpectChecks(0);  // the owner of the shared lock folder uses the writable database
}

// Runs the child case in a /tmp of its own, as root.
void RunInPrivateTmp(const std::string& name) {
  if (::geteuid() != 0) GTEST_SKIP() << "switching users and making a /tmp of its own need root";
  testing::TempDir dir;
  Machine(dir.str()).Install();
  // The project's trees stay too, for a project that stands under /tmp itself.
  const Ended run = Spawn({PRIVATE_TMP, dir.str(), ROVLAK_SOURCE_DIR, ROVLAK_BINARY_DIR, "--", Self(),
                           "--gtest_filter=SharedMachineChild." + name},
                          {{"ROVLAK_MACHINE", dir.str()}}, dir / "child.out");
  if (run.Exited(77)) GTEST_SKIP() << "no /tmp of its own here: " << run.output;
  EXPECT_TRUE(run.Exited(0)) << run.status << "\n" << run.output;
  EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

TEST(SharedMachine, RootFirstThenAUserWhoOwnsNothing) { RunInPrivateTmp("RootFirstThenAUserWhoOwnsNothing"); }
TEST(SharedMachine, AUserWhoOwnsNothingFirstThenRoot) { RunInPrivateTmp("AUserWhoOwnsNothingFirstThenRoot"); }
TEST(SharedMachine, BothAtOnce) { RunInPrivateTmp("BothAtOnce"); }
TEST(SharedMachine, WhileAHostOfAnotherUserStaysAttached) { RunInPrivateTmp("WhileAHostOfAnotherUserStaysAttached"); }
TEST(SharedMachine, AWritableDatabaseIsNotAttachedWithoutTheOthersLocks) {
  RunInPrivateTmp("AWritableDatabaseIsNotAttachedWithoutTheOthersLocks");
}

}  // namespace
}  // namespace rovlak
