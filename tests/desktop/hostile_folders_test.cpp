// Folders and reports that fight back, checked by the real program as a user runs it: what lies
// beside a report never hangs the check, an interrupted check leaves no half protocol, and every
// check keeps its protocols.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/held_files.h"
#include "platform/text/text.h"
#include "tests/desktop/check_run.h"
#include "tests/desktop/fuse_mount.h"
#include "tests/desktop/spawn.h"
#include "tests/support/pack_builder.h"
#include "tests/support/no_atomic_ways.h"
#include "tests/support/protocol_reader.h"
#include "tests/support/tempdir.h"

extern char** environ;

namespace rovlak::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::Example;
using testing::LargeReport;
using testing::Protocols;

// The exit code of a child that could not prepare what the test asked of it.
constexpr int kCannotPrepare = 77;

// The program running with no display; its standard error goes to a file.
class CheckProcess {
 public:
  // `prepare` runs in the child before the program starts (system calls only); false ends the
  // child with kCannotPrepare.
  // `environment` replaces this process's own when it is not empty.
  CheckProcess(const std::vector<std::string>& args, const std::string& errFile,
               const std::function<bool()>& prepare = {}, std::vector<std::string> environment = {})
      : err_(errFile), environment_(std::move(environment)) {
    std::vector<std::string> all{CHECK_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (environment_.empty())
      for (char** e = environ; *e; ++e) environment_.emplace_back(*e);
    std::vector<char*> env;
    for (std::string& v : environment_) {
      if (!v.starts_with("DISPLAY=") && !v.starts_with("WAYLAND_DISPLAY=") && !v.starts_with("QT_QPA_PLATFORM="))
        env.push_back(v.data());
    }
    env.push_back(nullptr);
    start_ = Clock::now();
    pid_ = ::fork();
    if (pid_ == 0) {
      const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(err, STDERR_FILENO);
      ::dup2(null, STDOUT_FILENO);
      if (prepare && !prepare()) ::_exit(kCannotPrepare);
      ::execve(argv[0], argv.data(), env.data());
      ::_exit(127);
    }
  }
  ~CheckProcess() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  pid_t Pid() const { return pid_; }
  // The exit code; -1 when the program was ended by a signal or ran past `seconds` (it is killed).
  int Wait(double seconds) {
    int status = 0;
    const auto limit = Clock::now() + std::chrono::duration<double>(seconds);
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > limit) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        ended_ = true;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ended_ = true;
    end_ = Clock::now();
    if (WIFSIGNALED(status)) signal_ = WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The signal that ended the program, 0 when none did.
  int Signal() const { return signal_; }
  // From the start, or from `from`, to the end Wait saw.
  double Seconds(Clock::time_point from = {}) const {
    return std::chrono::duration<double>(end_ - (from == Clock::time_point{} ? start_ : from)).count();
  }
  std::string Err() const { return ReadFile(err_); }

 private:
  std::string err_;
  std::vector<std::string> environment_;
  pid_t pid_ = -1;
  int signal_ = 0;
  bool ended_ = false;
  Clock::time_point start_, end_;
};

// The XML protocol the folder holds (the first in name order).
Protocol XmlProtocolIn(const std::string& folder) {
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().ends_with(".log.xml")) return ReadProtocol(text::FromCp1251(ReadFile(e.path())));
  ADD_FAILURE() << "no XML protocol in " << folder;
  return {};
}

// Names in the folder that a check left: protocols, exchange protocols and hidden files.
std::vector<std::string> LeftBehind(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.find("-PROTOCOL-") != std::string::npos || name.starts_with("ZYK8-") || name.starts_with("."))
      names.push_back(name);
  }
  return names;
}

class HostileFolders : public ::testing::Test {
 protected:
  std::string Folder(const std::string& name) {
    const std::string path = dir_.File(name);
    fs::create_directories(path);
    return path + "/";
  }
  std::string ErrFile() const { return dir_.File("stderr.txt"); }

  TempDir dir_;
};

// A FIFO or a link to /dev/zero under the name of a package file: the check ends promptly, names it
// once as a file that cannot be read, and writes its protocols.
TEST_F(HostileFolders, WhatIsNoRegularFileIsReportedAndNeverRead) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string& folder)> write;  // the clean files; returns the report
    std::string name;                                               // what stands beside them
    bool fifo;
  };
  const auto spv1 = [](const std::string& folder) { return Szv61PackBuilder().FormKind("СПВ-1").WriteTo(folder); };
  const auto szv4 = [](const std::string& folder) { return WriteSzv4Batch(folder)[0]; };
  const std::string spv1Name = Szv61PackBuilder().FormKind("СПВ-1").PackNumbers(2, 0).FileName();
  const std::string szv4Name = Szv4PackBuilder().PackNumbers(4, 0).FileName();
  const Case cases[] = {
      {"FIFO beside an SPV-1 pack", spv1, spv1Name, true},
      {"link to /dev/zero beside an SPV-1 pack", spv1, spv1Name, false},
      {"FIFO in an SZV-4 batch", szv4, szv4Name, true},
      {"link to /dev/zero in an SZV-4 batch", szv4, szv4Name, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = Folder("case" + std::to_string(++n)), out = Folder("out" + std::to_string(n));
    const std::string report = c.write(folder);
    const std::string hostile = folder + c.name;
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(hostile.c_str(), 0600), 0);
    } else {
      fs::create_symlink("/dev/zero", hostile);
    }
    // A check that waited on the FIFO's writer or read the endless file on would not end: the wait
    // is a guard of minutes, not a bound of the machine's clock.
    CheckProcess check({report, out}, ErrFile());
    EXPECT_EQ(check.Wait(300), 1) << check.Err();  // a file that cannot be read is an error
    EXPECT_EQ(Protocols(out), (std::vector<std::string>{"html", "xml"}));
    EXPECT_EQ(Protocols(folder), std::vector<std::string>{"exchange"});
    const Protocol p = XmlProtocolIn(out);
    int unreadable = 0;
    for (const Protocol::Finding& f : p.findings) {
      if (f.level != "40") continue;
      ++unreadable;
      EXPECT_EQ(f.file, c.name);
      EXPECT_NE(f.text.find("это не обычный файл"), std::string::npos) << f.text;
    }
    EXPECT_EQ(unreadable, 1) << p.Dump();
  }
}

// True once the process has read as many bytes as the report holds: its check is under way.
bool Reading(pid_t pid, const std::string& path) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value >= fs::file_size(path);
  return false;
}

// The folders the database engine left in `runtime` once it has had a few seconds to end.
std::vector<std::string> EngineFoldersLeft(const std::string& runtime) {
  std::vector<std::string> left;
  for (int i = 0; i < 100; ++i) {
    left.clear();
    for (const auto& e : fs::directory_iterator(runtime)) left.push_back(e.path().filename().string());
    if (left.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return left;
}

// Ctrl-C or SIGTERM ends a running check at once with exit code 2, whatever the embedded
// database engine does with the signals, and leaves no protocol, whole or half; neither these nor
// SIGKILL leave the engine's lock folder behind for the user's next check to find.
TEST_F(HostileFolders, InterruptedCheckEndsAtOnceAndLeavesNoProtocol) {
  const std::string in = Folder("in"), out = Folder("out"), runtime = Folder("runtime");
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with("XDG_RUNTIME_DIR=")) environment.emplace_back(*e);
  environment.push_back("XDG_RUNTIME_DIR=" + runtime.substr(0, runtime.size() - 1));
  const std::string report = in + fs::path(testing::kExample).filename().string();
  WriteBytes(report, LargeReport(12000));
  for (const int signal : {SIGTERM, SIGINT, SIGKILL}) {
    SCOPED_TRACE(signal);
    CheckProcess check({report, out}, ErrFile(), {}, environment);
    const auto limit = Clock::now() + std::chrono::seconds(60);
    while (!Reading(check.Pid(), report) && Clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(Reading(check.Pid(), report)) << "the check never read the report";
    ::kill(check.Pid(), signal);
    // A check that went on to its end would write its protocols and exit 1: the signal's end is told
    // by what it leaves, with a guard of minutes for a check that never ends.
    const int code = check.Wait(300);
    if (signal != SIGKILL) {
      EXPECT_EQ(code, 2) << check.Err();
      EXPECT_EQ(check.Err(), "Проверка прервана.\n");
    }
    EXPECT_TRUE(LeftBehind(in).empty());
    EXPECT_TRUE(LeftBehind(out).empty());
    EXPECT_EQ(EngineFoldersLeft(runtime), std::vector<std::string>{}) << "the engine's lock folder";
  }
}

// Four checks of one report at once into one folder: four XML protocols, each with its page under
// the same number, none written over another.
TEST_F(HostileFolders, ChecksAtOnceNeverOverwriteEachOthersProtocols) {
  const std::string in = Folder("in");
  const std::string report = in + fs::path(testing::kExample).filename().string();
  WriteBytes(report, Example());
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    const std::string out = Folder("out" + std::to_string(round));
    std::vector<std::unique_ptr<CheckProcess>> checks;
    for (int i = 0; i < 4; ++i)
      checks.push_back(std::make_unique<CheckProcess>(std::vector<std::string>{report, out},
                                                      dir_.File("err" + std::to_string(i))));
    for (auto& c : checks) EXPECT_EQ(c->Wait(300), 0) << c->Err();
    std::map<std::string, int> pairs;  // a protocol's name without its ending: its files
    bool numbered = false;
    for (const auto& e : fs::directory_iterator(out)) {
      std::string name = e.path().filename().string();
      for (const std::string ending : {".log.xml", ".log.html"})
        if (name.ends_with(ending)) ++pairs[name.substr(0, name.size() - ending.size())];
      // "-PROTOCOL-", the digit and the time take 31 characters; a number comes after them.
      const std::size_t at = name.find("-PROTOCOL-");
      numbered = numbered || (at != std::string::npos && name.find(".log.") != at + 31);
    }
    EXPECT_EQ(pairs.size(), 4u);
    for (const auto& [stem, files] : pairs) EXPECT_EQ(files, 2) << stem;
    EXPECT_EQ(Protocols(in).size(), 4u);  // the report's exchange protocols
    if (numbered) return;  // two of them met in one second
    for (const auto& e : fs::directory_iterator(in))
      if (e.path().filename().string().starts_with("ZYK8-")) fs::remove(e.path());
  }
}

// What makes `folder` (with its trailing "/") read-only for the child alone (ReadOnlyFolder).
std::function<bool()> ReadOnly(const std::string& folder) {
  return [path = folder.substr(0, folder.size() - 1), uidMap = "0 " + std::to_string(::getuid()) + " 1",
          gidMap = "0 " + std::to_string(::getgid()) + " 1"] {
    return testing::ReadOnlyFolder(path.c_str(), uidMap.c_str(), gidMap.c_str());
  };
}

// A clean report on a read-only folder: without a protocol folder nothing can be written, and the
// user is told the command that names one; with a writable protocol folder the XML and HTML
// protocols are written, and the exchange protocol, which cannot go beside the report, goes with
// them; the user is told where.
TEST_F(HostileFolders, ReadOnlyReportFolderCostsNoProtocol) {
  const std::string in = Folder("in"), out = Folder("out");
  const std::string report = in + fs::path(testing::kExample).filename().string();
  WriteBytes(report, Example());
  {
    CheckProcess alone({report}, ErrFile(), ReadOnly(in));
    const int code = alone.Wait(300);
    if (code == kCannotPrepare) GTEST_SKIP() << "this system lets no test make a read-only mount";
    EXPECT_EQ(code, 2) << alone.Err();
    EXPECT_TRUE(alone.Err().ends_with("В папку отчета " + in +
                                      " нельзя записать файлы (файловая система доступна только для чтения). "
                                      "Протоколы можно записать в другую папку, указав ее вторым аргументом:\n"
                                      "  Check " + report + " ПАПКА_ПРОТОКОЛОВ/\n"))
        << alone.Err();
    EXPECT_EQ(LeftBehind(in), std::vector<std::string>{});
  }
  CheckProcess check({report, out}, ErrFile(), ReadOnly(in));
  const int code = check.Wait(300);
  if (code == kCannotPrepare) GTEST_SKIP() << "this system lets no test make a read-only mount";
  EXPECT_EQ(code, 0) << check.Err();
  EXPECT_EQ(Protocols(in), std::vector<std::string>{});
  EXPECT_EQ(Protocols(out), (std::vector<std::string>{"exchange", "html", "xml"}));
  std::string exchange;
  for (const auto& e : fs::directory_iterator(out))
    if (e.path().filename().string().starts_with("ZYK8-")) exchange = e.path().string();
  const std::string err = check.Err();
  EXPECT_TRUE(err.starts_with("Протокол обмена не записан в папку отчета (Не удалось создать файл " + in + "ZYK8-УПП-"))
      << err;
  EXPECT_TRUE(err.ends_with(": файловая система доступна только для чтения); он записан в папку протоколов: " +
                            exchange + "\n"))
      << err;
}

// Folders named in windows-1251, as unzip leaves archives made on Windows: the paths keep their
// bytes all the way through the library, and the protocols are written where they belong.
TEST_F(HostileFolders, FoldersWhoseNamesAreNotUtf8) {
  const std::string in = Folder(text::ToCp1251("Папка")), out = Folder(text::ToCp1251("Протоколы"));
  const std::string report = in + fs::path(testing::kExample).filename().string();
  WriteBytes(report, Example());
  CheckProcess beside({report}, ErrFile());
  EXPECT_EQ(beside.Wait(300), 0) << beside.Err();
  EXPECT_EQ(Protocols(in), (std::vector<std::string>{"exchange", "html", "xml"}));
  CheckProcess elsewhere({report, out}, ErrFile());
  EXPECT_EQ(elsewhere.Wait(300), 0) << elsewhere.Err();
  EXPECT_EQ(Protocols(out), (std::vector<std::string>{"html", "xml"}));
  EXPECT_EQ(Protocols(in).size(), 4u);  // a second exchange protocol beside the report
  EXPECT_TRUE(XmlProtocolIn(out).findings.empty());
}

// What a check leaves in its two folders is all or nothing: an exit code of 0 or 1 with its three
// protocols whole, or exit code 2 with nothing at all, whenever Ctrl-C or SIGTERM comes. Also where
// the folders have no unnamed files (the protocols are written under hidden names first).
TEST_F(HostileFolders, InterruptedAtAnyMomentLeavesAllOrNothing) {
  const std::string in = Folder("in"), out = Folder("out");
  const std::string report = in + fs::path(testing::kExample).filename().string();
  WriteBytes(report, LargeReport(300));
  // A check that ran to its end leaves its three protocols whole, which are then cleared away.
  auto expectWhole = [&](CheckProcess& check, int code) {
    EXPECT_EQ(code, 0) << check.Err();
    EXPECT_EQ(Protocols(in), std::vector<std::string>{"exchange"});
    EXPECT_EQ(Protocols(out), (std::vector<std::string>{"html", "xml"}));
    EXPECT_EQ(LeftBehind(in).size() + LeftBehind(out).size(), 3u);
    for (const std::string& name : LeftBehind(in)) fs::remove(in + name);
    for (const std::string& name : LeftBehind(out)) fs::remove(out + name);
  };
  std::mt19937 random(20150706);
  for (const bool atomicWays : {true, false}) {
    SCOPED_TRACE(atomicWays ? "unnamed files" : "no atomic ways");
    auto environment = [&](int n) {
      return atomicWays ? std::vector<std::string>{} : EnvironmentWithoutAtomicWays(dir_.Path(), n % 2 == 1);
    };
    // How long a whole check takes in this way once the first has warmed the caches up; the signals
    // then come anywhere from the start to a little past the end, at the load of the moment.
    double whole = 1e9;
    for (int n = 0; n < 2; ++n) {
      CheckProcess check({report, out}, ErrFile(), {}, environment(n));
      const int code = check.Wait(300);
      whole = std::min(whole, check.Seconds());
      expectWhole(check, code);
    }
    int interrupted = 0, finished = 0;
    for (int n = 0; n < 12 && !HasFailure(); ++n) {
      SCOPED_TRACE(n);
      CheckProcess check({report, out}, ErrFile(), {}, environment(n));
      std::this_thread::sleep_for(std::chrono::duration<double>(
          std::uniform_real_distribution<double>(0.0, 1.1)(random) * whole));
      ::kill(check.Pid(), n % 2 == 0 ? SIGINT : SIGTERM);
      const int code = check.Wait(300);
      // A signal that comes while the program is still starting ends it as it ends any program.
      if (code == 2 || (code == -1 && check.Signal() != 0)) {
        ++interrupted;
        if (code == 2) {
          EXPECT_EQ(check.Err(), "Проверка прервана.\n");
        }
        EXPECT_EQ(LeftBehind(in), std::vector<std::string>{});
        EXPECT_EQ(LeftBehind(out), std::vector<std::string>{});
        continue;
      }
      ++finished;
      expectWhole(check, code);
    }
    // Whether any signal came after the end depends on the machine's load; the whole checks above
    // are what a finished check leaves.
    EXPECT_GT(interrupted, 0);
    std::printf("%d interrupted, %d finished\n", interrupted, finished);
  }
}

// A protocol folder that takes no file (read-only) or no whole page (full): the call fails, and the
// exchange protocol already written beside the report, and the XML protocol, go with it.
TEST_F(HostileFolders, ProtocolsThatCannotAllBeWrittenLeaveNone) {
  const std::string in = Folder("in"), out = Folder("out");
  const std::string report = in + fs::path(testing::kExample).filename().string();
  WriteBytes(report, Example("ООО РОМАШКА", "ООО Ромашка"));
  std::uintmax_t xmlSize = 0, htmlSize = 0;
  {
    CheckProcess check({report, out}, ErrFile());
    EXPECT_EQ(check.Wait(300), 1) << check.Err();
    for (const auto& e : fs::directory_iterator(out)) {
      (e.path().extension() == ".xml" ? xmlSize : htmlSize) = e.file_size();
      fs::remove(e.path());
    }
    for (const std::string& name : LeftBehind(in)) fs::remove(in + name);
  }
  ASSERT_LT(xmlSize + 1000, htmlSize);
  {
    SCOPED_TRACE("full");
    std::vector<std::string> env = EnvironmentWithoutAtomicWays("", false);
    env.push_back("ROVLAK_FULL_FOLDER=" + out);
    env.push_back("ROVLAK_FULL_AFTER=" + std::to_string((xmlSize + htmlSize) / 2));
    CheckProcess check({report, out}, ErrFile(), {}, env);
    EXPECT_EQ(check.Wait(300), 2) << check.Err();
    EXPECT_NE(check.Err().find("на диске не осталось места"), std::string::npos) << check.Err();
    EXPECT_EQ(LeftBehind(in), std::vector<std::string>{});
    EXPECT_EQ(LeftBehind(out), std::vector<std::string>{});
  }
  {
    SCOPED_TRACE("read-only");
    CheckProcess check({report, out}, ErrFile(), ReadOnly(out));
    const int code = check.Wait(300);
    if (code == kCannotPrepare) GTEST_SKIP() << "this system lets no test make a read-only mount";
    EXPECT_EQ(code, 2) << check.Err();
    EXPECT_NE(check.Err().find("файловая система доступна только для чтения"), std::string::npos) << check.Err();
    EXPECT_EQ(LeftBehind(in), std::vector<std::string>{});
    EXPECT_EQ(LeftBehind(out), std::vector<std::string>{});
  }
}

// A check killed outright (the out-of-memory killer, a power cut) where nothing moves, at the moments
// its files stand hidden, take their names and are copied into them: the next check in those folders
// leaves no hidden file, and every protocol that stands under its name is whole.
TEST_F(HostileFolders, WhatACheckKilledOutrightLeftGoesWithTheNextCheck) {
  const std::string in = Folder("in"), out = Folder("out");
  const std::string report = in + fs::path(testing::kExample).filename().string();
  // A warning for every person: protocols large enough to be copied a piece at a time.
  WriteBytes(report, LargeReport(800, Example("Арбат", "Несуществующая")));
  const std::vector<std::string> env = EnvironmentWithoutAtomicWays(dir_.Path(), true);
  auto kindOf = [](const std::string& name) {
    return name.ends_with(".log.html") ? "html" : name.ends_with(".log.xml") ? "xml" : "exchange";
  };
  // How each kind of protocol ends when it is whole.
  std::map<std::string, std::string> endings;
  auto eachProtocol = [&](const std::function<void(const std::string& path, const std::string& kind)>& act) {
    for (const std::string& folder : {in, out})
      for (const std::string& name : LeftBehind(folder))
        if (!name.starts_with(".")) act(folder + name, kindOf(name));
  };
  {
    CheckProcess whole({report, out}, ErrFile(), {}, env);
    ASSERT_EQ(whole.Wait(300), 0) << whole.Err();
    eachProtocol([&](const std::string& path, const std::string& kind) {
      const std::string bytes = ReadFile(path);
      endings[kind] = bytes.substr(bytes.size() - 32);
      fs::remove(path);
    });
    ASSERT_EQ(endings.size(), 3u);
  }
  // The moments: a hidden file stands, a name is taken (the copy into it under way), the page is
  // hidden while the XML protocol may stand named.
  const std::vector<std::function<bool()>> moments = {
      [&] { return !LeftBehind(in).empty() && LeftBehind(in)[0].starts_with("."); },
      [&] {
        for (const std::string& name : LeftBehind(out))
          if (!name.starts_with(".")) return true;
        return false;
      },
      [&] {
        for (const std::string& name : LeftBehind(out))
          if (name.starts_with(".") && name.find(".log.html.") != std::string::npos) return true;
        return false;
      },
  };
  int hiddenLeft = 0;
  for (std::size_t m = 0; m < moments.size() && !HasFailure(); ++m) {
    SCOPED_TRACE(m);
    {
      CheckProcess check({report, out}, ErrFile(), {}, env);
      const auto limit = Clock::now() + std::chrono::seconds(120);
      while (!moments[m]() && Clock::now() < limit) std::this_thread::sleep_for(std::chrono::microseconds(200));
      ::kill(check.Pid(), SIGKILL);
      check.Wait(300);
    }
    std::string left;
    for (const std::string& folder : {in, out}) {
      for (const std::string& name : LeftBehind(folder)) {
        hiddenLeft += name.starts_with(".");
        left += " " + name + " (" + std::to_string(fs::file_size(folder + name)) + " bytes)";
      }
    }
    std::printf("killed, left:%s\n", left.c_str());
    CheckProcess next({report, out}, ErrFile(), {}, env);
    EXPECT_EQ(next.Wait(300), 0) << next.Err();
    for (const std::string& folder : {in, out})
      for (const std::string& name : LeftBehind(folder)) EXPECT_FALSE(name.starts_with(".")) << name;
    eachProtocol([&](const std::string& path, const std::string& kind) {
      const std::string bytes = ReadFile(path);
      EXPECT_TRUE(bytes.ends_with(endings[kind])) << path << " is cut short at " << bytes.size() << " bytes";
      fs::remove(path);
    });
  }
  EXPECT_GT(hiddenLeft, 0);
}

// A folder that takes files but no Cyrillic name (a FAT stick through fusefat): the exchange
// protocol, whose name the format fixes, goes to the protocols' folder where that is elsewhere, as
// for a read-only folder; where it is not, it takes the same name in Latin letters there, and the
// check says so. Whether the folder refuses the name at once or only when it is given.
TEST_F(HostileFolders, AFolderThatRefusesTheExchangeProtocolsName) {
  const std::string in = Folder("in"), out = Folder("out");
  const std::string report = in + fs::path(testing::kExample).filename().string();
  WriteBytes(report, Example());
  const std::string refused = "файловая система папки не принимает такое имя файла";
  for (const bool atomicWays : {false, true}) {
    SCOPED_TRACE(atomicWays ? "unnamed files" : "no atomic ways");
    std::vector<std::string> env = EnvironmentWithoutAtomicWays(atomicWays ? "" : in, false);
    env.push_back("ROVLAK_ASCII_NAMES=" + in);
    {
      CheckProcess check({report, out}, ErrFile(), {}, env);
      EXPECT_EQ(check.Wait(300), 0) << check.Err();
      EXPECT_EQ(Protocols(in), std::vector<std::string>{});
      EXPECT_EQ(Protocols(out), (std::vector<std::string>{"exchange", "html", "xml"}));
      const std::string err = check.Err();
      EXPECT_TRUE(err.starts_with("Протокол обмена не записан в папку отчета (Не удалось создать файл " + in +
                                  "ZYK8-УПП-"))
          << err;
      EXPECT_NE(err.find(": " + refused + "); он записан в папку протоколов: " + out + "ZYK8-УПП-"), std::string::npos)
          << err;
      EXPECT_EQ(LeftBehind(in), std::vector<std::string>{});
      for (const std::string& name : LeftBehind(out)) fs::remove(out + name);
    }
    {
      CheckProcess check({report}, ErrFile(), {}, env);
      EXPECT_EQ(check.Wait(300), 0) << check.Err();
      EXPECT_EQ(Protocols(in), (std::vector<std::string>{"html", "xml"}));
      std::string latin;
      for (const std::string& name : LeftBehind(in))
        if (name.starts_with("ZYK8-UPP-") && name.ends_with(".xml")) latin = name;
      EXPECT_FALSE(latin.empty()) << ::testing::PrintToString(LeftBehind(in));
      const std::string err = check.Err();
      // Where the name was refused, why, and the name it took.
      EXPECT_TRUE(err.starts_with("Протокол обмена записан под именем латиницей (Не удалось создать файл " + in +
                                  "ZYK8-УПП-"))
          << err;
      EXPECT_TRUE(err.ends_with(": " + refused + "): " + in + latin + "\n")) << err;
      for (const std::string& name : LeftBehind(in)) fs::remove(in + name);
    }
  }
}

// Folders without unnamed files, links or a move that replaces nothing (FAT through FUSE), and one
// where nothing moves at all: checks at once still write every protocol whole, none over another,
// and leave no hidden file.
TEST_F(HostileFolders, ChecksOnFoldersWithoutAtomicWays) {
  const std::string in = Folder("in");
  const std::string report = in + fs::path(testing::kExample).filename().string();
  WriteBytes(report, Example());
  for (const bool noRename : {false, true}) {
    SCOPED_TRACE(noRename ? "nothing moves" : "no links");
    const std::string out = Folder(noRename ? "out-copied" : "out-moved");
    std::vector<std::unique_ptr<CheckProcess>> checks;
    for (int i = 0; i < 3; ++i)
      checks.push_back(std::make_unique<CheckProcess>(std::vector<std::string>{report, out},
                                                      dir_.File("err" + std::to_string(i)), std::function<bool()>{},
                                                      EnvironmentWithoutAtomicWays(dir_.Path(), noRename)));
    for (auto& c : checks) EXPECT_EQ(c->Wait(300), 0) << c->Err();
    EXPECT_EQ(Protocols(out), (std::vector<std::string>{"html", "html", "html", "xml", "xml", "xml"}));
    for (const auto& e : fs::directory_iterator(out)) {
      if (e.path().extension() == ".xml") {
        EXPECT_TRUE(ReadProtocol(text::FromCp1251(ReadFile(e.path()))).findings.empty()) << e.path();
      }
    }
    EXPECT_EQ(Protocols(in), (std::vector<std::string>{"exchange", "exchange", "exchange"}));
    for (const std::string& folder : {in, out})
      for (const std::string& name : LeftBehind(folder)) EXPECT_FALSE(name.starts_with(".")) << name;
    for (const std::string& name : LeftBehind(in)) fs::remove(in + name);
  }
}

// A FAT stick mounted through fusefat: a check that writes its protocols there removes nothing it
// did not write, neither a user's file nor a hidden look-alike that begins with its bytes. Its locks
// reach no other mount, but what a killed check left through this one is known to be no one's once
// unlocked: the next check takes it away.
TEST_F(HostileFolders, OnAFatStickThroughFuseNoFileOfAnotherIsRemoved) {
  const std::string image = dir_.File("stick.img"), stick = dir_.File("stick");
  if (!MakeFatImage(image)) GTEST_SKIP() << "mkfs.fat is not installed";
  const FuseMount mount({"fusefat", "-o", "rw+", image, stick});
  if (!mount.Why().empty()) GTEST_SKIP() << mount.Why();
  const std::string in = Folder("in"), out = stick + "/";
  const std::string report = in + fs::path(testing::kExample).filename().string();
  WriteBytes(report, Example());
  const std::string user = "a;b;c\r\n1;2;3\r\n", more = user + "4;5;6\r\n";
  const std::map<std::string, std::string> users = {{"budget.csv", user}, {".budget.csv.0A1B2C3D.tmp", more}};
  for (const auto& [name, bytes] : users) WriteBytes(out + name, bytes);
  std::string killed;
  const int fd = os::CreateHeldFile(out + "R-PROTOCOL-1-2026-01-01-10-00-00.log.xml", 0644, killed);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  ::close(fd);
  CheckProcess check({report, out}, ErrFile());
  EXPECT_EQ(check.Wait(300), 0) << check.Err();
  EXPECT_EQ(Protocols(out), (std::vector<std::string>{"html", "xml"}));
  for (const auto& [name, bytes] : users) EXPECT_EQ(ReadFile(out + name), bytes) << name;
  EXPECT_FALSE(fs::exists(killed)) << killed;
}

// A full FAT stick through fusefat, which answers a full disc with EPERM: the check says that the
// disc is full, not that the folder refuses the name or access, and leaves nothing of its own.
TEST_F(HostileFolders, AFullFatStickThroughFuseIsSaidFull) {
  const std::string image = dir_.File("stick.img"), stick = dir_.File("stick");
  if (!MakeFatImage(image, 1024)) GTEST_SKIP() << "mkfs.fat is not installed";
  const FuseMount mount({"fusefat", "-o", "rw+", image, stick});
  if (!mount.Why().empty()) GTEST_SKIP() << mount.Why();
  const std::string in = Folder("in"), out = stick + "/";
  const std::string report = in + fs::path(testing::kExample).filename().string();
  WriteBytes(report, Example());
  {
    const int fd = ::open((out + "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  }
  CheckProcess check({report, out}, ErrFile());
  EXPECT_EQ(check.Wait(60), 2) << check.Err();
  EXPECT_NE(check.Err().find("на диске не осталось места"), std::string::npos) << check.Err();
  EXPECT_EQ(check.Err().find("не принимает такое имя"), std::string::npos) << check.Err();
  EXPECT_EQ(check.Err().find("отказано в доступе"), std::string::npos) << check.Err();
  EXPECT_EQ(LeftBehind(out), std::vector<std::string>{});
}

// A check killed outright while its protocols stand hidden on a FAT stick (through fusefat, whose
// locks reach no other mount): the next check through the same mount takes what it left away.
TEST_F(HostileFolders, OnAFatStickWhatAKilledCheckLeftGoesWithTheNextCheck) {
  const std::string image = dir_.File("stick.img"), stick = dir_.File("stick");
  if (!MakeFatImage(image)) GTEST_SKIP() << "mkfs.fat is not installed";
  const FuseMount mount({"fusefat", "-o", "rw+", image, stick});
  if (!mount.Why().empty()) GTEST_SKIP() << mount.Why();
  const std::string in = Folder("in"), out = stick + "/";
  const std::string report = in + fs::path(testing::kExample).filename().string();
  // A warning for every person: protocols that take a while to write.
  WriteBytes(report, LargeReport(800, Example("Арбат", "Несуществующая")));
  auto hidden = [&] {
    std::vector<std::string> names;
    for (const std::string& name : LeftBehind(out))
      if (name.starts_with(".")) names.push_back(name);
    return names;
  };
  {
    CheckProcess killed({report, out}, ErrFile());
    const auto limit = Clock::now() + std::chrono::seconds(120);
    while (hidden().empty() && Clock::now() < limit) std::this_thread::sleep_for(std::chrono::microseconds(200));
    ::kill(killed.Pid(), SIGKILL);
    killed.Wait(300);
  }
  ASSERT_FALSE(hidden().empty()) << "the check left nothing hidden";
  CheckProcess next({report, out}, ErrFile());
  EXPECT_EQ(next.Wait(300), 0) << next.Err();
  EXPECT_EQ(hidden(), std::vector<std::string>{});
}

// One folder through two mounts (a share mounted twice, or by two machines), where a lock taken
// through one is not seen through the other: a check through one leaves the hidden file that a
// running check writes through the other, and that check ends with its protocols.
TEST_F(HostileFolders, ACheckThroughAnotherMountLeavesARunningChecksFiles) {
  const std::string shared = Folder("shared");
  const FuseMount first({"bindfs", shared, dir_.File("first")});
  if (!first.Why().empty()) GTEST_SKIP() << first.Why();
  const FuseMount second({"bindfs", shared, dir_.File("second")});
  if (!second.Why().empty()) GTEST_SKIP() << second.Why();
  const std::string in = Folder("in"), small = Folder("small");
  const std::string name = fs::path(testing::kExample).filename().string();
  WriteBytes(in + name, LargeReport(300));
  WriteBytes(small + name, Example());
  // The running check's hidden XML protocol, once it stands.
  auto hidden = [&] {
    for (const auto& e : fs::directory_iterator(shared)) {
      const std::string n = e.path().filename().string();
      if (n.starts_with(".") && n.find(".log.xml.") != std::string::npos) return n;
    }
    return std::string();
  };
  // Each check with an engine lock folder of its own: the stopped one holds no lock the other waits
  // for.
  auto ownLocks = [&](const std::string& folder) {
    fs::create_directory(dir_.File(folder));
    std::vector<std::string> env{"FIREBIRD_LOCK=" + dir_.File(folder)};
    for (char** e = environ; *e; ++e)
      if (!std::string_view(*e).starts_with("FIREBIRD_LOCK=")) env.emplace_back(*e);
    return env;
  };
  CheckProcess running({in + name, dir_.File("second") + "/"}, dir_.File("running.txt"), {}, ownLocks("locks1"));
  const auto limit = Clock::now() + std::chrono::seconds(120);
  while (hidden().empty() && Clock::now() < limit) std::this_thread::sleep_for(std::chrono::microseconds(200));
  const std::string held = hidden();
  if (held.empty()) {
    EXPECT_EQ(running.Wait(300), 0) << running.Err();
    GTEST_SKIP() << "bindfs takes unnamed files here: a check writes no hidden file through it";
  }
  ::kill(running.Pid(), SIGSTOP);
  CheckProcess other({small + name, dir_.File("first") + "/"}, ErrFile(), {}, ownLocks("locks2"));
  EXPECT_EQ(other.Wait(300), 0) << other.Err();
  EXPECT_TRUE(fs::exists(shared + held)) << held;
  ::kill(running.Pid(), SIGCONT);
  EXPECT_EQ(running.Wait(300), 0) << running.Err();
  EXPECT_EQ(Protocols(shared), (std::vector<std::string>{"html", "html", "xml", "xml"}));
  for (const std::string& n : LeftBehind(shared)) EXPECT_FALSE(n.starts_with(".")) << n;
}

}  // namespace
}  // namespace rovlak::test
