// The program and the library where users keep them: application, report and protocol folders with
// Cyrillic names in any locale, hosts with signal handlers of their own, the window ended by a
// signal, and an installation that the user may read but not write. Each case runs in a process of
// its own, which starts with no locale and no database engine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QPushButton>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "desktop/core/library.h"
#include "platform/ini/ini.h"
#include "tests/desktop/check_run.h"
#include "tests/desktop/ui_support.h"
#include "tests/support/appfolder.h"

extern char** environ;

namespace rovlak {
namespace {

namespace fs = std::filesystem;
using testing::Example;
using testing::kExample;
using testing::Protocols;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteBytes;

struct Ended {
  int status = -1;
  std::string output;  // standard output and error together
  bool Exited(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

// Runs the program with this process's environment less its locale, its database client settings
// and its library path, plus `set`.
Ended Spawn(const std::vector<std::string>& args, const std::map<std::string, std::string>& set,
          const std::string& outFile) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string v = *e;
    const std::string name = v.substr(0, v.find('='));
    if (name == "LANG" || name.starts_with("LC_") || name.starts_with("FIREBIRD") || name == "LD_LIBRARY_PATH" ||
        set.count(name))
      continue;
    env.push_back(v);
  }
  for (const auto& [name, value] : set) env.push_back(name + "=" + value);
  std::vector<char*> envp, argv;
  for (std::string& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<std::string> a = args;
  for (std::string& v : a) argv.push_back(v.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  Ended r;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
    while (waitpid(pid, &r.status, 0) < 0 && errno == EINTR) {
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  r.output = ReadFile(outFile);
  return r;
}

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

// A host that loads the library and never sets a locale, with its own handlers of SIGINT and
// SIGTERM: the database opens from a Cyrillic folder, the host's handlers run, and the next check
// still works.
TEST(Guest, HostWithoutLocaleAndWithItsOwnSignalHandlers) {
  CyrillicHome home;
  TempDir latin;
  fs::create_directories(latin / "app");
  test::CopyAppFolder(latin / "app");
  struct Case {
    const char* what;
    std::string app;
    const char* locale;
    bool withSignals;
  } cases[] = {
      {"Cyrillic folders, C locale", home.app, "C", false},
      {"Cyrillic folders, C.UTF-8", home.app, "C.UTF-8", false},
      {"signals", latin / "app", "C", true},
      {"Cyrillic folders and signals", home.app, "C", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {HOST_HELPER, c.app + "/libRovlak.so", home.report, home.protocols};
    if (c.withSignals) args.push_back("signals");
    const Ended run = Spawn(args, {{"LC_ALL", c.locale}}, home.dir / "out.txt");
    EXPECT_TRUE(run.Exited(0)) << run.status << "\n" << run.output << ReadFile(c.app + "/CheckErr.log");
    EXPECT_EQ(Protocols(home.protocols), (std::vector<std::string>{"html", "html", "xml", "xml"}));
    test::RemoveProtocols(home.protocols);
    test::RemoveProtocols(fs::path(home.report).parent_path());
  }
}

// The window checks a report with LC_ALL=C, and then ends on SIGTERM as a Qt program does. Runs as
// the child of the next test.
TEST(GuestWindowChild, ChecksAndEndsOnSigterm) {
  const char* app = std::getenv("ROVLAK_GUEST_APP");
  const char* report = std::getenv("ROVLAK_GUEST_REPORT");
  if (app == nullptr || report == nullptr) GTEST_SKIP() << "run by Guest.WindowChecksInCyrillicFoldersAndEndsOnSigterm";
  testing::App();
  testing::FakeDialogs dialogs;
  testing::FakeOpener opener;
  TForm1 form({app, ExportedLibrary(), opener, dialogs});
  testing::Drop(form, {QString::fromStdString(report)});
  testing::Child<QPushButton>(form, "btnCheck")->click();
  ASSERT_EQ(opener.opened.size(), 1u) << dialogs.messages.join("\n").toStdString();
  std::printf("checked %s\n", opener.opened[0].c_str());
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
// rights. The lock folder of the database engine is one the user may write.
class SharedInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::permissions(dir.str(), fs::perms(0755));
    fs::create_directories(app);
    test::CopyAppFolder(app);
    WriteBytes(report, Example());
    fs::create_directories(dir / "lock");
    fs::permissions(dir / "reports", fs::perms(0777));
    fs::permissions(dir / "lock", fs::perms(0777));
    asRoot = ::geteuid() == 0;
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
      const bool runs = e.path().filename() == "Check" || e.path().extension() == ".so";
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

TEST_F(SharedInstall, ChecksWithTheReadOnlyDatabase) {
  const Ended run = Check();
  EXPECT_TRUE(run.Exited(0)) << run.status << "\n" << run.output;
  EXPECT_EQ(Protocols(dir / "reports"), (std::vector<std::string>{"exchange", "html", "xml"}));
  EXPECT_FALSE(fs::exists(app + "/CheckErr.log"));
}

// The error log cannot be written: its line goes to standard error, where the user sees it.
TEST_F(SharedInstall, ErrorLogLineThatCannotBeWrittenGoesToStandardError) {
  Lock(false);
  ini::IniFile(app + "/Check.ini").WriteString("DB", "PATH", "db/Отсутствует.gdb");
  Lock(true);
  const Ended run = Check();
  EXPECT_TRUE(run.Exited(2)) << run.status << "\n" << run.output;
  EXPECT_FALSE(fs::exists(app + "/CheckErr.log"));
  const std::string line = "Не удалось записать в журнал " + app + "/CheckErr.log (отказано в доступе): ";
  EXPECT_NE(run.output.find(line), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(app + "/db/Отсутствует.gdb"), std::string::npos) << run.output;
  // Nothing points the user to a log that was not written.
  EXPECT_NE(run.output.find("Справочная база данных не открыта: " + app + "/db/Отсутствует.gdb\n"), std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("Подробности в"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace rovlak
