// Where /proc is not mounted (a chroot, a sandbox, a container that masks it) a check reads as it
// does with it: a report of each type the library recognises, checked by the shipped program and by a
// C host in a mount namespace whose /proc is an empty tmpfs, gives the findings and the outcome it
// gives with /proc.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/text.h"
#include "tests/desktop/check_run.h"
#include "tests/desktop/host_run.h"
#include "tests/desktop/spawn.h"
#include "tests/support/appfolder.h"
#include "tests/support/protocol_reader.h"
#include "tests/support/tempdir.h"

namespace rovlak::test {
namespace {

namespace fs = std::filesystem;
using testing::Ended;
using testing::Spawn;

const std::string kName = "ZYK-700-Y-2015-ORG-002-001-000001-DCK-00001-DPT-000000-DCK-00000.XML";

// The reports of the fuzz corpus that stand for the recognised types, one of each, by their number.
std::vector<std::string> OneOfEachType() {
  std::vector<std::string> reports;
  for (const auto& e : fs::directory_iterator(std::string(ROVLAK_SOURCE_DIR) + "/fuzz/corpus")) {
    const std::string name = e.path().filename().string();
    if (name.size() > 3 && name[2] == '-' && std::stoi(name.substr(0, 2)) <= 25) reports.push_back(e.path().string());
  }
  std::sort(reports.begin(), reports.end());
  return reports;
}

// The findings of the XML protocols in `out`, one line each.
std::string Findings(const std::string& out) {
  std::string findings;
  if (!fs::is_directory(out)) return "(no folder)";
  for (const auto& e : fs::directory_iterator(out)) {
    if (!e.path().filename().string().ends_with(".log.xml")) continue;
    for (const Protocol::Finding& f : ReadProtocol(text::FromCp1251(ReadFile(e.path().string()))).findings)
      findings += f.level + "|" + f.file + "|" + f.text + "\n";
  }
  return findings.empty() && testing::Protocols(out).empty() ? "(no protocol)" : findings;
}

// What the lines "NAME=VALUE" of a run said of each name, in order.
std::vector<std::string> Said(const std::string& output, const std::string& name) {
  std::vector<std::string> values;
  for (std::size_t at = 0; (at = ("\n" + output).find("\n" + name + "=", at)) != std::string::npos;) {
    const std::size_t from = at + name.size() + 1;
    values.push_back(output.substr(from, output.find('\n', from) - from));
    at = from;
  }
  return values;
}

// The command that runs `script` (bash) in a mount namespace of its own whose /proc is an empty
// tmpfs. A sanitized program's runtime reads its options from /proc/self/environ and its leak checker
// needs /proc: in a sanitized build that tmpfs holds that one file, with the leak checker off; the
// library under test meets no /proc of any other kind.
std::vector<std::string> WithoutProc(const std::string& script) {
  std::string hide = "mount -t tmpfs -o mode=0755 tmpfs /proc || exit 9\n";
#if defined(__SANITIZE_ADDRESS__)
  const char* asan = std::getenv("ASAN_OPTIONS");
  const char* lsan = std::getenv("LSAN_OPTIONS");
  const char* ubsan = std::getenv("UBSAN_OPTIONS");
  hide += "mkdir /proc/self && printf '%s\\0' " + ShellQuote("ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":detect_leaks=0") +
          " " + ShellQuote("LSAN_OPTIONS=" + std::string(lsan ? lsan : "")) + " " +
          ShellQuote("UBSAN_OPTIONS=" + std::string(ubsan ? ubsan : "")) + " > /proc/self/environ || exit 9\n";
#endif
  return {"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/bash", "-c", hide + script};
}

// The types the program checks too: a process and an engine's start each, where the host checks all
// of them in one. A calculation, a calculation's package, a short root, a pack and an application
// (whose protocol the program also writes as HTML, through the stylesheet).
bool ByProgram(std::size_t report) { return report % 5 == 2; }

// Each report checked by the C host (one process, every report) and five of them by the program (a
// process each, at once), with /proc and without it: the same findings, the same outcome.
TEST(WithoutProc, EveryTypeReadsAsWithIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to hide /proc in a mount namespace of its own";
  TempDir dir;
  fs::permissions(dir.Path(), fs::perms(0755));
  const std::string app = dir.File("app");
  fs::create_directories(app);
  CopyAppFolder(app);
  const std::vector<std::string> reports = OneOfEachType();
  ASSERT_EQ(reports.size(), 25u);
  // A copy of the reports for each run: an exchange protocol goes beside its report.
  const std::vector<std::string> runs = {"host with /proc", "host", "program"};
  std::map<std::string, std::string> lists;
  std::string programs;
  for (const std::string& run : runs) {
    for (std::size_t i = 0; i < reports.size(); ++i) {
      const std::string in = dir.File(run + "/in/" + std::to_string(i)), out = dir.File(run + "/out/" + std::to_string(i));
      fs::create_directories(in);
      fs::create_directories(out);
      fs::copy_file(reports[i], in + "/" + kName);
      lists[run] += in + "/" + kName + "\t" + out + "/\n";
      if (run == "program" && ByProgram(i))
        programs += "(" + ShellQuote(app + "/Check") + " " + ShellQuote(in + "/" + kName) + " " + ShellQuote(out + "/") +
                    " >/dev/null 2>&1; echo program" + std::to_string(i) + "=$?) &\n";
    }
    WriteBytes(dir.File(run + "/list"), lists[run]);
  }
  const std::map<std::string, std::string> quiet = testing::WithoutLeakCheck();
  const Ended with = Spawn({THREAD_HOST, app + "/libRovlak.so", dir.File("host with /proc/list"), "-", "list"}, quiet,
                           dir.File("run.txt"));
  const std::vector<std::string> expected = Said(with.output, "check");
  ASSERT_EQ(expected.size(), reports.size()) << with.output;
  const std::string host = ShellQuote(THREAD_HOST) + " " + ShellQuote(app + "/libRovlak.so") + " " +
                           ShellQuote(dir.File("host/list")) + " - list\n";
  const Ended without = Spawn(WithoutProc(host + programs + "wait\n"), quiet, dir.File("run.txt"));
  const std::vector<std::string> said = Said(without.output, "check");
  ASSERT_EQ(said.size(), reports.size()) << without.status << "\n" << without.output;
  for (std::size_t i = 0; i < reports.size(); ++i) {
    SCOPED_TRACE(fs::path(reports[i]).filename().string());
    const std::string findings = Findings(dir.File("host with /proc/out/" + std::to_string(i)));
    EXPECT_NE(findings, "(no protocol)");
    EXPECT_EQ(said[i], expected[i]) << "the host";
    EXPECT_EQ(Findings(dir.File("host/out/" + std::to_string(i))), findings) << "the host";
    EXPECT_EQ(expected[i], "0");
    if (!ByProgram(i)) continue;
    // The program's exit says whether the findings hold an error (1) or not (0).
    const bool errors = ("\n" + findings).find("\n30|") != std::string::npos || ("\n" + findings).find("\n40|") != std::string::npos;
    EXPECT_EQ(Said(without.output, "program" + std::to_string(i)), std::vector<std::string>{errors ? "1" : "0"})
        << "the program";
    EXPECT_EQ(Findings(dir.File("program/out/" + std::to_string(i))), findings) << "the program";
    EXPECT_EQ(testing::Protocols(dir.File("program/out/" + std::to_string(i))), (std::vector<std::string>{"html", "xml"}));
  }
}

// The program finds its folder from the name it was started by, made absolute against the folder it
// started in; started through a descriptor (fexecve), whose name only /proc resolves, it says in one
// line that it cannot, and checks nothing.
TEST(WithoutProc, TheProgramFindsItsFolderOrSaysItCannot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to hide /proc in a mount namespace of its own";
  TempDir dir;
  fs::permissions(dir.Path(), fs::perms(0755));
  fs::create_directories(dir.File("app"));
  CopyAppFolder(dir.File("app"));
  fs::create_directories(dir.File("in"));
  fs::create_directories(dir.File("out"));
  const std::string name = fs::path(testing::kExample).filename().string();
  WriteBytes(dir.File("in/" + name), ReadFile(testing::kExample));
  const std::string report = ShellQuote(dir.File("in/" + name)), out = ShellQuote(dir.File("out") + "/");
  const Ended ended = Spawn(
      WithoutProc("cd " + ShellQuote(dir.Path()) + " && ./app/Check " + report + " " + out + " 2>&1; echo relative=$?\n" +
                  "python3 -c 'import os, sys; os.execve(os.open(sys.argv[1], os.O_RDONLY), sys.argv[1:], os.environ)' " +
                  ShellQuote(dir.File("app/Check")) + " " + report + " " + out + " 2>&1; echo descriptor=$?\n"),
      testing::WithoutLeakCheck(), dir.File("run.txt"));
  EXPECT_EQ(Said(ended.output, "relative"), std::vector<std::string>{"0"}) << ended.output;
  EXPECT_EQ(Said(ended.output, "descriptor"), std::vector<std::string>{"2"}) << ended.output;
  EXPECT_NE(ended.output.find("Не удалось определить папку программы: система не сообщила, из какого файла она "
                              "запущена (нет /proc, а путь запуска не ведет к файлу). Запустите Check по пути к нему\n"),
            std::string::npos)
      << ended.output;
}

// A check killed without /proc, where it writes its protocols under hidden names (it cannot name an
// unnamed file), leaves them; the next check of the same user into that folder, with /proc, takes
// them away as docs/protocols.md says.
TEST(WithoutProc, WhatAKilledCheckLeftGoesWithTheNextCheckWithProc) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to hide /proc in a mount namespace of its own";
  TempDir dir;
  fs::permissions(dir.Path(), fs::perms(0755));
  const std::string app = dir.File("app"), in = dir.File("in"), out = dir.File("out") + "/";
  fs::create_directories(app);
  CopyAppFolder(app);
  fs::create_directories(in);
  fs::create_directories(out);
  const std::string report = in + "/" + fs::path(testing::kExample).filename().string();
  // A warning for every person: protocols that take a while to write.
  WriteBytes(report, testing::LargeReport(800, testing::Example("Арбат", "Несуществующая")));
  auto hidden = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out))
      if (e.path().filename().string().starts_with(".")) names.push_back(e.path().filename().string());
    return names;
  };
  const pid_t killed = testing::Start(WithoutProc("exec " + ShellQuote(app + "/Check") + " " + ShellQuote(report) + " " +
                                                  ShellQuote(out) + "\n"),
                                      testing::WithoutLeakCheck(), dir.File("killed.txt"));
  ASSERT_GT(killed, 0);
  for (int i = 0; i < 600000 && hidden().empty() && ::waitpid(killed, nullptr, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  ::kill(killed, SIGKILL);
  testing::Finish(killed, dir.File("killed.txt"));
  ASSERT_FALSE(hidden().empty()) << "the check left nothing hidden: " << ReadFile(dir.File("killed.txt"));
  const Ended next = Spawn({app + "/Check", report, out}, {}, dir.File("next.txt"));
  EXPECT_TRUE(next.Exited(0) || next.Exited(1)) << next.status << "\n" << next.output;
  EXPECT_EQ(hidden(), std::vector<std::string>{});
}

}  // namespace
}  // namespace rovlak::test
