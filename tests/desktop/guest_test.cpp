// The program and the library where users keep them: application, report and protocol folders with
// Cyrillic names in any locale, hosts with signal handlers of their own, the window ended by a
// signal, and an installation that the user may read but not write. Each case runs in a process of
// its own, which starts with no locale and no database engine.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <QAction>
#include <QDir>
#include <QPushButton>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "desktop/core/library.h"
#include "platform/ini/ini.h"
#include "tests/desktop/built_library.h"
#include "tests/desktop/check_run.h"
#include "tests/desktop/spawn.h"
#include "tests/desktop/ui_support.h"
#include "tests/support/appfolder.h"
#include "tests/support/preload.h"

namespace rovlak {
namespace {

namespace fs = std::filesystem;
using testing::Ended;
using testing::Example;
using testing::kExample;
using testing::Protocols;
using testing::ReadFile;
using testing::Spawn;
using testing::TempDir;
using testing::WriteBytes;

const std::string kReportName = fs::path(kExample).filename().string();

// A user's home: the application folder, a report and a protocol folder, all with Cyrillic names.
struct CyrillicHome {
  CyrillicHome() {
    fs::create_directories(app);
    test::CopyAppFolder(app);
    WriteBytes(report, Example());
    fs::create_directories(protocols);
  }
  TempDir dir;
  const std::string app = dir / "Документы/Проверка";
  const std::string report = dir / ("Документы/Отчеты/" + kReportName);
  const std::string protocols = dir / "Документы/Протоколы/";
};

// The program's command line from a Cyrillic folder, in the C locale and in a UTF-8 one: the
// reference database opens and the protocols are written.
TEST(Guest, CommandLineInCyrillicFoldersInEveryLocale) {
  CyrillicHome home;
  for (const char* locale : {"C", "C.UTF-8"}) {
    SCOPED_TRACE(locale);
    const Ended run = Spawn({home.app + "/Check", home.report, home.protocols}, {{"LC_ALL", locale}}, home.dir / "out.txt");
    EXPECT_TRUE(run.Exited(0)) << run.status << "\n" << run.output << ReadFile(home.app + "/CheckErr.log");
    EXPECT_EQ(Protocols(home.protocols), (std::vector<std::string>{"html", "xml"}));
    test::RemoveProtocols(home.protocols);
    test::RemoveProtocols(fs::path(home.report).parent_path());
  }
  EXPECT_FALSE(fs::exists(home.app + "/CheckErr.log"));
}

// A system without the locale "C.UTF-8" (glibc before 2.35 without the distribution's patch, a
// minimal container), or without any UTF-8 locale: the check runs from Cyrillic folders all the same.
TEST(Guest, CyrillicFoldersWithoutTheLocaleCUtf8) {
  CyrillicHome home;
  const char* asan = std::getenv("ASAN_OPTIONS");
  auto run = [&](const std::string& refused) {
    return Spawn({home.app + "/Check", home.report, home.protocols},
                 {{"LC_ALL", "C"},
                  {"LD_PRELOAD", rovlak::test::Preloadable(REFUSED_LOCALES)},
                  // The sanitizers' runtime is no longer the first library: it must not refuse to start for that.
                  {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0"},
                  {"ROVLAK_REFUSED_LOCALES", refused}},
                 home.dir / "out.txt");
  };
  const Ended other = run("C.UTF-8");
  EXPECT_TRUE(other.Exited(0)) << other.status << "\n" << other.output << ReadFile(home.app + "/CheckErr.log");
  EXPECT_EQ(Protocols(home.protocols), (std::vector<std::string>{"html", "xml"}));

  // Nor is one needed at all: the engine never sees the folders' names.
  test::RemoveProtocols(home.protocols);
  test::RemoveProtocols(fs::path(home.report).parent_path());
  const Ended none = run("C.UTF-8:C.utf8:en_US.UTF-8:ru_RU.UTF-8");
  EXPECT_TRUE(none.Exited(0)) << none.status << "\n" << none.output << ReadFile(home.app + "/CheckErr.log");
  EXPECT_EQ(Protocols(home.protocols), (std::vector<std::string>{"html", "xml"}));
}

// A host that loads the library and never sets a locale, with its own handlers of SIGINT and
// SIGTERM: the database opens from a Cyrillic folder, the host's handlers run, and the next check
// gives the protocol the first gave. Nothing of the host changes while a check runs: no signal's
// disposition, no variable of the engine's, no engine library mapped into it.
TEST(Guest, HostWithoutLocaleAndWithItsOwnSignalHandlers) {
  CyrillicHome home;
  TempDir latin;
  fs::create_directories(latin / "app");
  test::CopyAppFolder(latin / "app");
  struct Case {
    const char* what;
    std::string app;
    const char* locale;
    const char* mode;  // of the host, see host_helper.cpp
  } cases[] = {
      {"Cyrillic folders, C locale", home.app, "C", nullptr},
      {"Cyrillic folders, C.UTF-8", home.app, "C.UTF-8", nullptr},
      {"signals", latin / "app", "C", "signals"},
      {"Cyrillic folders and signals", home.app, "C", "signals"},
      {"the host watched during the first check", latin / "app", "C", "watch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {HOST_HELPER, c.app + "/libRovlak.so", home.report, home.protocols};
    if (c.mode != nullptr) args.push_back(c.mode);
    const Ended run = Spawn(args, {{"LC_ALL", c.locale}}, home.dir / "out.txt");
    const std::string log = ReadFile(c.app + "/CheckErr.log");
    EXPECT_TRUE(run.Exited(0)) << run.status << "\n" << run.output << log;
    EXPECT_EQ(log.find("shutdown"), std::string::npos) << log;
    if (c.mode != nullptr && std::strcmp(c.mode, "watch") == 0) {
      EXPECT_NE(run.output.find("host changed: nothing"), std::string::npos) << run.output;
    }
    EXPECT_EQ(Protocols(home.protocols), (std::vector<std::string>{"html", "html", "xml", "xml"}));
    test::RemoveProtocols(home.protocols);
    test::RemoveProtocols(fs::path(home.report).parent_path());
  }
}

// An application folder of its own for a host program, and the example report beside it.
struct HostFolder {
  HostFolder() {
    fs::create_directories(dir / "app");
    test::CopyAppFolder(dir / "app");
    WriteBytes(report, Example());
  }
  TempDir dir;
  std::string report = dir / kReportName;
};

// A host that is done with the library unloads it, and then ends or loads it again: every check
// gives its protocols and the host ends normally (the database client, which stays loaded, calls into
// the library at exit).
TEST(Guest, HostUnloadsTheLibrary) {
  const HostFolder host;
  const TempDir& dir = host.dir;
  const std::string& report = host.report;
  for (const auto& [mode, protocols] : {std::pair{"unload", 2u}, {"reload", 4u}}) {
    SCOPED_TRACE(mode);
    const std::string out = dir / mode;
    fs::create_directories(out);
    const Ended run = Spawn({HOST_HELPER, dir / "app/libRovlak.so", report, out + "/", mode}, {}, dir / "out.txt");
    EXPECT_TRUE(run.Exited(0)) << run.status << "\n" << run.output;
    EXPECT_EQ(Protocols(out).size(), protocols) << run.output;
  }
}

// A host forks while another of its threads is inside a check, or between checks: the child's check
// never waits for a call that cannot end in it, and the child ends. Forked during the call, it is
// refused at once and told why (or, when the call ended just before the fork, it checks); forked
// between calls, it checks.
TEST(Guest, HostForks) {
  const HostFolder host;
  const TempDir& dir = host.dir;
  const std::string& report = host.report;
  for (const char* mode : {"fork", "fork-after"}) {
    SCOPED_TRACE(mode);
    const std::string out = dir / mode;
    fs::create_directories(out);
    // The leak checker would count what the parent's other thread held at the fork as the child's.
    Ended run = Spawn({HOST_HELPER, dir / "app/libRovlak.so", report, out + "/", mode},
                      {{"ASAN_OPTIONS", "detect_leaks=0"}}, dir / "out.txt");
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator (GCC 12) is not safe across fork: a child forked while the parent's
    // other thread held one of its locks hangs in its first malloc, whatever the library does. Such a
    // child ends by its alarm; the fork is tried again.
    for (int again = 0; again < 4 && run.output.find("child killed 14") != std::string::npos; ++again) {
      fs::remove_all(out);
      fs::create_directories(out);
      run = Spawn({HOST_HELPER, dir / "app/libRovlak.so", report, out + "/", mode},
                  {{"ASAN_OPTIONS", "detect_leaks=0"}, {"HOST_CHILD_ALARM", "20"}}, dir / "out.txt");
    }
#endif
    EXPECT_TRUE(run.Exited(0)) << run.status << "\n" << run.output;
    const bool checked = run.output.find("child ended 0") != std::string::npos;
    const bool refused = run.output.find("child ended 1") != std::string::npos &&
                         run.output.find("Процесс создан вызовом fork, когда в родительском процессе шла проверка") !=
                             std::string::npos;
    EXPECT_TRUE(checked || (refused && std::string(mode) == "fork")) << run.output;
    EXPECT_EQ(Protocols(out).size(), checked ? 6u : 4u) << run.output;
    // The child's checks leave the parent's engine alone: the parent goes on with the same one.
    if (std::string(mode) == "fork-after") {
      const auto at = run.output.find("engine before=");
      ASSERT_NE(at, std::string::npos) << run.output;
      const std::string line = run.output.substr(at, run.output.find('\n', at) - at);
      const std::string before = line.substr(14, line.find(' ', 14) - 14), after = line.substr(line.find("after=") + 6);
      EXPECT_FALSE(before.empty()) << line;
      EXPECT_EQ(before, after) << line;
    }
  }
}

// A host that checks, forks and ends at once through exit, as daemon(3) and servers that fork their
// workers do: the child goes on checking, with a database engine of its own.
TEST(Guest, AHostsChildChecksAfterItsParentEnded) {
  const HostFolder host;
  const std::string out = host.dir / "daemon/", told = host.dir / "told";
  fs::create_directories(out);
  const Ended parent = Spawn({HOST_HELPER, host.dir / "app/libRovlak.so", host.report, out, "daemon", told}, {},
                             host.dir / "out.txt");
  EXPECT_TRUE(parent.Exited(0)) << parent.status << "\n" << parent.output;
  for (int i = 0; i < 3000 && !fs::exists(told); ++i) usleep(20000);
  const std::string child = ReadFile(told);
  EXPECT_TRUE(child.starts_with(out)) << child << "\n" << ReadFile(host.dir / "out.txt");
  EXPECT_EQ(Protocols(out).size(), 4u) << ReadFile(host.dir / "out.txt");
}

// The window checks a report with LC_ALL=C, and then ends on SIGTERM as a Qt program does. Runs as
// the child of the next test.
TEST(GuestWindowChild, ChecksAndEndsOnSigterm) {
  const char* app = std::getenv("ROVLAK_GUEST_APP");
  const char* report = std::getenv("ROVLAK_GUEST_REPORT");
  if (app == nullptr || report == nullptr) GTEST_SKIP() << "run by Guest.WindowChecksInCyrillicFoldersAndEndsOnSigterm";
  const testing::WindowCheck checked = testing::CheckInWindow(app, testing::LibraryOf(app), report);
  ASSERT_EQ(checked.opened.size(), 1u) << checked.messages.join("\n").toStdString();
  std::printf("checked %s\n", checked.opened[0].c_str());
  std::fflush(stdout);
  kill(getpid(), SIGTERM);
  sleep(10);
  std::printf("still running\n");
}

TEST(Guest, WindowChecksInCyrillicFoldersAndEndsOnSigterm) {
  CyrillicHome home;
  TempDir latin;
  fs::create_directories(latin / "app");
  test::CopyAppFolder(latin / "app");
  WriteBytes(latin / ("reports/" + kReportName), Example());
  for (const auto& [app, report] : {std::pair{home.app, home.report}, {latin / "app", latin / ("reports/" + kReportName)}}) {
    SCOPED_TRACE(app);
    // The test program loads the library of that application folder.
    const Ended run = Spawn({fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=GuestWindowChild.*"},
                            {{"LC_ALL", "C"},
                             {"QT_QPA_PLATFORM", "offscreen"},
                             {"LD_LIBRARY_PATH", app},
                             {"ROVLAK_GUEST_APP", app},
                             {"ROVLAK_GUEST_REPORT", report}},
                            home.dir / "out.txt");
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGTERM) << run.status << "\n" << run.output;
    EXPECT_NE(run.output.find("checked " + fs::path(report).parent_path().string() + "/"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("still running"), std::string::npos) << run.output;
  }
}

// An installation the user may only read: a copy of the application folder that belongs to
// another user (files 0644, folders 0755) when the tests run as root, else one without write
// rights. The lock folder of the database engine is the user's own.
class SharedInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::permissions(dir.str(), fs::perms(0755));
    fs::create_directories(app);
    test::CopyAppFolder(app);
    WriteBytes(report, Example());
    fs::permissions(dir / "reports", fs::perms(0777));
    asRoot = ::geteuid() == 0;
    // The user's own, which nobody else may write: a lock folder others may write is refused.
    fs::create_directories(dir / "lock");
    fs::permissions(dir / "lock", fs::perms(0700));
    if (asRoot) {
      ASSERT_EQ(::chown((dir / "lock").c_str(), 65534, 65534), 0);
    }
    Lock(true);
  }
  void TearDown() override { Lock(false); }

  // Files 0644 (programs 0755) and folders 0755 in root's copy; without write rights in a user's own.
  void Lock(bool locked) {
    const bool writable = asRoot || !locked;
    const fs::perms file = writable ? fs::perms(0644) : fs::perms(0444);
    const fs::perms folder = writable ? fs::perms(0755) : fs::perms(0555);
    const fs::perms program = folder;
    for (const auto& e : fs::recursive_directory_iterator(app)) {
      if (e.is_symlink()) continue;
      const bool runs = e.path().filename() == "Check" || e.path().filename() == "RovlakDb" ||
                        e.path().extension() == ".so";
      fs::permissions(e.path(), e.is_directory() ? folder : runs ? program : file);
    }
    fs::permissions(app, folder);
  }

  Ended Check() {
    std::vector<std::string> args = {app + "/Check", report};
    // As "nobody", who owns nothing of the installation.
    if (asRoot) args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    return Spawn(args, {{"LC_ALL", "C"}, {"FIREBIRD_LOCK", dir / "lock"}}, dir / "reports/out.txt");
  }

  TempDir dir;
  const std::string app = dir / "opt/rovlak";
  const std::string report = dir / ("reports/" + kReportName);
  bool asRoot = false;
};

// The settings file leaves the database's path empty, as an older installation has it: nothing needs
// writing into it, and nothing is said about it.
TEST_F(SharedInstall, ChecksWithTheReadOnlyDatabase) {
  const Ended run = Check();
  EXPECT_TRUE(run.Exited(0)) << run.status << "\n" << run.output;
  EXPECT_EQ(run.output.find("Check.ini"), std::string::npos) << run.output;
  EXPECT_EQ(Protocols(dir / "reports"), (std::vector<std::string>{"exchange", "html", "xml"}));
  EXPECT_FALSE(fs::exists(app + "/CheckErr.log"));
}

// The window of a user who may not write the installation: it keeps the user's last folder in the
// user's own settings file and opens its dialog there (at home before any), says nothing about the
// settings, and leaves the option that only Check.ini holds as it is, saying who may change it.
// Runs as the child of the next test.
TEST(SharedInstallWindowChild, KeepsTheUsersOwnFolders) {
  const char* app = std::getenv("ROVLAK_SHARED_APP");
  const char* reports = std::getenv("ROVLAK_SHARED_REPORTS");
  if (app == nullptr || reports == nullptr) GTEST_SKIP() << "run by SharedInstall.WindowKeepsEachUsersFolders";
  ASSERT_NE(::access(app, W_OK), 0) << "this user may write the installation";
  testing::App();
  testing::FakeLibrary library;
  testing::FakeDialogs dialogs;
  testing::FakeOpener opener;
  const std::string settings = ReadFile(std::string(app) + "/Check.ini");
  const QString report = QString::fromStdString(std::string(reports) + "/" + kReportName);
  {
    TForm1 form({app, library, opener, dialogs});
    dialogs.answers = {report};
    form.LOpenFileClick();
    EXPECT_EQ(dialogs.startFolders.value(0), QDir::homePath());
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join("\n").toStdString();
    QAction* option = testing::Child<QAction>(form, "NDopTarif");
    option->trigger();
    EXPECT_FALSE(option->isChecked());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].startsWith("Настройка не изменена: ")) << dialogs.messages[0].toStdString();
  }
  TForm1 again({app, library, opener, dialogs});
  again.LOpenFileClick();
  EXPECT_EQ(dialogs.startFolders.value(1), QString::fromStdString(std::string(reports) + "/"));
  EXPECT_EQ(ReadFile(std::string(app) + "/Check.ini"), settings);
  EXPECT_NE(ReadFile(std::string(std::getenv("XDG_CONFIG_HOME")) + "/rovlak/Check.ini")
                .find("LASTPATH=" + std::string(reports) + "/"),
            std::string::npos);
}

TEST_F(SharedInstall, WindowKeepsEachUsersFolders) {
  fs::create_directories(dir / "home");
  fs::permissions(dir / "home", fs::perms(0777));
  // Qt's runtime folder, the user's own, or Qt would make one in /tmp.
  fs::create_directories(dir / "runtime");
  fs::permissions(dir / "runtime", fs::perms(0700));
  if (asRoot) {
    ASSERT_EQ(::chown((dir / "runtime").c_str(), 65534, 65534), 0);
  }
  std::vector<std::string> args = {fs::read_symlink("/proc/self/exe").string(),
                                   "--gtest_filter=SharedInstallWindowChild.*"};
  if (asRoot) args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  const Ended run = Spawn(args,
                          {{"LC_ALL", "C"},
                           {"QT_QPA_PLATFORM", "offscreen"},
                           {"HOME", dir / "home"},
                           {"XDG_CONFIG_HOME", dir / "home/.config"},
                           {"XDG_RUNTIME_DIR", dir / "runtime"},
                           {"FIREBIRD_LOCK", dir / "lock"},
                           {"ROVLAK_SHARED_APP", app},
                           {"ROVLAK_SHARED_REPORTS", dir / "reports"}},
                          dir / "reports/window.txt");
  EXPECT_TRUE(run.Exited(0)) << run.status << "\n" << run.output;
  EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

// A failure reads as one line, its reason first and the engine's own message joined into it; where
// the user may not write the error log, the line is the reason alone, and nothing names the log.
// An installation that others may write is refused, and the refused user leaves no log in it.
TEST_F(SharedInstall, AFailureIsOneLineWithItsReasonFirst) {
  Lock(false);
  ini::IniFile(app + "/Check.ini").WriteString("DB", "PATH", "db/Отсутствует.gdb");
  Lock(true);
  Ended run = Check();
  EXPECT_TRUE(run.Exited(2)) << run.status << "\n" << run.output;
  EXPECT_FALSE(fs::exists(app + "/CheckErr.log"));
  EXPECT_TRUE(run.output.starts_with("Справочная база данных не открыта: " + app + "/db/Отсутствует.gdb. Файл базы "
                                     "данных не найден. Проверьте путь [DB] PATH в Check.ini или установите программу "
                                     "заново. Сообщение СУБД: "))
      << run.output;
  EXPECT_TRUE(run.output.ends_with(". Проверка не выполнена, протокол не записан.\n")) << run.output;
  EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
  EXPECT_EQ(run.output.find("журнал"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Подробности"), std::string::npos) << run.output;

  Lock(false);
  ini::IniFile(app + "/Check.ini").WriteString("DB", "PATH", "");
  Lock(true);
  fs::permissions(app, fs::perms(0777));
  run = Check();
  EXPECT_TRUE(run.Exited(2)) << run.status << "\n" << run.output;
  EXPECT_NE(run.output.find("открыта для записи не только владельцу"), std::string::npos) << run.output;
  EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
  EXPECT_FALSE(fs::exists(app + "/CheckErr.log"));
}

// An installation whose path holds a colon (which the engine reads as a server's name) or a
// backslash: the engine never sees that path, and every look-up of a check goes through.
TEST(Guest, AnInstallationWhosePathHoldsAColonOrABackslashChecks) {
  TempDir dir;
  const std::string report = dir / kReportName;
  WriteBytes(report, Example());
  for (const std::string folder : {"srv:rovlak", "C:\\Program Files\\Rovlak"}) {
    SCOPED_TRACE(folder);
    const std::string app = dir / folder;
    test::CopyAppFolder(app);
    const Ended run = Spawn({app + "/Check", report}, {{"LC_ALL", "C"}}, dir / "out.txt");
    EXPECT_TRUE(run.Exited(0)) << run.status << "\n" << run.output;
    EXPECT_FALSE(fs::exists(app + "/CheckErr.log")) << ReadFile(app + "/CheckErr.log");
  }
}

// Where the log is written and holds no more than the line, the line names no log either.
TEST(Guest, ALogThatHoldsTheLineAloneIsNotNamed) {
  TempDir dir;
  const std::string app = dir / "app";
  test::CopyAppFolder(app);
  ini::IniFile(app + "/Check.ini").WriteString("DB", "PATH", "db/Отсутствует.gdb");
  const std::string report = dir / kReportName;
  WriteBytes(report, Example());
  const Ended run = Spawn({app + "/Check", report}, {{"LC_ALL", "C"}}, dir / "out.txt");
  EXPECT_TRUE(run.Exited(2)) << run.status << "\n" << run.output;
  EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
  EXPECT_EQ(run.output.find("Подробности"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("CheckErr.log"), std::string::npos) << run.output;
  const std::string log = ReadFile(app + "/CheckErr.log");
  EXPECT_NE(log.find("Справочная база данных не открыта: " + app + "/db/Отсутствует.gdb"), std::string::npos) << log;
}

// Lock folders that others may write are refused in one line: the reason and what to do first (with
// the command that makes a folder that serves), the rule after them. FIREBIRD_LOCK=/tmp, and a folder
// made by a plain mkdir under umask 002; one made by the command the line names serves.
TEST(Guest, ALockFolderOthersMayWriteIsRefusedWithWhatToDoFirst) {
  TempDir dir;
  const std::string app = dir / "app", home = dir / "home";
  test::CopyAppFolder(app);
  fs::create_directory(home);
  fs::permissions(home, fs::perms(0700));
  const std::string report = dir / kReportName;
  WriteBytes(report, Example());
  const std::map<std::string, std::string> session = {{"LC_ALL", "C"}, {"HOME", home}};
  const auto shell = [&](const std::string& command) {
    return Spawn({"/bin/sh", "-c", "umask 002 && " + command}, session, dir / "sh.txt").Exited(0);
  };
  ASSERT_TRUE(shell("mkdir ~/fblock"));
  const std::string rule = ". Правило: ";
  const std::pair<std::string, std::string> cases[] = {
      {"/tmp", "Папка /tmp из переменной FIREBIRD_LOCK открыта для записи не только владельцу. Укажите в "
               "FIREBIRD_LOCK свою папку (mkdir -m 700 ~/fblock) или уберите переменную FIREBIRD_LOCK" + rule},
      {home + "/fblock", "Папка " + home + "/fblock из переменной FIREBIRD_LOCK открыта для записи не только "
                         "владельцу. Выполните chmod 700 ~/fblock (новую папку создавайте так: mkdir -m 700 "
                         "~/fblock) или уберите переменную FIREBIRD_LOCK" + rule},
  };
  for (const auto& [folder, said] : cases) {
    SCOPED_TRACE(folder);
    auto env = session;
    env["FIREBIRD_LOCK"] = folder;
    const Ended run = Spawn({app + "/Check", report}, env, dir / "out.txt");
    EXPECT_TRUE(run.Exited(2)) << run.status << "\n" << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    EXPECT_TRUE(run.output.starts_with(said)) << run.output;
    EXPECT_NE(run.output.find("запрещены. Проверка не выполнена, протокол не записан."), std::string::npos)
        << run.output;
  }
  ASSERT_TRUE(shell("mkdir -m 700 ~/fblock2"));
  auto env = session;
  env["FIREBIRD_LOCK"] = home + "/fblock2";
  const Ended run = Spawn({app + "/Check", report}, env, dir / "out.txt");
  EXPECT_TRUE(run.Exited(0)) << run.status << "\n" << run.output;
}

// The value after "name=" on a line of a host's output.
std::string Said(const std::string& output, const std::string& name) {
  const std::size_t at = output.find("\n" + name + "=") != std::string::npos ? output.find("\n" + name + "=") + 1
                         : output.starts_with(name + "=")                     ? 0
                                                                              : std::string::npos;
  if (at == std::string::npos) return "(not said)";
  const std::size_t from = at + name.size() + 1;
  return output.substr(from, output.find('\n', from) - from);
}

bool Runs(const std::string& pid) {
  const std::string stat = ReadFile("/proc/" + pid + "/stat");
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

// Hosts that do to their process what hosts do (guest_host.c): the database helper is started by the
// library's own folder's path, holds nothing of the host's, is signalled through nothing that could
// name a process of the host's, and the library never uses a descriptor that is no longer its own.
TEST(Guest, HostsProcessStaysTheHosts) {
  const HostFolder host;
  const auto run = [&](const std::string& mode, std::vector<std::string> more = {}) {
    const std::string out = host.dir / (mode + "/");
    fs::create_directories(out);
    std::vector<std::string> args = {GUEST_HOST, host.dir / "app", host.report, out, mode};
    args.insert(args.end(), more.begin(), more.end());
    return Spawn(args, {}, host.dir / (mode + ".txt"));
  };
  {
    SCOPED_TRACE("loaded by a relative name, then in a folder with a program of the helper's name");
    const std::string planted = host.dir / "planted";
    fs::create_directories(planted);
    WriteBytes(planted + "/RovlakDb", "#!/bin/sh\ntouch " + test::ShellQuote(planted + "/ran") + "\n");
    fs::permissions(planted + "/RovlakDb", fs::perms(0755));
    const Ended ended = run("planted", {planted});
    EXPECT_EQ(Said(ended.output, "check"), "0") << ended.output;
    EXPECT_FALSE(fs::exists(planted + "/ran"));
    EXPECT_EQ(Protocols(host.dir / "planted/").size(), 1u) << ended.output;
  }
  // Also where a container's profile refuses unshare: nothing of the start may rely on it.
  for (const char* refused : {"", "unshare=1"}) {
    SCOPED_TRACE(std::string("descriptors the host opened without close-on-exec, closed after a check ") + refused);
    const std::string out = host.dir / "descriptors/";
    fs::create_directories(out);
    std::vector<std::string> args = {GUEST_HOST, host.dir / "app", host.report, out, "descriptors"};
    if (*refused != '\0') args.insert(args.begin(), {REFUSE_CALLS, refused});
    const Ended ended = Spawn(args, {}, host.dir / "descriptors.txt");
    EXPECT_EQ(Said(ended.output, "check"), "0") << ended.output;
    EXPECT_EQ(Said(ended.output, "cwd"), "/") << ended.output;
    EXPECT_EQ(Said(ended.output, "fd2"), "/dev/null") << ended.output;
    EXPECT_EQ(Said(ended.output, "rebind"), "ok") << ended.output;
    EXPECT_EQ(Said(ended.output, "flock"), "ok") << ended.output;
    EXPECT_EQ(Said(ended.output, "pipe"), "eof") << ended.output;
  }
  {
    SCOPED_TRACE("a fork's child, and the parent's end while it lives");
    const Ended ended = run("fork");
    EXPECT_EQ(Said(ended.output, "child read"), "input") << ended.output;
    EXPECT_EQ(Said(ended.output, "child fds"), "same") << ended.output;
    const std::string helper = Said(ended.output, "helper"), child = Said(ended.output, "child");
    ASSERT_TRUE(Runs(child)) << ended.output;
    for (int i = 0; i < 100 && Runs(helper); ++i) usleep(50000);
    EXPECT_FALSE(Runs(helper)) << "the parent's helper outlives the parent\n" << ended.output;
    kill(std::stoi(child), SIGKILL);
  }
  {
    SCOPED_TRACE("a host that ignores SIGCHLD, whose helper was killed and whose job took its pid");
    const Ended ended = run("reaper");
    EXPECT_EQ(ended.output.find("check=1"), std::string::npos) << ended.output;
    EXPECT_EQ(Said(ended.output, "host child alive"), "1") << ended.output;
  }
  {
    SCOPED_TRACE("a host that closes every descriptor between two checks and opens its own");
    const Ended ended = run("closefrom");
    EXPECT_EQ(ended.output.find("check=1"), std::string::npos) << ended.output;
    EXPECT_EQ(Said(ended.output, "host got"), "0") << ended.output;
    // A second check that waited for an answer on the host's descriptors would take many times the
    // first, whose helper's start it repeats: the process against itself, not against a clock.
    EXPECT_LT(std::stoi("0" + Said(ended.output, "ms")), 5 * std::stoi("0" + Said(ended.output, "first ms")) + 1)
        << ended.output;
    EXPECT_EQ(Protocols(host.dir / "closefrom/").size(), 2u) << ended.output;
  }
}

// What a host that is not sanitized needs to load the sanitized library, and `more` preloaded after it.
std::map<std::string, std::string> Preloaded(const std::string& more = "") {
  std::map<std::string, std::string> env;
  std::string preload;
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's runtime goes first.
  std::istringstream maps(ReadFile("/proc/self/maps"));
  for (std::string line; std::getline(maps, line) && preload.empty();)
    if (line.find("/libasan.so") != std::string::npos) preload = line.substr(line.find('/'));
  env["ASAN_OPTIONS"] = "detect_leaks=0:verify_asan_link_order=0";
#endif
  if (!more.empty()) preload += (preload.empty() ? "" : ":") + more;
  if (!preload.empty()) env["LD_PRELOAD"] = preload;
  return env;
}

// A Python host's os.fork child after a check reads its own standard input and holds nothing of the
// library's; the helper is no child of the host's that a wait for any child could return.
TEST(Guest, PythonHostsForkedChildKeepsItsInput) {
  const HostFolder host;
  const std::string out = host.dir / "out/";
  fs::create_directories(out);
  const Ended ended = Spawn({"/usr/bin/python3", GUEST_HOST_PY, host.dir / "app/libRovlak.so", host.report, out},
                            Preloaded(), host.dir / "out.txt");
  EXPECT_TRUE(ended.Exited(0)) << ended.output;
  EXPECT_EQ(Said(ended.output, "check"), "0") << ended.output;
  EXPECT_EQ(Said(ended.output, "waitpid"), "none") << ended.output;
  EXPECT_EQ(Said(ended.output, "child read"), "input") << ended.output;
  EXPECT_EQ(Said(ended.output, "child fds"), "same") << ended.output;
}

// The helper starts where a container's profile or an older kernel refuses clone3, close_range or
// close_range's CLOEXEC flag: the program and a C host check. Where no process can be started at all
// the line names the missing call in words.
TEST(Guest, StartsWhereCallsAreRefused) {
  const HostFolder host;
  // (clone3 refused with EPERM: the C library itself then starts no thread.)
  for (const char* rule : {"clone3=38", "close_range=38", "close_range=22", "close_range=1",
                           "close_range&4=22", "clone3=38,close_range=38"}) {
    SCOPED_TRACE(rule);
    const std::string out = host.dir / (std::string("out-") + rule + "/");
    fs::create_directories(out);
    const Ended program = Spawn({REFUSE_CALLS, rule, host.dir / "app/Check", host.report, out}, {}, host.dir / "run.txt");
    EXPECT_TRUE(program.Exited(0)) << program.status << "\n" << program.output;
    const Ended hosted = Spawn({REFUSE_CALLS, rule, GUEST_HOST, host.dir / "app", host.report, out, "check"}, {},
                               host.dir / "run.txt");
    EXPECT_EQ(Said(hosted.output, "check"), "0") << hosted.output;
    EXPECT_EQ(Protocols(out).size(), 3u) << program.output << hosted.output;
  }
  const Ended none = Spawn({REFUSE_CALLS, "clone=38", host.dir / "app/Check", host.report},
                           {{"ASAN_OPTIONS", "detect_leaks=0"}}, host.dir / "run.txt");
  EXPECT_TRUE(none.Exited(2)) << none.status << "\n" << none.output;
  EXPECT_NE(none.output.find("ядро системы не поддерживает нужный системный вызов"), std::string::npos) << none.output;
  EXPECT_EQ(none.output.find("системная ошибка"), std::string::npos) << none.output;
}

// A host that closes every descriptor (closefrom) and opens eventfds, epolls and pidfds of its own on
// the numbers the library had, where every such descriptor has one inode (kernels before 6.9): its
// job is neither waited for, nor killed, nor reaped, and no descriptor of its is closed, also in a
// child it forks then. A pidfd of a process the host has reaped names no process, as the library's
// own would once reaped: never taken for the library's. Each kind lands on each of the library's
// numbers in one of the runs.
TEST(Guest, HostsAnonymousDescriptorsStayItsOwn) {
  const HostFolder host;
  for (const char* first : {"0", "1", "2", "3"}) {
    SCOPED_TRACE(first);
    const std::string out = host.dir / (std::string("own") + first + "/");
    fs::create_directories(out);
    const Ended ended = Spawn({GUEST_HOST, host.dir / "app", host.report, out, "own", first},
                              Preloaded(rovlak::test::Preloadable(SHARED_ANON_INODE)), host.dir / "run.txt");
    EXPECT_EQ(ended.output.find("check=1"), std::string::npos) << ended.output;
    EXPECT_EQ(Said(ended.output, "job alive"), "1") << ended.output;
    EXPECT_EQ(Said(ended.output, "host fds"), "ok") << ended.output;
    EXPECT_EQ(Said(ended.output, "child fds"), "ok") << ended.output;
    EXPECT_LT(std::stoi("0" + Said(ended.output, "ms")), 5 * std::stoi("0" + Said(ended.output, "first ms")) + 1)
        << ended.output;
    EXPECT_EQ(Protocols(out).size(), 2u) << ended.output;
  }
}

// The host is never signalled for the helper, and no wait of its returns it or waits for it, also
// once the helper was killed. A child subreaper is the one exception: the helper's first process is
// its child once the process that started it has ended, and its end is the host's to reap.
TEST(Guest, HelperIsNoChildTheHostSees) {
  const HostFolder host;
  for (const char* subreaper : {"", "subreaper"}) {
    SCOPED_TRACE(subreaper);
    const std::string out = host.dir / (std::string("children") + subreaper + "/");
    fs::create_directories(out);
    const Ended ended =
        Spawn({GUEST_HOST, host.dir / "app", host.report, out, "children", subreaper}, {}, host.dir / "run.txt");
    EXPECT_TRUE(ended.Exited(0)) << ended.status << "\n" << ended.output;
    EXPECT_EQ(ended.output.find("check=1"), std::string::npos) << ended.output;
    if (*subreaper == '\0') {
      EXPECT_EQ(Said(ended.output, "sigchld"), "0") << ended.output;
      EXPECT_EQ(Said(ended.output, "wait any"), "-1") << ended.output;
      EXPECT_NE(ended.output.find("wait all=done"), std::string::npos) << ended.output;
    } else {
      EXPECT_EQ(Said(ended.output, "wait any"), "1") << ended.output;
    }
  }
}

// While one thread starts helper after helper, other threads fork: no child keeps the library's
// socket or pidfd.
TEST(Guest, ForkWhileAHelperStartsKeepsNothingOfIt) {
  const HostFolder host;
  const std::string out = host.dir / "race/";
  fs::create_directories(out);
  const Ended ended =
      Spawn({GUEST_HOST, host.dir / "app", host.report, out, "forkrace", "40"}, {{"ASAN_OPTIONS", "detect_leaks=0"}},
            host.dir / "run.txt");
  // (A check right after the kill may still meet the dying helper and fail: only what children keep counts.)
  EXPECT_GT(std::stoi("0" + Said(ended.output, "forks")), 0) << ended.output;
  EXPECT_EQ(Said(ended.output, "kept"), "0") << ended.output;
}

// A host that holds much memory pays nothing for its helper: the helper's start copies none of its
// pages, so a later write to each of them takes no more page faults than before (a page shared with
// a fork's child takes one on its first write: 65 536 here).
TEST(Guest, LargeHostsPagesStayItsOwn) {
  const HostFolder host;
  const std::string out = host.dir / "large/";
  fs::create_directories(out);
  const Ended ended = Spawn({GUEST_HOST, host.dir / "app", host.report, out, "large", "256"}, {}, host.dir / "run.txt");
  EXPECT_EQ(Said(ended.output, "check"), "0") << ended.output;
  const int before = std::stoi("0" + Said(ended.output, "pass before"));
  const int after = std::stoi("0" + Said(ended.output, "pass after"));
  EXPECT_LE(after, before + 64) << ended.output;
}

// Whether this process may become user `uid` (root, or CAP_SETUID).
bool CanBecome(uid_t uid) {
  const pid_t probe = ::fork();
  if (probe == 0) ::_exit(::setgroups(0, nullptr) == 0 && ::setgid(uid) == 0 && ::setuid(uid) == 0 ? 0 : 1);
  int probed = 0;
  ::waitpid(probe, &probed, 0);
  return WIFEXITED(probed) && WEXITSTATUS(probed) == 0;
}

// A folder for the protocols of a host that runs as another user.
std::string SharedOut(const HostFolder& host) {
  const std::string out = host.dir / "out/";
  fs::create_directories(out);
  fs::permissions(host.dir.str(), fs::perms(0755));
  fs::permissions(out, fs::perms(0777));
  return out;
}

// At the user's process limit (ulimit -u) a host's check and the program say so, in one Russian
// line, and not that memory ran short or a bare error number.
TEST(Guest, ProcessLimitIsSaidAsSuch) {
  // The limit is tried on a user nobody else runs as; becoming one needs root (or CAP_SETUID).
  if (!CanBecome(54321)) GTEST_SKIP() << "becoming another user (54321) needs root: this test runs as user " << ::geteuid();
  const HostFolder host;
  const std::string out = SharedOut(host);
  const std::string user = "54321";  // a user nobody else runs as: its processes are these alone
  for (const auto& args : {std::vector<std::string>{GUEST_HOST, host.dir / "app", host.report, out, "nproc", user},
                           std::vector<std::string>{GUEST_HOST, "exec", user, host.dir / "app/Check", host.report}}) {
    SCOPED_TRACE(args[1]);
    const Ended ended = Spawn(args, {{"LC_ALL", "C"}}, host.dir / "run.txt");
    std::string said = ended.output;
    for (const std::string& protocol : Protocols(out)) said += ReadFile(out + "/" + protocol);
    EXPECT_NE(said.find("предел числа процессов пользователя (ulimit -u)"), std::string::npos) << said;
    EXPECT_EQ(said.find("Недостаточно памяти"), std::string::npos) << said;
    EXPECT_EQ(said.find("системная ошибка"), std::string::npos) << said;
  }
}

// A limit that the user's other tasks fill for a moment (a parallel build, another program's burst)
// delays the check until they end, and does not fail it: the limit refuses the library's start of
// its helper, the tasks then end, and the start is tried again.
TEST(Guest, AProcessLimitFullForAMomentOnlyDelaysTheCheck) {
  if (!CanBecome(54322)) GTEST_SKIP() << "becoming another user (54322) needs root: this test runs as user " << ::geteuid();
  const HostFolder host;
  const std::string out = SharedOut(host);
  const Ended ended = Spawn({GUEST_HOST, host.dir / "app", host.report, out, "nprocfull", "54322"}, {}, host.dir / "run.txt");
  EXPECT_GT(std::stoi("0" + Said(ended.output, "filled")), 0) << ended.output;
  EXPECT_GT(std::stoi("0" + Said(ended.output, "refused")), 0) << ended.output;
  EXPECT_EQ(Said(ended.output, "check"), "0") << ended.output;
  EXPECT_EQ(Protocols(out).size(), 1u) << ended.output;
}

// The processes of the session `session` (a host's, which its helper keeps: the helper starts with an
// environment of the library's, but in its host's session).
std::vector<pid_t> Tagged(pid_t session) {
  std::vector<pid_t> found;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos || std::stoi(name) == ::getpid()) continue;
    const std::string stat = ReadFile(e.path() / "stat");
    const std::size_t close = stat.rfind(')');
    // After the name: the state, the parent, the process group and the session.
    std::istringstream fields(close == std::string::npos ? std::string() : stat.substr(close + 2));
    std::string state;
    long parent = 0, group = 0, its = 0;
    if (fields >> state >> parent >> group >> its && its == session && Runs(name)) found.push_back(std::stoi(name));
  }
  return found;
}

std::string Comm(pid_t pid) {
  std::string name = ReadFile("/proc/" + std::to_string(pid) + "/comm");
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A host whose standard output and error a reader here holds: whether the reader saw their end of
// file after the host ended (within minutes), whether a helper of the host's was ever seen holding
// them (which would keep a reader waiting for as long as the helper lives), and what was said.
struct Piped {
  std::string output;
  bool eof = false;
  bool heldByHelper = false;
  pid_t session = 0;  // the host's, a session of its own
};

// Whether process `pid` holds a descriptor of the pipe whose inode is `inode`.
bool HoldsPipe(pid_t pid, ino_t inode) {
  std::error_code error;
  const std::string pipe = "pipe:[" + std::to_string(inode) + "]";
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
    if (fs::read_symlink(e.path(), error).string() == pipe) return true;
  return false;
}

// Runs `args` in a session of its own; once a helper of its runs, `started` is called with the host's
// process (the one not named `timeout`).
Piped RunPiped(const std::vector<std::string>& args, const std::function<void(pid_t)>& started) {
  int ends[2];
  Piped piped;
  if (::pipe2(ends, O_CLOEXEC) != 0) return piped;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(ends[1], 1);
    ::dup2(ends[1], 2);
    ::setsid();
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(ends[1]);
  piped.session = pid;
  struct stat pipeStat {};
  ::fstat(ends[0], &pipeStat);
  bool told = false;
  std::int64_t endedAt = -1, eofAt = -1;
  const std::int64_t until = NowMs() + 300000;
  while (eofAt < 0) {
    pollfd p{ends[0], POLLIN, 0};
    ::poll(&p, 1, 20);
    if (p.revents != 0) {
      char buffer[4096];
      const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
      if (n <= 0) eofAt = NowMs();
      else piped.output.append(buffer, static_cast<std::size_t>(n));
    }
    if (endedAt < 0 && ::waitpid(pid, nullptr, WNOHANG) == pid) endedAt = NowMs();
    if (NowMs() > until) break;
    if (!piped.heldByHelper || (!told && endedAt < 0)) {
      pid_t host = 0;
      bool helper = false;
      for (const pid_t p : Tagged(pid)) {
        if (Comm(p) == "RovlakDb") {
          helper = true;
          if (HoldsPipe(p, pipeStat.st_ino)) piped.heldByHelper = true;
        } else if (Comm(p) != "timeout") {
          host = p;
        }
      }
      if (told || endedAt >= 0) continue;
      if (helper && host > 0) {
        told = true;
        started(host);
      }
    }
  }
  if (endedAt < 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    endedAt = NowMs();
  }
  piped.eof = eofAt >= 0;
  ::close(ends[0]);
  return piped;
}

// Where a container's profile refuses unshare, a C host and the program that end by exit, SIGKILL
// or `timeout` leave nothing of the library's behind: no helper holds their output, so its readers
// see its end of file once the host ends, and the helper's processes end.
TEST(Guest, AHostsEndLeavesNothingWhereUnshareIsRefused) {
  const HostFolder host;
  const std::string out = host.dir / "out/", app = host.dir / "app";
  fs::create_directories(out);
  const auto stop = [](pid_t p) { ::kill(p, SIGSTOP); };  // the program holds its helper until it ends
  const auto kill = [](pid_t p) { ::kill(p, SIGKILL); };
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::function<void(pid_t)> started;
  } cases[] = {
      {"a C host that exits", {GUEST_HOST, app, host.report, out, "check"}, [](pid_t) {}},
      {"a C host killed", {GUEST_HOST, app, host.report, out, "hold"}, kill},
      {"a C host ended by timeout", {"/usr/bin/timeout", "10", GUEST_HOST, app, host.report, out, "hold"}, [](pid_t) {}},
      {"the program that exits", {app + "/Check", host.report, out}, [](pid_t) {}},
      {"the program killed", {app + "/Check", host.report, out}, [&](pid_t p) { stop(p), kill(p); }},
      {"the program ended by timeout", {"/usr/bin/timeout", "10", app + "/Check", host.report, out}, stop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), {REFUSE_CALLS, "unshare=1"});
    const Piped piped = RunPiped(args, c.started);
    EXPECT_TRUE(piped.eof) << piped.output;
    EXPECT_FALSE(piped.heldByHelper) << piped.output;
    // The helper ends by itself: a guard of minutes, not a bound of the machine's clock.
    for (int i = 0; i < 6000 && !Tagged(piped.session).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Tagged(piped.session), std::vector<pid_t>{}) << piped.output;
    for (const pid_t p : Tagged(piped.session)) ::kill(p, SIGKILL);
  }
}

// A host that checks as root and then becomes another user keeps no process of the library's in its
// memory (none runs as root in it for the unprivileged host to take over), and checks on.
TEST(Guest, NoProcessOfTheLibrarysSharesItsHostsMemory) {
  if (::geteuid() != 0) GTEST_SKIP() << "a host that drops root needs root";
  const HostFolder host;
  const std::string out = host.dir / "out/";
  fs::create_directories(out);
  fs::permissions(host.dir.str(), fs::perms(0755));
  fs::permissions(out, fs::perms(0777));
  const Ended ended = Spawn({GUEST_HOST, host.dir / "app", host.report, out, "sharers", "65534"}, {}, host.dir / "run.txt");
  if (Said(ended.output, "sharers") == "unknown") GTEST_SKIP() << "the kernel has no kcmp";
  EXPECT_EQ(Said(ended.output, "sharers"), "0") << ended.output;
  EXPECT_EQ(ended.output.find("check=1"), std::string::npos) << ended.output;
  EXPECT_TRUE(ended.Exited(0)) << ended.status << "\n" << ended.output;
}

// A host that checks as root and then becomes another user, who writes on the library's socket: the
// helper serves only the identity it was started with, so the request of the other ends it and
// changes nothing (no copy of the database is made where only root may write), and the host's next
// check runs in a helper of its new identity.
TEST(Guest, AHostThatDropsRootGetsAHelperOfItsNewIdentity) {
  if (::geteuid() != 0) GTEST_SKIP() << "a host that drops root needs root";
  const HostFolder host;
  const std::string out = host.dir / "out/", db = host.dir / "app/db";
  fs::create_directories(out);
  fs::permissions(host.dir.str(), fs::perms(0755));
  fs::permissions(out, fs::perms(0777));
  auto names = [&] {
    std::set<std::string> all;
    for (const auto& e : fs::directory_iterator(db)) all.insert(e.path().filename().string());
    return all;
  };
  const std::set<std::string> before = names();
  const Ended ended = Spawn({GUEST_HOST, host.dir / "app", host.report, out, "drop", "65534"}, {}, host.dir / "run.txt");
  EXPECT_EQ(Said(ended.output, "sent"), "yes") << ended.output;
  EXPECT_EQ(Said(ended.output, "root helper gone"), "yes") << ended.output;
  EXPECT_EQ(Said(ended.output, "helper uid"), "65534") << ended.output;
  EXPECT_EQ(ended.output.find("check=1"), std::string::npos) << ended.output;
  EXPECT_TRUE(ended.Exited(0)) << ended.status << "\n" << ended.output;
  EXPECT_EQ(names(), before);
}

// A host that checked from a mounted disc's folder and left it can unmount the disc.
TEST(Guest, TheFolderAHostCheckedFromUnmounts) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  const HostFolder host;
  const std::string out = host.dir / "out/", disc = host.dir / "disc";
  fs::create_directories(out);
  fs::create_directories(disc);
  const Ended ended = Spawn({"/usr/bin/unshare", "-m", GUEST_HOST, host.dir / "app", host.report, out, "mounted", disc},
                            {}, host.dir / "run.txt");
  EXPECT_EQ(Said(ended.output, "check"), "0") << ended.output;
  EXPECT_EQ(Said(ended.output, "umount"), "ok") << ended.output;
}

// A process of the helper's start killed at each of its steps: the call returns, failed, with its
// reason on standard error, and the host's fork after it works.
TEST(Guest, AHelperKilledWhileItStartsFailsTheCallAlone) {
  const HostFolder host;
  for (const char* step : {"intermediate", "program", "keeper", "engine"}) {
    SCOPED_TRACE(step);
    const std::string out = host.dir / (std::string(step) + "/");
    fs::create_directories(out);
    // A host that hangs on its fault ignores SIGTERM (it blocks every signal while it starts): KILL
    // follows.
    const Ended ended = Spawn({"/usr/bin/timeout", "-k", "5", "60", GUEST_HOST, host.dir / "app", host.report, out, "killed", step},
                              {{"ASAN_OPTIONS", "detect_leaks=0"}}, host.dir / "run.txt");
    EXPECT_TRUE(ended.Exited(1)) << ended.status << "\n" << ended.output;
    EXPECT_EQ(Said(ended.output, "check"), "1") << ended.output;
    EXPECT_NE(ended.output.find("СУБД"), std::string::npos) << ended.output;
    // The program ran: no reason of a start that never happened.
    EXPECT_EQ(ended.output.find("не запустилась"), std::string::npos) << ended.output;
    EXPECT_EQ(Said(ended.output, "fork"), "ok") << ended.output;
  }
}

// RovlakDb's first process killed by another as soon as it runs (an administrator, the OOM killer):
// the call says that it ended before its first answer, no cause nobody saw. The host is a child
// subreaper, so that the process passes to it and is found at once; a kill that came after the
// first answer shows nothing, and the host is run again.
TEST(Guest, AHelperKilledBeforeItsFirstAnswerIsSaidSo) {
  const HostFolder host;
  const std::string out = host.dir / "out/";
  fs::create_directories(out);
  Ended ended;
  for (int tries = 0; tries < 5; ++tries) {
    ended = Spawn({"/usr/bin/timeout", "-k", "5", "60", GUEST_HOST, host.dir / "app", host.report, out, "firstkilled"},
                  {{"ASAN_OPTIONS", "detect_leaks=0"}}, host.dir / "run.txt");
    if (ended.output.find("до первого ответа") != std::string::npos ||
        ended.output.find("не запустилась") != std::string::npos)
      break;
  }
  EXPECT_EQ(Said(ended.output, "killed"), "1") << ended.output;
  EXPECT_EQ(Said(ended.output, "check"), "1") << ended.output;
  EXPECT_NE(ended.output.find("RovlakDb завершился до первого ответа"), std::string::npos) << ended.output;
  EXPECT_EQ(ended.output.find("не запустилась"), std::string::npos) << ended.output;
}

// `ps` and `pgrep -f` see one process of the host's command line, the host, and the helper's
// processes by their name alone.
TEST(Guest, PsShowsTheHelperAsRovlakDbAlone) {
  const HostFolder host;
  const std::string out = host.dir / "out/";
  fs::create_directories(out);
  const Ended ended = Spawn({GUEST_HOST, host.dir / "app", host.report, out, "ps"}, {}, host.dir / "run.txt");
  EXPECT_EQ(Said(ended.output, "check"), "0") << ended.output;
  EXPECT_EQ(Said(ended.output, "copies"), "0") << ended.output;
  EXPECT_EQ(Said(ended.output, "helper names"), "RovlakDb,RovlakDb") << ended.output;
}

// A host whose other libraries, loaded at run time, have used up the static TLS block's room loads
// the library and checks: it takes none of that room.
TEST(Guest, LoadsWhereTheStaticTlsRoomIsUsedUp) {
  const HostFolder host;
  const std::string out = host.dir / "out/";
  fs::create_directories(out);
  const Ended ended = Spawn({GUEST_HOST, host.dir / "app", host.report, out, "tlsfull", TLS_HOG}, {}, host.dir / "run.txt");
  EXPECT_NE(ended.output.find("hog error="), std::string::npos) << ended.output;
  EXPECT_EQ(Said(ended.output, "check"), "0") << ended.output;
}

// Under valgrind, which runs a clone that shares memory until exec as a fork and answers for the
// program it runs only at /proc/self/exe, a program starts (or is said not to), its starter lives and
// finds its own folder: the start alone here where the library is sanitized (the sanitizers and
// valgrind exclude each other), a C host's check and the program's too where it is not.
TEST(Guest, StartsUnderValgrind) {
  if (::access("/usr/bin/valgrind", X_OK) != 0) GTEST_SKIP() << "valgrind is not installed";
  const HostFolder host;
  const std::string out = host.dir / "out";
  fs::create_directories(out);
  const Ended probe = Spawn({"/usr/bin/valgrind", "-q", "--error-exitcode=9", START_PROBE, out}, {}, host.dir / "run.txt");
  EXPECT_TRUE(probe.Exited(0)) << probe.status << "\n" << probe.output;
  EXPECT_EQ(Said(probe.output, "program"), "ran") << probe.output;
  EXPECT_EQ(Said(probe.output, "missing"), std::strerror(ENOENT)) << probe.output;
  EXPECT_EQ(Said(probe.output, "child"), "ended 3") << probe.output;
  EXPECT_EQ(Said(probe.output, "module dir"), fs::canonical(fs::path(START_PROBE).parent_path()).string()) << probe.output;
#if !defined(__SANITIZE_ADDRESS__)
  const Ended program = Spawn({"/usr/bin/valgrind", "-q", host.dir / "app/Check", host.report, out + "/"}, {}, host.dir / "run.txt");
  EXPECT_TRUE(program.Exited(0)) << program.status << "\n" << program.output;
  const Ended hosted =
      Spawn({"/usr/bin/valgrind", "-q", GUEST_HOST, host.dir / "app", host.report, out + "/", "check"}, {}, host.dir / "run.txt");
  EXPECT_TRUE(hosted.Exited(0)) << hosted.status << "\n" << hosted.output;
  EXPECT_EQ(Said(hosted.output, "check"), "0") << hosted.output;
#endif
}

}  // namespace
}  // namespace rovlak
