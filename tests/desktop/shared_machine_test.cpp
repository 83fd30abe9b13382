// Several users of one machine and the database engine's lock folder: whoever checks first, every
// other user checks as well, one after another, at once and while a host of another user stays
// attached; the window the same. Every process keeps its engine's locks in a folder of its own that
// goes with it, so nothing another user plants in /tmp reaches a check and no killed check stops the
// next. A database the engine would write is never attached without a lock folder the user chose.
// Each case runs with a /tmp of its own (tests/support/private_tmp.c), so the
// machine's /tmp/firebird is never touched; it needs root, who alone can make one and switch users.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>
#include <tuple>

#include "check/calendar/Calendar.h"
#include "desktop/core/library.h"
#include "platform/db/db.h"
#include "platform/db/settings.h"
#include "platform/ini/ini.h"
#include "tests/desktop/built_library.h"
#include "tests/desktop/check_run.h"
#include "tests/desktop/spawn.h"
#include "tests/desktop/ui_support.h"
#include "tests/support/appfolder.h"
#include "tests/support/helper_of.h"
#include "tests/support/preload.h"
#include "tests/support/refdb.h"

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
// Where the planted library (planted_library.c) says it was loaded: the file the variable names in a
// process of the host's, this one in the database helper's, whose environment the library writes.
const std::string kPlantedMarker = "/tmp/rovlak-planted-ran";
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
    test::CopyAppFolder(App());  // files 0644, programs and folders 0755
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
  // Whether a check left a protocol beside the user's report.
  bool Checked(uid_t who) const {
    for (const auto& e : fs::directory_iterator(Home(who)))
      if (e.path().filename().string().find("-PROTOCOL-") != std::string::npos) return true;
    return false;
  }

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
  // user would pick it and press the button (check_button_driver.cpp), and prints its messages; with
  // `calendar` it opens the calendar of holidays instead.
  Ended ProgramWindow(uid_t who, bool calendar = false) const {
    auto session = Session(who);
    if (calendar) session["ROVLAK_DRIVE_CALENDAR"] = "1";
    const char* asan = std::getenv("ASAN_OPTIONS");
    session.insert({{"QT_QPA_PLATFORM", "offscreen"},
                    {"LD_PRELOAD", rovlak::test::Preloadable(CHECK_BUTTON_DRIVER)},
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
  const testing::WindowCheck checked = testing::CheckInWindow(app, testing::LibraryOf(app), report);
  for (const std::string& opened : checked.opened) std::printf("checked %s\n", opened.c_str());
  for (const QString& message : checked.messages) std::printf("message: %s\n", message.toStdString().c_str());
}

void Chown(const std::string& path, uid_t who) {
  for (const auto& e : fs::recursive_directory_iterator(path)) ASSERT_EQ(::lchown(e.path().c_str(), who, who), 0);
  ASSERT_EQ(::lchown(path.c_str(), who, who), 0);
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
    // An engine of an earlier check may still be taking its own folder away as this one does.
    for (const auto& e : fs::directory_iterator("/tmp")) {
      if (!e.path().filename().string().starts_with("firebird")) continue;
      std::error_code ec;
      for (int tries = 0; tries < 20 && fs::exists(e.path(), ec); ++tries) fs::remove_all(e.path(), ec);
    }
  }
  void ExpectChecks(uid_t who) {
    SCOPED_TRACE("user " + std::to_string(who));
    const Ended run = machine->Check(who);
    EXPECT_TRUE(run.Exited(0)) << run.status << "\n" << run.output;
  }
  // What /tmp holds besides the test's own folders: each process took its lock folder away with it.
  static std::set<std::string> TmpEntries() {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator("/tmp")) {
      const std::string name = e.path().filename().string();
      if (name.starts_with("firebird")) names.insert(name);
    }
    return names;
  }
  // The same once a host that ended has no database engine left: a host's engine ends on its own
  // a moment after its host.
  static std::set<std::string> TmpEntriesAfterHosts(const std::set<std::string>& expected = {}) {
    for (int i = 0; i < 250 && TmpEntries() != expected; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return TmpEntries();
  }
  // A host of root's that checks once and stays attached until `release` exists; its output goes to
  // `out`. Returns once its first check has ended.
  pid_t StartAttachedHost(const std::string& release, const std::string& out,
                          const std::map<std::string, std::string>& session = {}) {
    const pid_t host = testing::Start(
        {HOST_HELPER, machine->App() + "/libRovlak.so", machine->Report(0), machine->Home(0) + "/", "hold", release},
        session.empty() ? machine->Session(0) : session, out);
    for (int i = 0; i < 6000 && ReadFile(out).find("first=") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return host;
  }
  // The installation unpacked by the other user into a folder of his own.
  std::string UsersCopy() const {
    const std::string folder = machine->dir + "/unpacked";
    fs::create_directory(folder);
    fs::copy(machine->App(), folder + "/rovlak", fs::copy_options::recursive);
    Chown(folder, kNobody);
    return folder + "/rovlak";
  }
  std::unique_ptr<Machine> machine;
};

TEST_F(SharedMachineChild, RootFirstThenAUserWhoOwnsNothing) {
  ExpectChecks(0);
  ExpectChecks(kNobody);
  EXPECT_TRUE(TmpEntries().empty()) << ::testing::PrintToString(TmpEntries());
  const Ended window = machine->Window(kNobody);
  EXPECT_NE(window.output.find("checked " + machine->Home(kNobody) + "/"), std::string::npos) << window.output;
  ExpectChecks(0);
}

TEST_F(SharedMachineChild, AUserWhoOwnsNothingFirstThenRoot) {
  ExpectChecks(kNobody);
  ExpectChecks(0);
  EXPECT_TRUE(TmpEntries().empty()) << ::testing::PrintToString(TmpEntries());
  const Ended window = machine->Window(0);
  EXPECT_NE(window.output.find("checked " + machine->Home(0) + "/"), std::string::npos) << window.output;
  ExpectChecks(kNobody);

  // Root, with a lock folder of its own, imports a calendar: onto a copy nobody else has open,
  // which then takes the database's place; the other user checks with the new one.
  const std::string csv = machine->Home(0) + "/calendar.csv";
  WriteBytes(csv, "03.01.2031;0;0\r\n04.01.2031;1;0\r\n");
  const db::ConnectParams params = db::ReadConnectSettings(ini::IniFile(machine->App() + "/Check.ini"), machine->App());
  db::Database database;
  database.Open(params);
  const ImportOutcome outcome = ImportCalendar(database, params, csv, db::JudgedDatabase{});
  EXPECT_EQ(outcome.imported, 2) << outcome.message;
  EXPECT_TRUE(outcome.replaced);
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

// A process keeps its locks to itself, so it refuses a database that is not marked read-only before
// the engine opens it (which would write it), and says why and what to do: on standard error, in the
// window and in the error log of an installation it may write. A program started with its parent's
// own folder in FIREBIRD_LOCK takes one of its own; a folder the user names is shared. The database
// is the checking user's own (a file of db/ that another user owns would be refused before), so
// nothing but that refusal keeps its engine from writing it.
TEST_F(SharedMachineChild, AWritableDatabaseIsNotAttachedWithoutALockFolderTheUserChose) {
  // A host of root's stays attached: its folder stands for a parent's that a program it starts inherits.
  const std::string release = machine->dir + "/release", hostOut = machine->Out(0, "host");
  const pid_t host = StartAttachedHost(release, hostOut);
  const std::set<std::string> hosts = TmpEntries();
  ASSERT_EQ(hosts.size(), 1u) << ::testing::PrintToString(hosts) << ReadFile(hostOut);
  const std::string hostsFolder = "/tmp/" + *hosts.begin();
  // The engine's own folder is root's, as on a machine where root checked first: no user shares it.
  fs::create_directory("/tmp/firebird");
  ::chmod("/tmp/firebird", 0700);

  const std::string chosen = "/tmp/chosen-locks";
  fs::create_directory(chosen);
  ::setenv("FIREBIRD_LOCK", chosen.c_str(), 1);  // this process, the owner who makes the database writable
  const std::string writable = machine->App() + "/db/Rovlak-rw.gdb";
  fs::copy_file(machine->App() + "/db/Rovlak.gdb", writable);
  test::MarkReadOnly(writable, false);
  fs::permissions(writable, fs::perms(0644));
  ASSERT_EQ(::chown(writable.c_str(), kNobody, kNobody), 0);
  ini::IniFile(machine->App() + "/Check.ini").WriteString("DB", "PATH", "db/Rovlak-rw.gdb");
  const std::string before = ReadFile(writable);
  auto ownedBy = [&](uid_t who) { ASSERT_EQ(::chown(writable.c_str(), who, who), 0); };
  auto unchanged = [&] { return ReadFile(writable) == before; };  // not one byte written

  const std::string said = "Файл базы данных " + writable + " открыт для записи. Эта программа работает со своей "
                           "папкой блокировок /tmp/firebird-";
  // The shipped program's window, its first check on this machine: the same refusal, and no check.
  ownedBy(kNobody);
  const Ended program = machine->ProgramWindow(kNobody);
  EXPECT_NE(program.output.find("message: "), std::string::npos) << program.output;
  EXPECT_NE(program.output.find(said), std::string::npos) << program.output;
  EXPECT_FALSE(machine->Checked(kNobody)) << "the window checked the report";
  EXPECT_TRUE(unchanged()) << "the window's engine wrote the database";

  for (const uid_t who : {uid_t(0), kNobody}) {
    ownedBy(who);
    const Ended run = machine->Check(who);
    EXPECT_TRUE(run.Exited(2)) << run.status << "\n" << run.output;
    EXPECT_NE(run.output.find(said + std::to_string(who) + "-"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("gfix -mode read_only"), std::string::npos) << run.output;
  }
  const Ended window = machine->Window(kNobody);
  EXPECT_NE(window.output.find("message: "), std::string::npos) << window.output;
  EXPECT_NE(window.output.find(said), std::string::npos) << window.output;

  // A program started with its parent's own folder in FIREBIRD_LOCK takes one of its own.
  ownedBy(0);
  auto inherited = machine->Session(0);
  inherited["FIREBIRD_LOCK"] = hostsFolder;
  const Ended child = Spawn({machine->App() + "/Check", machine->Report(0)}, inherited, machine->Out(0, "child"));
  EXPECT_TRUE(child.Exited(2)) << child.status << "\n" << child.output;
  EXPECT_NE(child.output.find(said + "0-"), std::string::npos) << child.output;
  EXPECT_EQ(child.output.find(hostsFolder + " "), std::string::npos) << child.output;
  ::kill(host, SIGKILL);
  testing::Finish(host, hostOut);
  EXPECT_TRUE(unchanged());

  // An installation the user may write (as a member of the group that may): the same in its error log.
  ASSERT_EQ(::chown(machine->App().c_str(), 0, kNobody), 0);
  fs::permissions(machine->App(), fs::perms(0775));
  ownedBy(kNobody);
  EXPECT_TRUE(machine->Check(kNobody).Exited(2));
  EXPECT_NE(ReadFile(machine->App() + "/CheckErr.log").find(said), std::string::npos);
  EXPECT_TRUE(unchanged());
  fs::permissions(machine->App(), fs::perms(0755));
  ASSERT_EQ(::chown(machine->App().c_str(), 0, 0), 0);

  // A folder the user names is shared: the database opens.
  ownedBy(0);
  auto named = machine->Session(0);
  named["FIREBIRD_LOCK"] = chosen;
  const Ended shared = Spawn({machine->App() + "/Check", machine->Report(0)}, named, machine->Out(0, "named"));
  EXPECT_TRUE(shared.Exited(0)) << shared.status << "\n" << shared.output;
}

// A member of a group that may write /tmp/firebird (the engine's default folder) plants links named
// as the engine's lock files, leading to the installation's database, the moment a process lists the
// folder, or before: no check goes near them.
TEST_F(SharedMachineChild, LinksPlantedInTheEnginesFolderReachNothing) {
  // The names the engine gives its files, learnt from a check with a folder named for it.
  auto learn = machine->Session(0);
  learn["FIREBIRD_LOCK"] = "/tmp/learn";
  fs::create_directory("/tmp/learn");
  ASSERT_TRUE(Spawn({machine->App() + "/Check", machine->Report(0)}, learn, machine->Out(0, "learn")).Exited(0));
  std::set<std::string> names = {"fb12_trace", "fb_trace", "fb12_monitor", "fb_lock", "fb_event", "fb_snap"};
  for (const auto& e : fs::directory_iterator("/tmp/learn")) names.insert(e.path().filename().string());
  fs::remove_all("/tmp/learn");
  // The group recipe of older installations: the planting user's folder, shared with root's group.
  fs::create_directory("/tmp/firebird");
  ASSERT_EQ(::chown("/tmp/firebird", kNobody, 0), 0);
  ASSERT_EQ(::chmod("/tmp/firebird", 02770), 0);
  const std::string database = machine->App() + "/db/Rovlak.gdb";
  auto plant = [&] {
    for (const std::string& name : names) {
      std::error_code ec;
      fs::create_symlink(database, "/tmp/firebird/" + name, ec);
    }
  };
  const std::string before = ReadFile(database);
  auto expectChecked = [&](uid_t who) {
    SCOPED_TRACE("user " + std::to_string(who));
    const Ended run = machine->Check(who);
    EXPECT_TRUE(run.Exited(0)) << run.status << "\n" << run.output;
    EXPECT_TRUE(machine->Checked(who));
    EXPECT_EQ(ReadFile(database), before);
  };

  {
    std::atomic<bool> stop{false};
    std::thread watcher([&] {
      const int in = ::inotify_init1(IN_CLOEXEC);
      ::inotify_add_watch(in, "/tmp/firebird", IN_OPEN);
      pollfd ready{in, POLLIN, 0};
      while (!stop) {
        if (::poll(&ready, 1, 50) > 0) {
          plant();
          break;
        }
      }
      ::close(in);
    });
    expectChecked(0);
    stop = true;
    watcher.join();
  }
  plant();
  expectChecked(0);
  expectChecked(kNobody);
  std::set<std::string> after;
  for (const auto& e : fs::directory_iterator("/tmp/firebird")) after.insert(e.path().filename().string());
  EXPECT_EQ(after, names);
  EXPECT_EQ(TmpEntries(), std::set<std::string>{"firebird"});
}

// Names that another user holds in /tmp leave no folder behind, check after check.
TEST_F(SharedMachineChild, NamesHeldByAnotherUserLeaveNoFolderBehind) {
  for (const auto& [who, squatter] : {std::pair{uid_t(0), kNobody}, {kNobody, uid_t(0)}}) {
    SCOPED_TRACE("user " + std::to_string(who));
    Restart();
    for (const std::string& name : {std::string("/tmp/firebird"), "/tmp/firebird-" + std::to_string(who)}) {
      fs::create_directory(name);
      ASSERT_EQ(::chown(name.c_str(), squatter, squatter), 0);
      ASSERT_EQ(::chmod(name.c_str(), 0700), 0);
    }
    const std::set<std::string> squatted = TmpEntries();
    for (int i = 0; i < 5; ++i) ExpectChecks(who);
    EXPECT_EQ(TmpEntries(), squatted);
  }
}

// Checks killed at any moment, beside a host that stays attached and shares their lock folder: the
// engine of a killed check finishes what it was doing and ends, so each later check ends within
// seconds and nothing is left of the killed ones.
TEST_F(SharedMachineChild, KilledChecksBesideAnAttachedHostStopNoOther) {
  const std::string folder = "/tmp/shared-locks", release = machine->dir + "/release", hostOut = machine->Out(0, "host");
  fs::create_directory(folder);
  auto session = machine->Session(0);
  session["FIREBIRD_LOCK"] = folder;
  const pid_t host = testing::Start(
      {HOST_HELPER, machine->App() + "/libRovlak.so", machine->Report(0), machine->Home(0) + "/", "hold", release},
      session, hostOut);
  for (int i = 0; i < 6000 && ReadFile(hostOut).find("first=") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_NE(ReadFile(hostOut).find("first=/"), std::string::npos) << ReadFile(hostOut);
  std::set<std::string> tables;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().starts_with("fb_lock_")) tables.insert(e.path().filename().string());
  ASSERT_EQ(tables.size(), 1u) << "the host's engine keeps its locks in the shared folder";

  std::srand(static_cast<unsigned>(::getpid()));
  // ROVLAK_KILLS=150 for a longer run by hand.
  const int kills = std::getenv("ROVLAK_KILLS") != nullptr ? std::atoi(std::getenv("ROVLAK_KILLS")) : 16;
  for (int i = 0; i < kills; ++i) {
    const pid_t pid = testing::Start({machine->App() + "/Check", machine->Report(0)}, session, machine->Out(0, "killed"));
    std::this_thread::sleep_for(std::chrono::milliseconds(std::rand() % 1500));
    ::kill(pid, SIGKILL);
    testing::Finish(pid, machine->Out(0, "killed"));
  }
  // A later check that a killed one's engine held up would fail at the end of its wait for the
  // database (or never end: a guard of minutes); its exit code tells, not the machine's clock.
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = testing::Start({machine->App() + "/Check", machine->Report(0)}, session, machine->Out(0, "after"));
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() - start < std::chrono::minutes(5))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (std::chrono::steady_clock::now() - start >= std::chrono::minutes(5)) {
      ADD_FAILURE() << "a check after the killed ones did not end";
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << ReadFile(machine->Out(0, "after"));
  }
  WriteBytes(release, "");
  const Ended hosted = testing::Finish(host, hostOut);
  EXPECT_TRUE(hosted.Exited(0)) << hosted.status << "\n" << hosted.output;
  EXPECT_TRUE(TmpEntriesAfterHosts().empty()) << ::testing::PrintToString(TmpEntries());
}

// A program Start started, or SIGKILL at the deadline: a wait it could not leave shows as killed.
Ended FinishBy(pid_t pid, const std::string& out, std::chrono::steady_clock::time_point deadline) {
  Ended run;
  while (::waitpid(pid, &run.status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &run.status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  run.output = ReadFile(out);
  return run;
}

// A neighbour that is merely stopped (Ctrl+Z, a debugger) while it holds the engine's lock table in a
// folder the processes share: a check through that folder fails after 30 seconds with what happened,
// and its process goes on. The program says so and ends with exit code 2; a host's call fails and the
// host keeps its journal and its exit handler; nothing advises removing files a live process uses.
// Once the neighbour goes on, a check goes through again.
TEST_F(SharedMachineChild, AStoppedNeighbourHoldingTheLockTableFailsTheCallsNotTheirProcesses) {
  const std::string folder = "/tmp/shared-locks", release = machine->dir + "/release";
  fs::create_directory(folder);
  auto session = machine->Session(0);
  session["FIREBIRD_LOCK"] = folder;
  const std::string journal = machine->dir + "/journal";
  const pid_t host = testing::Start({HOST_HELPER, machine->App() + "/libRovlak.so", machine->Report(0),
                                     machine->Home(0) + "/", "journal", journal},
                                    session, machine->Out(0, "host"));
  for (int i = 0; i < 6000 && ReadFile(machine->Out(0, "host")).find("first=") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_NE(ReadFile(machine->Out(0, "host")).find("first=/"), std::string::npos) << ReadFile(machine->Out(0, "host"));

  // The table's file begins with a header of three shorts and a timestamp, then the process-shared
  // mutex that guards the table. The neighbour takes it and stops.
  std::string table;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().starts_with("fb_lock_")) table = e.path().string();
  ASSERT_FALSE(table.empty());
  const pid_t neighbour = ::fork();
  if (neighbour == 0) {
    const int fd = ::open(table.c_str(), O_RDWR);
    void* header = fd < 0 ? MAP_FAILED : ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (header == MAP_FAILED) ::_exit(1);
    auto* mutex = reinterpret_cast<pthread_mutex_t*>(static_cast<char*>(header) + 16);
    if (::pthread_mutex_lock(mutex) != 0) ::_exit(1);
    ::raise(SIGSTOP);
    ::pthread_mutex_unlock(mutex);
    ::_exit(0);
  }
  int stopped = 0;
  ASSERT_EQ(::waitpid(neighbour, &stopped, WUNTRACED), neighbour);
  ASSERT_TRUE(WIFSTOPPED(stopped)) << stopped;

  const auto start = std::chrono::steady_clock::now();
  const pid_t check = testing::Start({machine->App() + "/Check", machine->Report(0)}, session, machine->Out(0, "check"));
  WriteBytes(release, "");  // the host's second check
  WriteBytes(journal, "");
  const Ended program = FinishBy(check, machine->Out(0, "check"), start + std::chrono::minutes(5));
  const Ended hosted = FinishBy(host, machine->Out(0, "host"), start + std::chrono::minutes(5));
  EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25));  // each waited indeed
  const std::string said = "СУБД не ответила за 30 секунд: ее папку блокировок " + folder +
                           " (переменная FIREBIRD_LOCK) держит другой процесс";
  EXPECT_TRUE(program.Exited(2)) << program.status << "\n" << program.output;
  EXPECT_NE(program.output.find(said), std::string::npos) << program.output;
  EXPECT_EQ(std::count(program.output.begin(), program.output.end(), '\n'), 1) << program.output;
  // The host's call failed as a call: the host ended on its own, through exit.
  EXPECT_TRUE(hosted.Exited(1)) << hosted.status << "\n" << hosted.output;
  EXPECT_NE(hosted.output.find("second=\n"), std::string::npos) << hosted.output;
  EXPECT_NE(hosted.output.find(said), std::string::npos) << hosted.output;
  const std::string kept = ReadFile(journal + ".journal");
  EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 101) << kept;
  EXPECT_TRUE(kept.ends_with("journal line 100\natexit\n")) << kept;
  for (const std::string& text : {program.output, hosted.output})
    EXPECT_EQ(text.find("удалите"), std::string::npos) << text;

  ::kill(neighbour, SIGCONT);
  int ended = 0;
  ASSERT_EQ(::waitpid(neighbour, &ended, 0), neighbour);
  EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0) << ended;
  const Ended after = Spawn({machine->App() + "/Check", machine->Report(0)}, session, machine->Out(0, "after"));
  EXPECT_TRUE(after.Exited(0)) << after.status << "\n" << after.output;
}

// Two instances of a host with a writable database of its own, which they update at once: the
// library leaves the engine they run for it as they set it up (its lock folder, its configuration),
// so the second update meets the first and no update is lost, whether the host checked a report
// before it attached its database or after.
TEST_F(SharedMachineChild, HostsWithAWritableDatabaseOfTheirOwnLoseNoUpdate) {
  std::map<std::string, std::string> env = machine->Session(0);
  env["FIREBIRD"] = machine->App();  // a configuration in which several processes may attach
  for (const std::string order : {"check-first", "db-first"}) {
    SCOPED_TRACE(order);
    const std::string database = machine->dir + "/accounts-" + order + ".fdb", script = machine->dir + "/make.sql";
    WriteBytes(script, "create database '" + database + "' user 'SYSDBA';\n"
                       "create table ACCOUNT (ID integer, AMOUNT integer);\ncommit;\n"
                       "insert into ACCOUNT values (1, 0);\ncommit;\n");
    const Ended made = Spawn({ROVLAK_ISQL, "-q", "-i", script}, env, machine->Out(0, "isql"));
    ASSERT_TRUE(made.Exited(0)) << made.output;
    std::vector<std::pair<std::string, pid_t>> hosts;
    for (int i = 0; i < 2; ++i) {
      const std::string mark = machine->dir + "/mark-" + order + std::to_string(i);
      std::vector<std::string> args = {ACCOUNTING_HOST, machine->App() + "/libRovlak.so", machine->Report(0),
                                       machine->Home(0) + "/", database, mark};
      if (order == "db-first") args.push_back(order);
      hosts.emplace_back(mark, testing::Start(args, env, machine->Out(0, "accounts" + std::to_string(i))));
    }
    for (const auto& [mark, pid] : hosts)
      for (int i = 0; i < 3000 && !fs::exists(mark + ".ready"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    int kept = 0;
    for (const auto& [mark, pid] : hosts) WriteBytes(mark + ".go", "");
    for (std::size_t i = 0; i < hosts.size(); ++i) {
      const Ended run = FinishBy(hosts[i].second, machine->Out(0, "accounts" + std::to_string(i)),
                                 std::chrono::steady_clock::now() + std::chrono::minutes(5));
      EXPECT_TRUE(run.Exited(0)) << run.status << "\n" << run.output;
      EXPECT_NE(run.output.find("checked=/"), std::string::npos) << run.output;
      if (run.output.find("updated\n") != std::string::npos && run.output.find("committed\n") != std::string::npos)
        ++kept;
      else
        EXPECT_NE(run.output.find("update conflicts with concurrent update"), std::string::npos) << run.output;
    }
    const Ended read = Spawn({ACCOUNTING_HOST, "read", database}, env, machine->Out(0, "read"));
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(read.output, "amount=" + std::to_string(1000 * kept) + "\n");
  }
}

// A full /tmp and no runtime folder (cron, su, a service): the engine takes its lock folder where
// there is room (/var/tmp), and where no folder has room the check is refused in words; never a
// signal. The same for a host.
TEST_F(SharedMachineChild, AFullTmpGivesAnotherFolderOrARefusal) {
  const char* varSize = std::getenv("ROVLAK_VAR_TMP_SIZE");
  const bool noRoomAnywhere = varSize != nullptr && *varSize != '\0';
  // The other folders the engine's may go in are full as well (a mount of this namespace's).
  if (noRoomAnywhere) {
    for (const char* folder : {"/dev/shm", "/run"})
      ASSERT_EQ(::mount("tmpfs", folder, "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777,size=64k"), 0) << folder;
  }
  const std::string out = machine->Home(0) + "/";
  for (const bool host : {false, true}) {
    SCOPED_TRACE(host ? "host" : "program");
    const Ended run = host ? Spawn({HOST_HELPER, machine->App() + "/libRovlak.so", machine->Report(0), out},
                                   machine->Session(0), machine->Out(0, "host"))
                           : machine->Check(0);
    EXPECT_TRUE(WIFEXITED(run.status)) << run.status << "\n" << run.output;
    if (noRoomAnywhere) {
      EXPECT_TRUE(run.Exited(host ? 1 : 2)) << run.status << "\n" << run.output;
      EXPECT_NE(run.output.find("СУБД негде создать свою папку: /tmp — свободно "), std::string::npos) << run.output;
      EXPECT_NE(run.output.find("/run — свободно "), std::string::npos) << run.output;
      EXPECT_NE(run.output.find(" КБ, а для файлов блокировок СУБД нужно не меньше 8 МБ. Укажите в переменной "
                                "XDG_RUNTIME_DIR свою папку"),
                std::string::npos)
          << run.output;
    } else {
      EXPECT_TRUE(run.Exited(0)) << run.status << "\n" << run.output;
    }
  }
  // The host's engine ends a moment after the host, and takes its folder with it.
  std::set<std::string> left;
  for (int i = 0; i < 250 && (i == 0 || !left.empty()); ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    left.clear();
    for (const auto& e : fs::directory_iterator("/var/tmp"))
      if (e.path().filename().string().starts_with("firebird-")) left.insert(e.path().filename().string());
  }
  EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
}

// The engines' folders wherever they may go: /tmp, /var/tmp, /dev/shm and /run.
std::set<std::string> EngineFolders() {
  std::set<std::string> names;
  for (const char* folder : {"/tmp", "/var/tmp", "/dev/shm", "/run"}) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
      if (e.path().filename().string().starts_with("firebird-")) names.insert(e.path().string());
  }
  return names;
}

// The same once the engines of the checks that ended have ended too, a moment after them.
std::set<std::string> EngineFoldersLeft() {
  for (int i = 0; i < 250 && !EngineFolders().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return EngineFolders();
}

// A hardened server mounts /tmp and /var/tmp noexec, and root's services and cron jobs have no runtime
// folder. The engine's folder holds the character sets' module, which the engine takes only from
// there, so it goes where code may be loaded (/dev/shm, else root's /run), for root and for a user,
// with or without XDG_RUNTIME_DIR (a runtime folder on a noexec disk is passed over as /tmp is). Where
// /dev/shm is noexec too (as containers mount it), a user with no runtime folder is refused in one
// line that says what to set, and checks once it is set. Nothing is left behind.
TEST_F(SharedMachineChild, NoexecTemporaryFoldersStillCheck) {
  auto runtime = [this](uid_t who, const std::string& in) {
    const std::string folder = in + "/run-" + std::to_string(who);
    fs::create_directory(folder);
    EXPECT_EQ(::chown(folder.c_str(), who, who), 0);
    EXPECT_EQ(::chmod(folder.c_str(), 0700), 0);
    return folder;
  };
  auto check = [this](uid_t who, const std::string& xdg) {
    auto session = machine->Session(who);
    session["XDG_RUNTIME_DIR"] = xdg;
    return Spawn(Machine::As(who, {machine->App() + "/Check", machine->Report(who)}), session, machine->Out(who, "noexec"));
  };
  for (const uid_t who : {uid_t(0), kNobody})
    for (const std::string& xdg : {std::string(), runtime(who, "/tmp"), runtime(who, machine->dir)}) {
      SCOPED_TRACE("user " + std::to_string(who) + ", XDG_RUNTIME_DIR=" + xdg);
      const Ended run = check(who, xdg);
      EXPECT_TRUE(run.Exited(0)) << run.status << "\n" << run.output;
    }
  EXPECT_TRUE(EngineFoldersLeft().empty()) << ::testing::PrintToString(EngineFolders());

  ASSERT_EQ(::mount("tmpfs", "/dev/shm", "tmpfs", MS_NOEXEC | MS_NOSUID | MS_NODEV, "mode=1777"), 0);
  ASSERT_EQ(::mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755"), 0);
  const Ended root = check(0, "");
  EXPECT_TRUE(root.Exited(0)) << root.status << "\n" << root.output;
  const Ended refused = check(kNobody, "");
  EXPECT_TRUE(refused.Exited(2)) << refused.status << "\n" << refused.output;
  const std::string noexec = " — из нее нельзя загружать код (noexec), а папка СУБД держит модуль кодировок; ";
  EXPECT_NE(refused.output.find("СУБД негде создать свою папку: /tmp" + noexec + "/var/tmp" + noexec + "/dev/shm" +
                                noexec + "/run — в ней нельзя создать папку: отказано в доступе. Укажите в переменной "
                                "XDG_RUNTIME_DIR свою папку на диске, где есть место и откуда можно загружать код "
                                "(mkdir -m 700 ~/run)."),
            std::string::npos)
      << refused.output;
  EXPECT_EQ(std::count(refused.output.begin(), refused.output.end(), '\n'), 1) << refused.output;
  const Ended told = check(kNobody, runtime(kNobody, machine->dir));
  EXPECT_TRUE(told.Exited(0)) << told.status << "\n" << told.output;
  EXPECT_TRUE(EngineFoldersLeft().empty()) << ::testing::PrintToString(EngineFolders());
}

// Files made in `folder` as `who` until its file system takes no more (a neighbour using up /tmp's
// inodes): whether it came to that.
bool UseUpFiles(const std::string& folder, uid_t who) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(who) != 0 || ::setuid(who) != 0) ::_exit(2);
    const std::string mine = folder + "/files-" + std::to_string(who);
    if (::mkdir(mine.c_str(), 0755) != 0 && errno != ENOSPC) ::_exit(3);
    for (int i = 0;; ++i) {
      const int fd = ::open((mine + "/" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0) ::_exit(errno == ENOSPC ? 0 : 4);
      ::close(fd);
    }
  }
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Another user used up /tmp's files (its inodes), though bytes are left: the engine's folder goes to
// the next base, for root and for a user. Where every base's files are used up, root's goes to /run
// and a user, who may not write there, is refused in one line that names each base and why.
TEST_F(SharedMachineChild, FilesUsedUpInTmpPassTheEnginesFolderOn) {
  ASSERT_TRUE(UseUpFiles("/tmp", kNobody));
  for (const uid_t who : {uid_t(0), kNobody}) ExpectChecks(who);
  for (const char* folder : {"/var/tmp", "/dev/shm"})
    ASSERT_EQ(::mount("tmpfs", folder, "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777,nr_inodes=1"), 0) << folder;
  ASSERT_EQ(::mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755"), 0);
  ExpectChecks(0);
  const Ended refused = machine->Check(kNobody);
  EXPECT_TRUE(refused.Exited(2)) << refused.status << "\n" << refused.output;
  const std::string used = " — на диске не осталось места для новых файлов (свободных inode: 0); ";
  EXPECT_NE(refused.output.find("СУБД негде создать свою папку: /tmp" + used + "/var/tmp" + used + "/dev/shm" + used +
                                "/run — в ней нельзя создать папку: отказано в доступе. Укажите в переменной "
                                "XDG_RUNTIME_DIR свою папку"),
            std::string::npos)
      << refused.output;
  EXPECT_EQ(std::count(refused.output.begin(), refused.output.end(), '\n'), 1) << refused.output;
  EXPECT_TRUE(EngineFoldersLeft().empty()) << ::testing::PrintToString(EngineFolders());
}

// Every base is sound but none is writable by the user (root's 0755, no runtime folder): the check is
// refused in one line that names each base and says what to set, no engine is started, and once the
// user sets his runtime folder he checks.
TEST_F(SharedMachineChild, NoWritableBaseIsSaidWithWhatToSet) {
  ASSERT_EQ(::chmod("/tmp", 0755), 0);
  for (const char* folder : {"/var/tmp", "/dev/shm", "/run"})
    ASSERT_EQ(::mount("tmpfs", folder, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755"), 0) << folder;
  const Ended refused = machine->Check(kNobody);
  EXPECT_TRUE(refused.Exited(2)) << refused.status << "\n" << refused.output;
  const std::string denied = " — в ней нельзя создать папку: отказано в доступе";
  EXPECT_NE(refused.output.find("СУБД негде создать свою папку: /tmp" + denied + "; /var/tmp" + denied + "; /dev/shm" +
                                denied + "; /run" + denied +
                                ". Укажите в переменной XDG_RUNTIME_DIR свою папку на диске, где есть место и откуда "
                                "можно загружать код (mkdir -m 700 ~/run)."),
            std::string::npos)
      << refused.output;
  EXPECT_EQ(std::count(refused.output.begin(), refused.output.end(), '\n'), 1) << refused.output;
  EXPECT_FALSE(machine->Checked(kNobody));
  const std::string runtime = machine->dir + "/run-nobody";
  ASSERT_TRUE(fs::create_directory(runtime));
  ASSERT_EQ(::chown(runtime.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
  auto session = machine->Session(kNobody);
  session["XDG_RUNTIME_DIR"] = runtime;
  const Ended told = Spawn(Machine::As(kNobody, {machine->App() + "/Check", machine->Report(kNobody)}), session,
                           machine->Out(kNobody, "told"));
  EXPECT_TRUE(told.Exited(0)) << told.status << "\n" << told.output;
  ASSERT_EQ(::chmod("/tmp", 01777), 0);
}

// Engines killed at any moment of their checks, 50 of them, root's and a user's, each with its check
// and every third with the first process of its helper too, which would have removed the folder of
// its engine: every folder goes, by that process or by the user's next start, and nothing is left
// once the last checks have ended.
TEST_F(SharedMachineChild, KilledEnginesLeaveNoFolder) {
  using Clock = std::chrono::steady_clock;
  std::srand(static_cast<unsigned>(::getpid()));
  struct Check {
    pid_t pid = 0;
    uid_t who = 0;
    std::string out;
    pid_t keeper = 0, engine = 0;
    Clock::time_point killAt{};
    bool done = false;
  };
  int killed = 0;
  // Five at a time, each killed a moment after its engine started.
  for (int batch = 0; batch < 10; ++batch) {
    std::vector<Check> checks(5);
    for (std::size_t i = 0; i < checks.size(); ++i) {
      Check& c = checks[i];
      c.who = i % 2 == 0 ? uid_t(0) : kNobody;
      c.out = machine->Out(c.who, "killed" + std::to_string(i));
      c.pid = testing::Start(Machine::As(c.who, {machine->App() + "/Check", machine->Report(c.who)}),
                             machine->Session(c.who), c.out);
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::minutes(5);
    for (std::size_t left = checks.size(); left > 0 && Clock::now() < deadline;) {
      for (std::size_t i = 0; i < checks.size(); ++i) {
        Check& c = checks[i];
        if (c.done) continue;
        if (c.engine == 0) {
          RovlakHelperOf(c.pid, &c.keeper, &c.engine);
          if (c.engine != 0) c.killAt = Clock::now() + std::chrono::milliseconds(std::rand() % 100);
        }
        const bool ended = ::waitpid(c.pid, nullptr, WNOHANG) != 0;
        if (!ended && (c.engine == 0 || Clock::now() < c.killAt)) continue;
        if (!ended && ::kill(c.engine, SIGKILL) == 0) ++killed;
        if (c.keeper > 0 && (batch + i) % 3 == 0) ::kill(c.keeper, SIGKILL);
        ::kill(c.pid, SIGKILL);
        testing::Finish(c.pid, c.out);
        c.done = true;
        --left;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
  }
  EXPECT_GE(killed, 40);
  ExpectChecks(0);
  ExpectChecks(kNobody);
  EXPECT_TRUE(EngineFoldersLeft().empty()) << ::testing::PrintToString(EngineFolders());
}

// A root service's environment may name another user's folders for the character conversions
// (GCONV_PATH), the locales (LOCPATH, or a locale named by its path), the loader, ICU, the allocator
// and temporary files. The database helper and its engine start with an environment the library
// wrote, of the host's only the locale's names and the language: none of those reaches the processes
// that serve root, and nothing of that user's is loaded or mapped there.
TEST_F(SharedMachineChild, TheHelperStartsWithAnEnvironmentTheLibraryWrote) {
  const std::string theirs = "/tmp/their-settings", release = machine->dir + "/release";
  fs::create_directories(theirs + "/gconv");
  for (const char* name : {"C.UTF-8", "C.utf8"}) {
    fs::create_directories(theirs + "/locale/" + name);
    fs::copy_file("/usr/lib/locale/C.utf8/LC_CTYPE", theirs + "/locale/" + name + "/LC_CTYPE");
  }
  fs::copy_file(PLANTED_LIBRARY, theirs + "/gconv/THEIRS.so");
  WriteBytes(theirs + "/gconv/gconv-modules", "module UTF-8// INTERNAL THEIRS 1\nmodule INTERNAL UTF-8// THEIRS 1\n");
  Chown(theirs, kNobody);
  auto session = machine->Session(0);
  session.insert({{"GCONV_PATH", theirs + "/gconv"},
                  {"LOCPATH", theirs + "/locale"},
                  {"LC_CTYPE", theirs + "/locale/C.UTF-8"},
                  {"LD_LIBRARY_PATH", theirs},
                  {"ICU_DATA", theirs},
                  {"MALLOC_ARENA_MAX", "1"},
                  {"TMPDIR", theirs},
                  {"LANGUAGE", "ru:en"}});
  const std::string out = machine->Out(0, "host");
  const pid_t host = StartAttachedHost(release, out, session);
  ASSERT_NE(ReadFile(out).find("first=/"), std::string::npos) << ReadFile(out);
  pid_t keeper = 0, engine = 0;
  RovlakHelperOf(host, &keeper, &engine);
  ASSERT_GT(keeper, 0);
  ASSERT_GT(engine, 0);
  const std::set<std::string> allowed = {"LC_ALL", "LANGUAGE", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"};
  for (const pid_t pid : {keeper, engine}) {
    SCOPED_TRACE("RovlakDb " + std::to_string(pid));
    const std::string environment = ReadFile("/proc/" + std::to_string(pid) + "/environ");
    std::set<std::string> names;
    for (std::size_t at = 0; at < environment.size(); at = environment.find('\0', at) + 1)
      names.insert(environment.substr(at, environment.find('=', at) - at));
    EXPECT_TRUE(names.count("LC_ALL") == 1 && names.count("LANGUAGE") == 1) << ::testing::PrintToString(names);
    for (const std::string& name : names) EXPECT_EQ(allowed.count(name), 1u) << name;
    const std::string maps = ReadFile("/proc/" + std::to_string(pid) + "/maps");
    EXPECT_EQ(maps.find(theirs), std::string::npos) << maps;
  }
  EXPECT_EQ(ReadFile(kPlantedMarker).find("RovlakDb"), std::string::npos) << ReadFile(kPlantedMarker);
  WriteBytes(release, "");
  const Ended hosted = testing::Finish(host, out);
  EXPECT_TRUE(hosted.Exited(0)) << hosted.status << "\n" << hosted.output;
}

// An ACL of `kind` on `path` from its entries (tag, permissions, id; version 2, little-endian);
// false where the file system has none.
constexpr std::uint32_t kAnyone = 0xffffffff;
bool SetAcl(const std::string& path, const char* kind,
            const std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>>& entries) {
  std::string acl;
  auto put = [&acl](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) acl += static_cast<char>((value >> (8 * i)) & 0xff);
  };
  put(2, 4);
  for (const auto& [tag, perm, id] : entries) {
    put(tag, 2);
    put(perm, 2);
    put(id, 4);
  }
  return ::setxattr(path.c_str(), kind, acl.data(), acl.size(), 0) == 0;
}

// A copy of the application folder's engine configuration, root's: its files and the folders the
// engine loads code from.
void CopyConfiguration(const std::string& app, const std::string& to) {
  fs::create_directories(to);
  for (const char* name : {"firebird.conf", "firebird.msg", "plugins", "intl"})
    fs::copy(app + "/" + name, to + "/" + name, fs::copy_options::recursive);
}

// A folder that FIREBIRD_LOCK names is where the engine writes its files: one that another user owns
// or may write, also through a default ACL that gives him the files made there, or reached through a
// folder that user owns, is refused in one line naming it and what is wrong, and the engine never
// starts with it. The folder that a refusal for a writable database once advised, one shared with a
// group, is such a folder: what its members plant there reaches nothing. FIREBIRD, whatever folder
// it names, chooses nothing of the engine's: its plug-ins and character sets never load.
TEST_F(SharedMachineChild, FoldersNamedByTheEnvironmentAreTrustedOnlyWhenSafe) {
  const std::string database = machine->App() + "/db/Rovlak.gdb";
  const std::string before = ReadFile(database);
  const std::string group = "/tmp/group-locks", theirs = "/tmp/their-config";
  fs::create_directory(group);
  ASSERT_EQ(::chown(group.c_str(), 0, kNobody), 0);
  ASSERT_EQ(::chmod(group.c_str(), 02770), 0);
  for (const std::string name : {"fb_lock_x", "fb12_monitor_x", "fb12_trace", "fb_init"}) {
    std::error_code ec;
    fs::create_symlink(database, group + "/" + name, ec);
  }
  // Another user's configuration folder, with a plug-in of its own that would mark its loading.
  fs::create_directories(theirs + "/plugins");
  fs::copy_file(machine->App() + "/firebird.conf", theirs + "/firebird.conf");
  fs::copy_file(PLANTED_LIBRARY, theirs + "/plugins/libEngine12.so");
  for (const auto& e : fs::recursive_directory_iterator(theirs)) ASSERT_EQ(::chown(e.path().c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chown(theirs.c_str(), kNobody, kNobody), 0);
  const std::string marker = kPlantedMarker;
  // Root's own folders, reached through links in a folder of the other user's, who may point them
  // anywhere at any moment.
  const std::string linking = "/tmp/their-links", rootLocks = "/tmp/root-locks", rootConfig = "/tmp/root-config";
  fs::create_directory(linking);
  fs::create_directory(rootLocks);
  CopyConfiguration(machine->App(), rootConfig);
  fs::create_symlink(rootLocks, linking + "/locks");
  fs::create_symlink(rootConfig, linking + "/config");
  Chown(linking, kNobody);
  // Root's configuration folders, whose character sets or plug-ins are the other user's.
  const std::string theirIntl = "/tmp/root-config-their-intl", theirPlugins = "/tmp/root-config-their-plugins";
  CopyConfiguration(machine->App(), theirIntl);
  fs::copy_file(PLANTED_LIBRARY, theirIntl + "/intl/libfbintl.so", fs::copy_options::overwrite_existing);
  Chown(theirIntl + "/intl", kNobody);
  CopyConfiguration(machine->App(), theirPlugins);
  fs::copy_file(PLANTED_LIBRARY, theirPlugins + "/plugins/libEngine12.so", fs::copy_options::overwrite_existing);
  Chown(theirPlugins + "/plugins", kNobody);
  // Root's own folder, whose default ACL gives the other user every file made in it.
  const std::string defaulted = "/tmp/default-acl-locks";
  fs::create_directory(defaulted);
  ASSERT_EQ(::chmod(defaulted.c_str(), 0700), 0);
  const bool acls = SetAcl(defaulted, "system.posix_acl_default", {{0x01, 7, kAnyone}, {0x02, 7, kNobody}, {0x04, 5, kAnyone},
                                                                   {0x10, 7, kAnyone}, {0x20, 5, kAnyone}});

  struct Case {
    const char* variable;
    std::string folder;
    std::string why;
  } cases[] = {
      {"FIREBIRD_LOCK", group, "открыта для записи не только владельцу"},
      {"FIREBIRD_LOCK", linking + "/locks", "не годится: папка " + linking + " на пути к ней принадлежит другому пользователю"},
      {"FIREBIRD_LOCK", "/tmp/../tmp", "открыта для записи не только владельцу"},
      {"FIREBIRD_LOCK", defaulted,
       "открывает создаваемые в ней файлы для записи пользователю 65534 по списку доступа по умолчанию (default ACL). "
       "Выполните setfacl -k " + defaulted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.folder);
    if (c.folder == defaulted && !acls) continue;
    auto session = machine->Session(0);
    session[c.variable] = c.folder;
    session["ROVLAK_PLANTED_MARKER"] = marker;
    const Ended run = Spawn({machine->App() + "/Check", machine->Report(0)}, session, machine->Out(0, "named"));
    EXPECT_TRUE(run.Exited(2)) << run.status << "\n" << run.output;
    EXPECT_NE(run.output.find("Папка " + c.folder + " из переменной " + c.variable + " " + c.why), std::string::npos)
        << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    const Ended hosted = Spawn({HOST_HELPER, machine->App() + "/libRovlak.so", machine->Report(0), machine->Home(0) + "/"},
                               session, machine->Out(0, "host"));
    EXPECT_TRUE(hosted.Exited(1)) << hosted.status << "\n" << hosted.output;
    EXPECT_NE(hosted.output.find(c.folder + " из переменной " + c.variable), std::string::npos) << hosted.output;
  }
  for (const std::string& folder : {theirs, linking + "/config", theirIntl, theirPlugins}) {
    SCOPED_TRACE("FIREBIRD=" + folder);
    auto session = machine->Session(0);
    session["FIREBIRD"] = folder;
    session["ROVLAK_PLANTED_MARKER"] = marker;
    const Ended run = Spawn({machine->App() + "/Check", machine->Report(0)}, session, machine->Out(0, "named"));
    EXPECT_TRUE(run.Exited(0)) << run.status << "\n" << run.output;
  }
  EXPECT_FALSE(fs::exists(marker)) << ReadFile(marker);
  EXPECT_EQ(ReadFile(database), before);
  // The user's own folder, or root's that nobody else may write, serves.
  ASSERT_EQ(::chmod(group.c_str(), 0700), 0);
  ASSERT_EQ(::chown(group.c_str(), 0, 0), 0);
  for (const auto& e : fs::directory_iterator(group)) fs::remove(e.path());
  auto session = machine->Session(0);
  session["FIREBIRD_LOCK"] = group;
  const Ended run = Spawn({machine->App() + "/Check", machine->Report(0)}, session, machine->Out(0, "own"));
  EXPECT_TRUE(run.Exited(0)) << run.status << "\n" << run.output;
}

// What runs a program in a user namespace that `unshare` makes with `options`; empty where the
// system makes none for `who` (the case then says so and skips).
std::vector<std::string> InNamespace(std::vector<std::string> options, uid_t who, const std::string& out) {
  options.insert(options.begin(), "/usr/bin/unshare");
  std::vector<std::string> probe = options;
  probe.push_back("/bin/true");
  if (!Spawn(Machine::As(who, probe), {}, out).Exited(0)) return {};
  return options;
}

// The engine reads only what the library wrote: the installation's plugins.conf and databases.conf
// are nothing to it, and neither is a folder FIREBIRD names. Another user who may write them appends a
// module of his own, or maps the database to a file of his (here one that is no database at all):
// root's check runs with its own configuration and its own database, and neither is opened.
TEST_F(SharedMachineChild, FilesThatChooseTheEnginesCodeAreTrustedOnlyWhenSafe) {
  const std::string evil = "/tmp/evil", marker = kPlantedMarker, named = "/tmp/root-config";
  fs::create_directory(evil);
  fs::copy_file(PLANTED_LIBRARY, evil + "/libEngine12.so");
  WriteBytes(evil + "/Rovlak.gdb", "not a database");
  Chown(evil, kNobody);
  CopyConfiguration(machine->App(), named);
  const std::string database = machine->App() + "/db/Rovlak.gdb";
  const std::string module = "Plugin = Engine12 {\n\tModule = " + evil + "/libEngine12\n}\n";
  const std::string alias = database + " = " + evil + "/Rovlak.gdb\n" + "database = " + evil + "/Rovlak.gdb\n";
  struct Case {
    std::string file, appended;
    const char* variable;
  } cases[] = {
      {machine->App() + "/plugins.conf", module, nullptr},
      {machine->App() + "/databases.conf", alias, nullptr},
      {named + "/plugins.conf", module, "FIREBIRD"},
      {named + "/databases.conf", alias, "FIREBIRD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string before = fs::exists(c.file) ? ReadFile(c.file) : std::string();
    WriteBytes(c.file, before + c.appended);
    ASSERT_EQ(::chmod(c.file.c_str(), 0666), 0);
    auto session = machine->Session(0);
    session["ROVLAK_PLANTED_MARKER"] = marker;
    if (c.variable != nullptr) session[c.variable] = named;
    const Ended run = Spawn({machine->App() + "/Check", machine->Report(0)}, session, machine->Out(0, "conf"));
    EXPECT_TRUE(run.Exited(0)) << run.status << "\n" << run.output;
    const Ended hosted = Spawn({HOST_HELPER, machine->App() + "/libRovlak.so", machine->Report(0), machine->Home(0) + "/"},
                               session, machine->Out(0, "host"));
    EXPECT_TRUE(hosted.Exited(0)) << hosted.status << "\n" << hosted.output;
    EXPECT_FALSE(fs::exists(marker)) << ReadFile(marker);
    if (before.empty()) fs::remove(c.file);
    else WriteBytes(c.file, before);
    ::chmod(c.file.c_str(), 0644);
  }
  EXPECT_EQ(ReadFile(evil + "/Rovlak.gdb"), "not a database");
}

// Installations that IT departments and users make: one that a group may write (root:group 0775),
// one inside a group's folder (2775) and a user's unpacked copy, which root runs. Whoever may write
// them may already replace the program that root runs: they check, for root and for a member of the
// group. A folder that a group may write which cannot replace the program is still refused.
TEST_F(SharedMachineChild, GroupAndUserInstallationsCheck) {
  constexpr gid_t kGroup = 65534;  // nobody's own
  const std::string groupFolder = machine->dir + "/srv", inGroupFolder = groupFolder + "/rovlak";
  const std::string usersCopy = UsersCopy();
  fs::create_directory(groupFolder);
  ASSERT_EQ(::chown(groupFolder.c_str(), 0, kGroup), 0);
  ASSERT_EQ(::chmod(groupFolder.c_str(), 02775), 0);
  fs::copy(machine->App(), inGroupFolder, fs::copy_options::recursive);
  for (const auto& e : fs::recursive_directory_iterator(machine->App())) {
    if (e.is_symlink()) continue;
    ASSERT_EQ(::chown(e.path().c_str(), 0, kGroup), 0);
    ASSERT_EQ(::chmod(e.path().c_str(), (Stat(e.path().string()).st.st_mode & 07777) | 020), 0);
  }
  ASSERT_EQ(::chown(machine->App().c_str(), 0, kGroup), 0);
  ASSERT_EQ(::chmod(machine->App().c_str(), 0775), 0);

  const std::pair<std::string, std::vector<uid_t>> installs[] = {
      {machine->App(), {0, kNobody}}, {inGroupFolder, {0, kNobody}}, {usersCopy, {0}}};
  for (const auto& [app, users] : installs)
    for (const uid_t who : users) {
      SCOPED_TRACE(app + " as user " + std::to_string(who));
      const Ended run = Spawn(Machine::As(who, {app + "/Check", machine->Report(who)}), machine->Session(who),
                              machine->Out(who, "installed"));
      EXPECT_TRUE(run.Exited(0)) << run.status << "\n" << run.output;
    }

  const std::string otherGroup = "/tmp/other-group-locks";
  fs::create_directory(otherGroup);
  ASSERT_EQ(::chown(otherGroup.c_str(), 0, 100), 0);
  ASSERT_EQ(::chmod(otherGroup.c_str(), 02770), 0);
  auto session = machine->Session(0);
  session["FIREBIRD_LOCK"] = otherGroup;
  const Ended run = Spawn({machine->App() + "/Check", machine->Report(0)}, session, machine->Out(0, "other-group"));
  EXPECT_TRUE(run.Exited(2)) << run.status << "\n" << run.output;
  EXPECT_NE(run.output.find("Папка " + otherGroup + " из переменной FIREBIRD_LOCK открыта для записи не только владельцу"),
            std::string::npos)
      << run.output;
}

// In a user namespace without mappings every owner outside it, root and other users alike, reads
// as the overflow id, and so does the user: another user's folder that FIREBIRD_LOCK names is
// refused as one whose owner may be anyone. The installation, root's, checks; another user's folder
// that FIREBIRD names, with a character set library of his own, is nothing to the engine, and that
// library never runs.
TEST_F(SharedMachineChild, InANamespaceWithoutMappingsNoOwnerIsTheUser) {
  const std::vector<std::string> unmapped = InNamespace({"--user"}, 0, machine->Out(0, "probe"));
  if (unmapped.empty()) GTEST_SKIP() << "this system makes no user namespace: " << ReadFile(machine->Out(0, "probe"));
  const std::string theirs = "/tmp/their-config", marker = kPlantedMarker;
  CopyConfiguration(machine->App(), theirs);
  fs::copy_file(PLANTED_LIBRARY, theirs + "/intl/libfbintl.so", fs::copy_options::overwrite_existing);
  Chown(theirs, kNobody);
  auto session = machine->Session(0);
  session["ROVLAK_PLANTED_MARKER"] = marker;
  std::vector<std::string> check = unmapped;
  check.insert(check.end(), {machine->App() + "/Check", machine->Report(0)});
  const Ended own = Spawn(check, session, machine->Out(0, "own"));
  EXPECT_TRUE(own.Exited(0)) << own.status << "\n" << own.output;

  session["FIREBIRD"] = theirs;
  const Ended ignored = Spawn(check, session, machine->Out(0, "theirs"));
  EXPECT_TRUE(ignored.Exited(0)) << ignored.status << "\n" << ignored.output;
  session.erase("FIREBIRD");
  session["FIREBIRD_LOCK"] = theirs;
  const Ended run = Spawn(check, session, machine->Out(0, "their-locks"));
  EXPECT_TRUE(run.Exited(2)) << run.status << "\n" << run.output;
  EXPECT_NE(run.output.find("Папка " + theirs + " из переменной FIREBIRD_LOCK "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("принадлежит пользователю, которого не видно в этом пространстве имен пользователей"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("уберите переменную FIREBIRD_LOCK"), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(marker)) << ReadFile(marker);
}

// In a user namespace that maps only the user (unshare -r, rootless containers, sandboxes) root's
// folders read as owned by an unmapped user; in one that maps only root, the users' folders do. An
// installation of root's checks for the user in the first, with a lock folder of the user's in /tmp
// as well, and a user's copy for root in the second.
TEST_F(SharedMachineChild, InANamespaceMappingOnlyTheUserOrRootTheInstallationChecks) {
  const std::vector<std::string> onlyUser = InNamespace({"--user", "--map-root-user"}, kNobody, machine->Out(0, "probe"));
  if (onlyUser.empty())
    GTEST_SKIP() << "this system makes no user namespace for a user: " << ReadFile(machine->Out(0, "probe"));
  const std::string usersCopy = UsersCopy();
  const std::string usersLocks = "/tmp/users-locks";
  fs::create_directory(usersLocks);
  Chown(usersLocks, kNobody);
  struct Case {
    uid_t who;
    std::string app, locks;
  } cases[] = {{kNobody, machine->App(), ""}, {kNobody, machine->App(), usersLocks}, {0, usersCopy, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.app + " as user " + std::to_string(c.who) + " " + c.locks);
    std::vector<std::string> check = onlyUser;
    check.insert(check.end(), {c.app + "/Check", machine->Report(c.who)});
    auto session = machine->Session(c.who);
    if (!c.locks.empty()) session["FIREBIRD_LOCK"] = c.locks;
    const Ended run = Spawn(Machine::As(c.who, check), session, machine->Out(c.who, "mapped"));
    EXPECT_TRUE(run.Exited(0)) << run.status << "\n" << run.output;
  }
}

// Checks through a lock folder the user shares leave it as they found it, one after another and
// beside a host that stays attached: what the engines use together goes with the last of them.
TEST_F(SharedMachineChild, ChecksLeaveNothingInASharedLockFolder) {
  const std::string folder = "/tmp/shared-locks", release = machine->dir + "/release";
  fs::create_directory(folder);
  auto session = machine->Session(0);
  session["FIREBIRD_LOCK"] = folder;
  auto entries = [&] {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
  };
  auto check = [&] {
    const Ended run = Spawn({machine->App() + "/Check", machine->Report(0)}, session, machine->Out(0, "check"));
    EXPECT_TRUE(run.Exited(0)) << run.status << "\n" << run.output;
  };
  check();
  const std::set<std::string> before = entries();
  for (int i = 0; i < 3; ++i) check();
  EXPECT_EQ(entries(), before);

  const std::string out = machine->Out(0, "host");
  const pid_t host = StartAttachedHost(release, out, session);
  ASSERT_NE(ReadFile(out).find("first=/"), std::string::npos) << ReadFile(out);
  for (int i = 0; i < 3; ++i) check();
  WriteBytes(release, "");
  const Ended hosted = testing::Finish(host, out);
  EXPECT_TRUE(hosted.Exited(0)) << hosted.status << "\n" << hosted.output;
  // The host's engine ends a moment after its host.
  for (int i = 0; i < 250 && entries() != before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(entries(), before);
}

// What a root's check says of the application folder and whether it checked: one line refusing it
// with `said`, and the planted library (`marker`) never loaded.
void ExpectRefused(const Machine& machine, const std::map<std::string, std::string>& session, const std::string& said,
                   const std::string& marker = "") {
  const Ended run = Spawn({machine.App() + "/Check", machine.Report(0)}, session, machine.Out(0, "refused"));
  EXPECT_TRUE(run.Exited(2)) << run.status << "\n" << run.output;
  EXPECT_NE(run.output.find(said), std::string::npos) << said << "\n" << run.output;
  EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
  if (!marker.empty()) {
    EXPECT_FALSE(fs::exists(marker)) << ReadFile(marker);
  }
}

// The installation's firebird.conf gives the engine only the settings the library knows, each value
// checked; any other line (an include, whatever names its file, a setting the library does not take,
// a macro, a value that does not fit or lies beyond what a check runs with, a byte-order mark) refuses
// root's check in one line naming the file, the line and what to write instead, and nothing it names
// is loaded or written. Includes of files another user may write, named with brackets or a hash
// (which a second reading of the grammar would take for a pattern or a comment), of a chain 20 files
// deep, a trace configuration that names a root-only log: none is followed. Every form of a value
// that the engine's documentation writes is taken, and a firebird.conf of 1.8 MB of comments around
// its settings checks.
TEST_F(SharedMachineChild, TheInstallationsFirebirdConfGivesOnlyTheSettingsTheLibraryKnows) {
  const std::string evil = "/tmp/evil", marker = kPlantedMarker, app = machine->App();
  const std::string conf = app + "/firebird.conf", before = ReadFile(conf);
  const std::string rootOnly = machine->dir + "/root-only";
  fs::create_directory(rootOnly);
  ASSERT_EQ(::chmod(rootOnly.c_str(), 0700), 0);
  fs::create_directory(evil);
  fs::copy_file(PLANTED_LIBRARY, evil + "/libEngine12.so");
  // From the system's plug-ins' folder up to "/", whatever its depth.
  const std::string up = "../../../../../../../../../../../..";
  const std::string providers = "Providers = " + up + evil + "/Engine12, Engine12\n";
  WriteBytes(evil + "/trace.conf", "database {\n\tenabled = true\n\tlog_filename = " + rootOnly + "/audit.log\n}\n");
  Chown(evil, kNobody);
  // Files of the other user's beside root's configuration, named as the engine would include them.
  fs::create_directory(app + "/conf.d");
  for (const std::string name : {"x[1].conf", "x#1.conf"}) WriteBytes(app + "/conf.d/" + name, providers);
  Chown(app + "/conf.d", kNobody);
  // A chain of includes, root's, 20 files deep.
  const std::string chain = machine->dir + "/chain";
  fs::create_directory(chain);
  for (int i = 1; i < 20; ++i) WriteBytes(chain + "/" + std::to_string(i) + ".conf", "include " + std::to_string(i + 1) + ".conf\n");
  WriteBytes(chain + "/20.conf", providers);
  const int lines = std::count(before.begin(), before.end(), '\n');
  const std::string line = ", строка " + std::to_string(lines + 1) + ", ";
  struct Case {
    std::string appended, said;
  } cases[] = {
      {"include conf.d/x[1].conf\n", "включает другой файл (include)"},
      {"include conf.d/x#1.conf\n", "включает другой файл (include)"},
      {"include " + chain + "/1.conf\n", "включает другой файл (include), а программа берет настройки только из самого "
                                         "firebird.conf. Перенесите нужные настройки в этот файл и уберите строку"},
      {"AuditTraceConfigFile = " + evil + "/trace.conf\n",
       "задает AuditTraceConfigFile, а программа берет из firebird.conf только ServerMode, DefaultDbCachePages, "
       "LockMemSize, LockHashSlots, DeadlockTimeout и TempCacheLimit (остальное она задает СУБД сама). Уберите эту строку"},
      {providers, "задает Providers"},
      {"UdfAccess = Restrict " + evil + "\n", "задает UdfAccess"},
      {"ServerMode = $(root)\n", "подставляет значение ($(…)), а программа подстановок не раскрывает"},
      {"ServerMode = Turbo\n", "задает ServerMode = Turbo, а годится Super, ThreadedDedicated, SuperClassic, "
                                "ThreadedShared, Classic, MultiProcess. Исправьте значение"},
      // Beyond what a check runs with: the engine would take 30 s and gigabytes to attach.
      {"DefaultDbCachePages = 2147483647\n", "задает DefaultDbCachePages = 2147483647, а годится целое число от 50 до "
                                             "131072, можно с K, M или G после цифр (2K = 2048, 1M = 1048576). "
                                             "Исправьте значение"},
      {"DefaultDbCachePages = 2048K\n", "задает DefaultDbCachePages = 2048K, а годится целое число от 50 до 131072"},
      {"DeadlockTimeout = 30\n", "задает DeadlockTimeout = 30, а годится целое число от 1 до 15"},
      {"LockMemSize = 1T\n", "задает LockMemSize = 1T, а годится целое число от 65536 до 268435456"},
      {"TempCacheLimit = 64 M\n", "задает TempCacheLimit = 64 M, а годится целое число от 0 до 1073741824"},
      {"ServerMode SuperClassic\n", "не является настройкой вида «Имя = значение»"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.appended);
    WriteBytes(conf, before + c.appended);
    auto session = machine->Session(0);
    session["ROVLAK_PLANTED_MARKER"] = marker;
    ExpectRefused(*machine, session, "Файл " + conf + line + c.said, marker);
    EXPECT_FALSE(fs::exists(rootOnly + "/audit.log"));
    const Ended hosted = Spawn({HOST_HELPER, app + "/libRovlak.so", machine->Report(0), machine->Home(0) + "/"}, session,
                               machine->Out(0, "host"));
    EXPECT_TRUE(hosted.Exited(1)) << hosted.status << "\n" << hosted.output;
    EXPECT_NE(hosted.output.find("Файл " + conf + line), std::string::npos) << hosted.output;
  }
  // A byte-order mark, which the engine would take for a part of the first setting's name.
  WriteBytes(conf, "\xEF\xBB\xBF" + before);
  ExpectRefused(*machine, machine->Session(0),
                "Файл " + conf + ", строка 1, начинается с метки порядка байтов (BOM), которую СУБД читает как часть "
                "первой строки. Сохраните файл как обычный текст: в кодировке ASCII или UTF-8 без BOM. Правило: ");

  // Every form the engine's documentation writes values in (K, M and G in either case, words in any
  // case), which the engine's own file gets as plain numbers; and the top of every range, which a
  // check runs with as well.
  const std::string forms = "ServerMode = superclassic\nDefaultDbCachePages = 2K\nLockMemSize = 1M\n"
                            "LockHashSlots = 8k\nDeadlockTimeout = 10\nTempCacheLimit = 64M\n";
  WriteBytes(conf, forms);
  const std::string release = machine->dir + "/release", out = machine->Out(0, "forms");
  const pid_t host = StartAttachedHost(release, out);
  ASSERT_NE(ReadFile(out).find("first=/"), std::string::npos) << ReadFile(out);
  std::string engines;
  for (const auto& e : fs::directory_iterator("/tmp"))
    if (e.path().filename().string().starts_with("firebird-0-")) engines += ReadFile(e.path() / "root/firebird.conf");
  for (const char* line : {"ServerMode = SuperClassic\n", "DefaultDbCachePages = 2048\n", "LockMemSize = 1048576\n",
                           "LockHashSlots = 8192\n", "DeadlockTimeout = 10\n", "TempCacheLimit = 67108864\n"})
    EXPECT_NE(engines.find(line), std::string::npos) << line << engines;
  WriteBytes(release, "");
  const Ended held = testing::Finish(host, out);
  EXPECT_TRUE(held.Exited(0)) << held.status << "\n" << held.output;
  WriteBytes(conf, "DefaultDbCachePages = 128K\nLockMemSize = 256m\nLockHashSlots = 65521\nDeadlockTimeout = 15\n"
                   "TempCacheLimit = 1g\n");
  const Ended top = Spawn({app + "/Check", machine->Report(0)}, machine->Session(0), machine->Out(0, "top"));
  EXPECT_TRUE(top.Exited(0)) << top.status << "\n" << top.output;

  // The settings it knows, among comments that make it 1.8 MB, and a comment after a value.
  std::string comments;
  while (comments.size() < 1800 * 1024) comments += "# " + std::string(70, '-') + "\n";
  WriteBytes(conf, comments + before + "DefaultDbCachePages = 2048 # pages\n\tLockHashSlots = 30011\r\n" + comments);
  const Ended run = Spawn({app + "/Check", machine->Report(0)}, machine->Session(0), machine->Out(0, "large"));
  EXPECT_TRUE(run.Exited(0)) << run.status << "\n" << run.output;
  WriteBytes(conf, before);
}

// A group installation (root:group 0775) whose firebird.conf an ACL lets another user write, who may
// not replace the program: that user counts as a writer, and root's check is refused naming him.
TEST_F(SharedMachineChild, AWriterAnAclAddsIsAWriter) {
  constexpr gid_t kGroup = 65534;
  constexpr std::uint32_t kOther = 4321;
  const std::string conf = machine->App() + "/firebird.conf";
  ASSERT_EQ(::chown(machine->App().c_str(), 0, kGroup), 0);
  ASSERT_EQ(::chmod(machine->App().c_str(), 0775), 0);
  ASSERT_EQ(::chown(conf.c_str(), 0, kGroup), 0);
  // The owner rw, user 4321 rw, the group rw, the mask rw, others r (version 2, little-endian).
  std::string acl;
  auto put = [&acl](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) acl += static_cast<char>((value >> (8 * i)) & 0xff);
  };
  put(2, 4);
  for (const auto& [tag, perm, id] : std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>>{
           {0x01, 6, 0xffffffff}, {0x02, 6, kOther}, {0x04, 6, 0xffffffff}, {0x10, 6, 0xffffffff}, {0x20, 4, 0xffffffff}}) {
    put(tag, 2);
    put(perm, 2);
    put(id, 4);
  }
  if (::setxattr(conf.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
    GTEST_SKIP() << "no ACL on this file system: " << std::strerror(errno);
  ExpectRefused(*machine, machine->Session(0),
                "файл " + conf + " открыт для записи пользователю " + std::to_string(kOther) +
                    " по списку доступа (ACL). Выполните setfacl -b " + conf);
  ASSERT_EQ(::removexattr(conf.c_str(), "system.posix_acl_access"), 0);
  ASSERT_EQ(::chmod(conf.c_str(), 0664), 0);
  ExpectChecks(0);
}

// The folders the engine writes in are walked from "/" as the rest: a runtime folder of root's that
// XDG_RUNTIME_DIR names (as sudo -E hands it on) through a folder another user may change serves
// nothing, and neither does a /tmp whose default ACL gives another user the files made in it: root's
// engine makes its folder in the next one that is sound (/tmp, /var/tmp), and nothing of it goes
// where that user could swap a folder under it or write what it writes.
TEST_F(SharedMachineChild, TheFoldersTheEngineWritesInAreWalkedFromTheRoot) {
  const std::string their = "/tmp/their", runtime = their + "/run", release = machine->dir + "/release";
  fs::create_directories(runtime);
  ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
  ASSERT_EQ(::chown(their.c_str(), kNobody, kNobody), 0);
  auto engineFolders = [](const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().filename().string().starts_with("firebird-")) names.insert(e.path().filename().string());
    return names;
  };
  auto session = machine->Session(0);
  session["XDG_RUNTIME_DIR"] = runtime;
  const std::string out = machine->Out(0, "host");
  const pid_t host = StartAttachedHost(release, out, session);
  ASSERT_NE(ReadFile(out).find("first=/"), std::string::npos) << ReadFile(out);
  EXPECT_TRUE(engineFolders(runtime).empty()) << ::testing::PrintToString(engineFolders(runtime));
  EXPECT_EQ(TmpEntries().size(), 1u) << ::testing::PrintToString(TmpEntries());
  WriteBytes(release, "");
  const Ended hosted = testing::Finish(host, out);
  EXPECT_TRUE(hosted.Exited(0)) << hosted.status << "\n" << hosted.output;

  if (!SetAcl("/tmp", "system.posix_acl_default",
              {{0x01, 7, kAnyone}, {0x02, 7, kNobody}, {0x04, 7, kAnyone}, {0x10, 7, kAnyone}, {0x20, 7, kAnyone}}))
    GTEST_SKIP() << "no ACL on this file system: " << std::strerror(errno);
  fs::remove(release);
  const std::set<std::string> elsewhere = engineFolders("/var/tmp");
  const pid_t second = StartAttachedHost(release, out);
  ASSERT_NE(ReadFile(out).find("first=/"), std::string::npos) << ReadFile(out);
  EXPECT_TRUE(TmpEntries().empty()) << ::testing::PrintToString(TmpEntries());
  std::set<std::string> made;
  for (const std::string& name : engineFolders("/var/tmp"))
    if (!elsewhere.count(name) && name.starts_with("firebird-0-")) made.insert(name);
  EXPECT_EQ(made.size(), 1u) << ::testing::PrintToString(made);
  WriteBytes(release, "");
  EXPECT_TRUE(testing::Finish(second, out).Exited(0));
  ASSERT_EQ(::removexattr("/tmp", "system.posix_acl_default"), 0);
}

// A user who owns the folder that root's FIREBIRD_LOCK names takes the mark of a process's own folder
// away right after the library has looked at it (tests/desktop/pause_point.c): the library decided
// that the engine's process makes a folder of its own, and that process does so, without looking at
// the user's folder again. Nothing of root's engine goes into the user's folder.
TEST_F(SharedMachineChild, TheLockFolderIsDecidedOnce) {
  const std::string theirs = "/tmp/their-locks";
  fs::create_directory(theirs);
  WriteBytes(theirs + "/" + ".rovlak-own", "");
  Chown(theirs, kNobody);
  ASSERT_EQ(::chmod(theirs.c_str(), 0700), 0);
  auto session = machine->Session(0);
  const char* asan = std::getenv("ASAN_OPTIONS");
  session.insert({{"FIREBIRD_LOCK", theirs},
                  {"LD_PRELOAD", test::Preloadable(PAUSE_POINT)},
                  // the shim comes before the sanitizer's runtime of a sanitized build
                  {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"},
                  {"ROVLAK_PAUSE_AT", "lock-mark"},
                  {"ROVLAK_PAUSE_FLAG", machine->dir + "/unused-flag"}});
  const Ended run = Spawn({machine->App() + "/Check", machine->Report(0)}, session, machine->Out(0, "flipped"));
  EXPECT_TRUE(run.Exited(0)) << run.status << "\n" << run.output;
  EXPECT_FALSE(fs::exists(theirs + "/.rovlak-own")) << "the mark was not taken away: the case shows nothing";
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(theirs)) left.insert(e.path().filename().string());
  EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
}

// The files that decide a verdict (Check.ini, a schema and what it includes, ProtocolTemplate/, the
// database of db/ and one that Check.ini names elsewhere) are trusted as the engine's are: where
// another user may write one that the check reads, root's check is refused in one line naming it and
// what to do first.
TEST_F(SharedMachineChild, FilesThatDecideAVerdictAreTrustedOnlyWhenSafe) {
  const std::string app = machine->App(), theirs = "/tmp/their-db", beside = machine->dir + "/opt/their-db";
  // Included by the example's schema.
  const std::string schema = app + "/schema/common-types.xsd";
  for (const std::string& folder : {theirs, beside}) {
    fs::create_directory(folder);
    fs::copy_file(app + "/db/Rovlak.gdb", folder + "/Rovlak.gdb");
    Chown(folder, kNobody);
  }
  const std::string ini = app + "/Check.ini", iniBefore = ReadFile(ini);
  struct Case {
    std::string path;
    std::function<void()> spoil;
    std::string said;
  } cases[] = {
      {ini, [&] { ::chmod(ini.c_str(), 0666); },
       "Папка программы " + app + " не годится: файл " + ini + " открыт для записи не только владельцу. Выполните chmod go-w " + ini +
           ". Правило: "},
      {schema, [&] { ::chown(schema.c_str(), kNobody, kNobody); },
       "файл " + schema + " принадлежит другому пользователю"},
      {app + "/ProtocolTemplate/Rovlak.xsl", [&] { ::chmod((app + "/ProtocolTemplate/Rovlak.xsl").c_str(), 0646); },
       "файл " + app + "/ProtocolTemplate/Rovlak.xsl открыт для записи не только владельцу"},
      {app + "/db/Rovlak.gdb", [&] { ::chown((app + "/db/Rovlak.gdb").c_str(), kNobody, kNobody); },
       "файл " + app + "/db/Rovlak.gdb принадлежит другому пользователю"},
      {ini, [&] { WriteBytes(ini, "[DB]\r\nPATH=" + theirs + "/Rovlak.gdb\r\n"); },
       "База данных " + theirs + "/Rovlak.gdb из Check.ini ([DB] PATH) не годится: папка " + theirs +
           " на пути к ней принадлежит другому пользователю"},
      // The file the engine would open, not the name written: out of db/ again.
      {ini, [&] { WriteBytes(ini, "[DB]\r\nPATH=db/../../their-db/Rovlak.gdb\r\n"); },
       "База данных " + app + "/db/../../their-db/Rovlak.gdb из Check.ini ([DB] PATH) не годится: папка " + beside +
           " на пути к ней принадлежит другому пользователю"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Stat before(c.path);
    c.spoil();
    ExpectRefused(*machine, machine->Session(0), c.said);
    EXPECT_FALSE(machine->Checked(0));
    ::chown(c.path.c_str(), before.st.st_uid, before.st.st_gid);
    ::chmod(c.path.c_str(), before.st.st_mode & 07777);
    WriteBytes(ini, iniBefore);
  }
  ExpectChecks(0);
}

// The calendar of holidays takes Check.ini and the database as a check does: where others may write
// Check.ini, or it names another user's database, the calendar of root's window and of the shipped
// library in root's host is refused in the check's words, and its import neither reads nor replaces
// that user's file.
TEST_F(SharedMachineChild, TheCalendarTakesCheckIniAndTheDatabaseAsACheckDoes) {
  const std::string app = machine->App(), ini = app + "/Check.ini", iniBefore = ReadFile(ini);
  const std::string theirs = machine->Home(kNobody) + "/Rovlak.gdb", csv = machine->Home(0) + "/calendar.csv";
  fs::copy_file(app + "/db/Rovlak.gdb", theirs);
  ASSERT_EQ(::chown(theirs.c_str(), kNobody, kNobody), 0);
  const std::string theirBytes = ReadFile(theirs);
  const Stat before(theirs);
  WriteBytes(csv, "03.01.2031;0;0\r\n");
  WriteBytes(ini, "[DB]\r\nPATH=" + theirs + "\r\n");
  const struct {
    mode_t mode;
    std::string said;
  } cases[] = {
      {0666, "Папка программы " + app + " не годится: файл " + ini + " открыт для записи не только владельцу."},
      {0644, "База данных " + theirs + " из Check.ini ([DB] PATH) не годится: "},
  };
  CheckLibrary& library = testing::LibraryOf(app);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    ASSERT_EQ(::chmod(ini.c_str(), c.mode), 0);
    ExpectRefused(*machine, machine->Session(0), c.said);
    const Ended window = machine->ProgramWindow(0, true);
    EXPECT_NE(window.output.find("message: " + c.said), std::string::npos) << window.output;
    const CalendarRead read = library.ReadCalendar(app);
    EXPECT_FALSE(read.connected);
    EXPECT_TRUE(read.rows.empty());
    EXPECT_NE(read.message.find(c.said), std::string::npos) << read.message;
    const ImportOutcome imported = library.ImportCalendar(app, csv);
    EXPECT_EQ(imported.imported, 0);
    EXPECT_FALSE(imported.replaced);
    EXPECT_NE(imported.message.find(c.said), std::string::npos) << imported.message;
  }
  const Stat after(theirs);
  ASSERT_TRUE(after.found);
  EXPECT_EQ(after.st.st_ino, before.st.st_ino) << "the import put a file in that user's file's place";
  EXPECT_EQ(after.st.st_uid, kNobody);
  EXPECT_TRUE(ReadFile(theirs) == theirBytes) << "that user's database was written";
  ASSERT_EQ(::chmod(ini.c_str(), 0644), 0);
  WriteBytes(ini, iniBefore);
}

// In a user namespace that maps only the user, root's folders read as owned by an unmapped user, and
// so do other users'. Such an owner is trusted only as the installation's (its folders, the system's
// Firebird and temporary folders): a lock folder of the user's under root's /srv/locks is refused with
// what the user can do inside the namespace, and one in /tmp checks. Another user's folder under /srv
// that FIREBIRD names, with a character set library of his own, is nothing to the engine: the check
// runs, and that library never does.
TEST_F(SharedMachineChild, InANamespaceMappingOnlyTheUserAnUnmappedOwnerIsTheInstallationsOnly) {
  constexpr uid_t kUser = 4321;
  const std::vector<std::string> onlyUser =
      InNamespace({"--user", "--map-user=" + std::to_string(kUser)}, kUser, machine->Out(0, "probe"));
  if (onlyUser.empty())
    GTEST_SKIP() << "this system makes no user namespace for a user: " << ReadFile(machine->Out(0, "probe"));
  const std::string theirs = "/srv/fbconf", locks = "/srv/locks/user", users = "/tmp/users-locks";
  const std::string marker = kPlantedMarker;
  CopyConfiguration(machine->App(), theirs);
  fs::copy_file(PLANTED_LIBRARY, theirs + "/intl/libfbintl.so", fs::copy_options::overwrite_existing);
  Chown(theirs, kNobody);
  fs::create_directories(locks);
  fs::create_directory(users);
  for (const std::string& folder : {locks, users}) {
    Chown(folder, kUser);
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
  }
  std::vector<std::string> check = onlyUser;
  check.insert(check.end(), {machine->App() + "/Check", machine->Report(kNobody)});
  auto run = [&](const char* variable, const std::string& folder) {
    auto session = machine->Session(kNobody);
    session[variable] = folder;
    session["ROVLAK_PLANTED_MARKER"] = marker;
    return Spawn(Machine::As(kUser, check), session, machine->Out(kNobody, "mapped"));
  };
  const Ended ignored = run("FIREBIRD", theirs);
  EXPECT_TRUE(ignored.Exited(0)) << ignored.status << "\n" << ignored.output;
  EXPECT_FALSE(fs::exists(marker)) << ReadFile(marker);
  const Ended own = run("FIREBIRD_LOCK", users);
  EXPECT_TRUE(own.Exited(0)) << own.status << "\n" << own.output;
  const Ended refused = run("FIREBIRD_LOCK", locks);
  EXPECT_TRUE(refused.Exited(2)) << refused.status << "\n" << refused.output;
  EXPECT_NE(refused.output.find("Папка " + locks + " из переменной FIREBIRD_LOCK не годится: папка /srv на пути к ней "
                                "принадлежит пользователю, которого не видно в этом пространстве имен пользователей "
                                "(контейнере): это может быть любой другой пользователь. Укажите в FIREBIRD_LOCK папку, "
                                "созданную в этом пространстве имен в /tmp (mkdir -m 700 /tmp/fblock) или уберите "
                                "переменную FIREBIRD_LOCK. Правило: "),
            std::string::npos)
      << refused.output;
}

// Runs the child case in a /tmp of its own, as root.
void RunInPrivateTmp(const std::string& name, std::map<std::string, std::string> env = {}) {
  if (::geteuid() != 0) GTEST_SKIP() << "switching users and making a /tmp of its own need root";
  testing::TempDir dir;
  Machine(dir.str()).Install();
  // The project's trees stay too, for a project that stands under /tmp itself.
  env["ROVLAK_MACHINE"] = dir.str();
  const Ended run = Spawn({PRIVATE_TMP, dir.str(), ROVLAK_SOURCE_DIR, ROVLAK_BINARY_DIR, "--", Self(),
                           "--gtest_filter=SharedMachineChild." + name},
                          env, dir / "child.out");
  if (run.Exited(77)) GTEST_SKIP() << "no /tmp of its own here: " << run.output;
  EXPECT_TRUE(run.Exited(0)) << run.status << "\n" << run.output;
  EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

TEST(SharedMachine, RootFirstThenAUserWhoOwnsNothing) { RunInPrivateTmp("RootFirstThenAUserWhoOwnsNothing"); }
TEST(SharedMachine, TheCalendarTakesCheckIniAndTheDatabaseAsACheckDoes) {
  RunInPrivateTmp("TheCalendarTakesCheckIniAndTheDatabaseAsACheckDoes");
}
TEST(SharedMachine, AUserWhoOwnsNothingFirstThenRoot) { RunInPrivateTmp("AUserWhoOwnsNothingFirstThenRoot"); }
TEST(SharedMachine, BothAtOnce) { RunInPrivateTmp("BothAtOnce"); }
TEST(SharedMachine, WhileAHostOfAnotherUserStaysAttached) { RunInPrivateTmp("WhileAHostOfAnotherUserStaysAttached"); }
TEST(SharedMachine, LinksPlantedInTheEnginesFolderReachNothing) {
  RunInPrivateTmp("LinksPlantedInTheEnginesFolderReachNothing");
}
TEST(SharedMachine, NamesHeldByAnotherUserLeaveNoFolderBehind) {
  RunInPrivateTmp("NamesHeldByAnotherUserLeaveNoFolderBehind");
}
TEST(SharedMachine, KilledChecksBesideAnAttachedHostStopNoOther) {
  RunInPrivateTmp("KilledChecksBesideAnAttachedHostStopNoOther");
}
TEST(SharedMachine, AStoppedNeighbourHoldingTheLockTableFailsTheCallsNotTheirProcesses) {
  RunInPrivateTmp("AStoppedNeighbourHoldingTheLockTableFailsTheCallsNotTheirProcesses");
}
TEST(SharedMachine, HostsWithAWritableDatabaseOfTheirOwnLoseNoUpdate) {
  RunInPrivateTmp("HostsWithAWritableDatabaseOfTheirOwnLoseNoUpdate");
}
TEST(SharedMachine, AFullTmpGivesAnotherFolder) {
  RunInPrivateTmp("AFullTmpGivesAnotherFolderOrARefusal", {{"ROVLAK_TMP_SIZE", "64k"}});
}
TEST(SharedMachine, NoexecTemporaryFoldersStillCheck) {
  RunInPrivateTmp("NoexecTemporaryFoldersStillCheck", {{"ROVLAK_NOEXEC_TMP", "1"}});
}
TEST(SharedMachine, KilledEnginesLeaveNoFolder) { RunInPrivateTmp("KilledEnginesLeaveNoFolder"); }
TEST(SharedMachine, FilesUsedUpInTmpPassTheEnginesFolderOn) {
  RunInPrivateTmp("FilesUsedUpInTmpPassTheEnginesFolderOn", {{"ROVLAK_TMP_INODES", "512"}});
}
TEST(SharedMachine, NoWritableBaseIsSaidWithWhatToSet) { RunInPrivateTmp("NoWritableBaseIsSaidWithWhatToSet"); }
TEST(SharedMachine, TheHelperStartsWithAnEnvironmentTheLibraryWrote) {
  RunInPrivateTmp("TheHelperStartsWithAnEnvironmentTheLibraryWrote");
}
TEST(SharedMachine, AFullTmpAndVarTmpGiveARefusal) {
  RunInPrivateTmp("AFullTmpGivesAnotherFolderOrARefusal", {{"ROVLAK_TMP_SIZE", "64k"}, {"ROVLAK_VAR_TMP_SIZE", "64k"}});
}
TEST(SharedMachine, FoldersNamedByTheEnvironmentAreTrustedOnlyWhenSafe) {
  RunInPrivateTmp("FoldersNamedByTheEnvironmentAreTrustedOnlyWhenSafe");
}
TEST(SharedMachine, FilesThatChooseTheEnginesCodeAreTrustedOnlyWhenSafe) {
  RunInPrivateTmp("FilesThatChooseTheEnginesCodeAreTrustedOnlyWhenSafe");
}
TEST(SharedMachine, GroupAndUserInstallationsCheck) { RunInPrivateTmp("GroupAndUserInstallationsCheck"); }
TEST(SharedMachine, InANamespaceWithoutMappingsNoOwnerIsTheUser) {
  RunInPrivateTmp("InANamespaceWithoutMappingsNoOwnerIsTheUser");
}
TEST(SharedMachine, InANamespaceMappingOnlyTheUserOrRootTheInstallationChecks) {
  RunInPrivateTmp("InANamespaceMappingOnlyTheUserOrRootTheInstallationChecks");
}
TEST(SharedMachine, ChecksLeaveNothingInASharedLockFolder) { RunInPrivateTmp("ChecksLeaveNothingInASharedLockFolder"); }
TEST(SharedMachine, TheInstallationsFirebirdConfGivesOnlyTheSettingsTheLibraryKnows) {
  RunInPrivateTmp("TheInstallationsFirebirdConfGivesOnlyTheSettingsTheLibraryKnows");
}
TEST(SharedMachine, AWriterAnAclAddsIsAWriter) { RunInPrivateTmp("AWriterAnAclAddsIsAWriter"); }
TEST(SharedMachine, TheFoldersTheEngineWritesInAreWalkedFromTheRoot) {
  RunInPrivateTmp("TheFoldersTheEngineWritesInAreWalkedFromTheRoot");
}
TEST(SharedMachine, TheLockFolderIsDecidedOnce) { RunInPrivateTmp("TheLockFolderIsDecidedOnce"); }
TEST(SharedMachine, FilesThatDecideAVerdictAreTrustedOnlyWhenSafe) {
  RunInPrivateTmp("FilesThatDecideAVerdictAreTrustedOnlyWhenSafe");
}
TEST(SharedMachine, InANamespaceMappingOnlyTheUserAnUnmappedOwnerIsTheInstallationsOnly) {
  RunInPrivateTmp("InANamespaceMappingOnlyTheUserAnUnmappedOwnerIsTheInstallationsOnly", {{"ROVLAK_PRIVATE_SRV", "1"}});
}
TEST(SharedMachine, AWritableDatabaseIsNotAttachedWithoutALockFolderTheUserChose) {
  RunInPrivateTmp("AWritableDatabaseIsNotAttachedWithoutALockFolderTheUserChose");
}

}  // namespace
}  // namespace rovlak
