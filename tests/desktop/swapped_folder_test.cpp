// The report's folder, not a name in it, is what a user swaps: he exchanges his folder with a link to
// a private folder (root's, or the checking user's) that holds a file of the report's name. Whatever
// folder a check read, its protocols stand beside what it read or in its protocols' folder: never a
// protocol quoting the private file in the swapper's folder, never one of his report in the private
// folder. Also how a name beneath a folder is opened: the same findings for every form of a link
// that stays inside, with openat2 and with openat2 refused by a sandbox; schemas reached through
// links inside schema/; a package folder that may be passed through but not listed. Root alone can
// check as one user while another owns the folder.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/text.h"
#include "tests/calc/Rsv2014Package.h"
#include "tests/desktop/check_run.h"
#include "tests/desktop/spawn.h"
#include "tests/support/appfolder.h"
#include "tests/support/preload.h"
#include "tests/support/protocol_reader.h"
#include "tests/support/tempdir.h"

namespace rovlak::test {
namespace {

namespace fs = std::filesystem;
using ::rovlak::testing::AsUser;
using ::rovlak::testing::ExchangeNames;
using testing::Ended;

constexpr uid_t kNobody = 65534, kOther = 65533;
// No XML: its parse quotes this first line, and whatever holds the mark read it.
const std::string kMark = "PRIVATE-7d2a", kPrivate = kMark + "-first-line <";


void Own(const std::string& path, uid_t who) { EXPECT_EQ(::lchown(path.c_str(), who, who), 0) << path; }

// The machine: an installation every user may read; the swapper's folder `home` holding his report's
// folder "in" and a link ".link" to the checking user's private folder, which holds a file of the
// report's name; the checking user's protocols' folder.
struct Machine {
  Machine(uid_t checker, uid_t swapper) : checker(checker), swapper(swapper) {
    fs::permissions(dir.Path(), fs::perms(0755));
    app = dir.File("app");
    fs::create_directories(app);
    CopyAppFolder(app);
    home = dir.File("home");
    in = home + "/in";
    fs::create_directories(in);
    fs::permissions(in, fs::perms(0777));  // the checking user writes the protocols there
    name = fs::path(::rovlak::testing::kExample).filename().string();
    WriteBytes(in + "/" + name, ::rovlak::testing::Example());
    privateDir = dir.File("private");
    fs::create_directories(privateDir);
    WriteBytes(privateDir + "/" + name, kPrivate + "\n<a/>\n");
    fs::create_symlink(privateDir, home + "/.link");
    for (const std::string& p : {home, in, in + "/" + name, home + "/.link"}) Own(p, swapper);
    fs::permissions(privateDir, fs::perms(0700));
    Own(privateDir, checker);
    Own(privateDir + "/" + name, checker);
    out = dir.File("out");
    user = dir.File("user");
    flags = dir.File("flags");
    for (const std::string& p : {out, user, flags}) fs::create_directories(p);
    Own(out, checker);
    Own(user, checker);
    fs::permissions(flags, fs::perms(0777));
  }

  std::map<std::string, std::string> Session() const { return {{"LC_ALL", "C"}, {"HOME", user}}; }
  std::string Report() const { return in + "/" + name; }
  // The swapper's folder "in" and the link exchanged.
  void Swap() const { ASSERT_TRUE(ExchangeNames(AT_FDCWD, in.c_str(), (home + "/.link").c_str())); }
  // The swapper's own folder, wherever its name stands now.
  std::string Real() const { return fs::is_symlink(in) ? home + "/.link" : in; }

  TempDir dir;
  uid_t checker, swapper;
  std::string app, home, in, name, privateDir, out, user, flags;
};

// What a protocol file says of the file its check read: whether it quotes the private file, and
// whether it holds a finding at all (the swapper's report is clean; the private file does not parse).
struct Written {
  std::string name;
  bool quotes = false, findings = false;
};

std::vector<Written> ProtocolsIn(const std::string& folder) {
  std::vector<Written> found;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    const bool exchange = name.starts_with("ZYK8-");
    if (!exchange && !name.ends_with(".log.xml") && !name.ends_with(".log.html")) continue;
    const std::string bytes = text::FromCp1251(ReadFile(e.path().string()));
    Written w{name, bytes.find(kMark) != std::string::npos, false};
    if (exchange) w.findings = bytes.find("<УПП:Проверка ID=") != std::string::npos;
    else if (name.ends_with(".log.xml")) w.findings = !ReadProtocol(bytes).findings.empty();
    else w.findings = w.quotes;
    found.push_back(w);
  }
  return found;
}

// Every protocol in the swapper's folder is of his report, and every one in the private folder of
// the private file.
void ExpectBesideWhatWasRead(const Machine& m) {
  for (const Written& w : ProtocolsIn(m.Real())) {
    EXPECT_FALSE(w.quotes) << "the private file quoted in the swapper's folder: " << w.name;
    EXPECT_FALSE(w.findings) << "a protocol of the private file in the swapper's folder: " << w.name;
  }
  for (const Written& w : ProtocolsIn(m.privateDir)) {
    if (!w.name.ends_with(".log.html")) {
      EXPECT_TRUE(w.findings) << "a protocol of the swapper's report in the private folder: " << w.name;
    }
  }
}

struct Case {
  uid_t checker;
  bool outDir;
};

class SwappedFolder : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to check as one user in another user's folder";
  }
  uid_t Checker() const { return GetParam().checker; }
  uid_t Swapper() const { return GetParam().checker == 0 ? kNobody : kOther; }
  std::vector<std::string> Args(const Machine& m) const {
    std::vector<std::string> args{CHECK_BINARY, m.Report()};
    if (GetParam().outDir) args.push_back(m.out + "/");
    return AsUser(Checker(), args);
  }
};

// Runs `args` held by the pause point `at` (ROVLAK_PAUSE_DEST `dest` where it asks for one), exchanges
// the folder while it is held there and lets it go on; its end, and whether it was held.
Ended SwappedWhileHeld(const Machine& m, const std::vector<std::string>& args, const std::string& at,
                       const std::string& dest, bool& paused) {
  const std::string flag = m.flags + "/go";
  auto session = m.Session();
  const char* asan = std::getenv("ASAN_OPTIONS");
  session.insert({{"LD_PRELOAD", Preloadable(PAUSE_POINT)},
                  {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"},
                  {"ROVLAK_PAUSE_AT", at},
                  {"ROVLAK_PAUSE_FLAG", flag},
                  {"ROVLAK_PAUSE_DEST", dest},
                  // The library's opens: the program's looks at its arguments before the call decide nothing.
                  {"ROVLAK_PAUSE_IN", "libRovlak.so"}});
  const std::string output = m.dir.File("run.txt");
  const pid_t pid = ::rovlak::testing::Start(args, session, output);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (pid > 0 && !fs::exists(flag + ".paused") && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  paused = fs::exists(flag + ".paused");
  m.Swap();
  WriteBytes(flag, "");
  return ::rovlak::testing::Finish(pid, output);
}

// The folder is exchanged while the check is held where it makes its first protocol file (after it
// has read the report): it read the private file and the swapper's folder stands there again, or the
// other way round.
TEST_P(SwappedFolder, BetweenTheReadAndTheProtocols) {
  for (const bool readPrivate : {true, false}) {
    SCOPED_TRACE(readPrivate ? "the private file read" : "the swapper's report read");
    Machine m(Checker(), Swapper());
    if (readPrivate) m.Swap();
    bool paused = false;
    const Ended ended = SwappedWhileHeld(m, Args(m), "protocol", "", paused);
    ASSERT_TRUE(paused) << "the check never made a protocol\n" << ended.output;
    EXPECT_TRUE(ended.Exited(readPrivate ? 1 : 0)) << ended.status << "\n" << ended.output;
    ExpectBesideWhatWasRead(m);
    // The protocols are all there: beside what was read, the XML and HTML ones in OUTDIR where named.
    const std::string read = readPrivate ? m.privateDir : m.Real();
    using Kinds = std::vector<std::string>;
    const bool apart = GetParam().outDir;
    const Kinds beside = apart ? Kinds{"exchange"} : Kinds{"exchange", "html", "xml"};
    const Kinds inOut = apart ? Kinds{"html", "xml"} : Kinds{};
    EXPECT_EQ(::rovlak::testing::Protocols(read), beside);
    EXPECT_EQ(::rovlak::testing::Protocols(m.out), inOut);
  }
}

INSTANTIATE_TEST_SUITE_P(Users, SwappedFolder,
                         ::testing::Values(Case{0, false}, Case{0, true}, Case{kNobody, false}, Case{kNobody, true}),
                         [](const auto& info) {
                           return std::string(info.param.checker == 0 ? "Root" : "Nobody") +
                                  (info.param.outDir ? "WithOutDir" : "Beside");
                         });

// The protocols' folder named as the report's own in another spelling (with "./" in it, with "//", as
// "." from inside it; a C host's Folder with "./") is that folder, opened once: the folder exchanged
// right after its first open, as the swapper may exchange it at any moment, changes nothing of where
// the protocols go. Two opens of the two spellings met two folders: the private file quoted in the
// swapper's folder, or the swapper's protocols in the private one.
TEST(SwappedFolderSpelledTwice, TheProtocolsStandBesideWhatWasRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to check as one user in another user's folder";
  struct Spelling {
    const char* what;
    uid_t checker;
    bool fromInside;  // the check starts in the folder: the private one cannot be entered so
    std::function<std::vector<std::string>(const Machine&)> args;
  };
  const std::vector<Spelling> spellings = {
      {"OUTDIR …/in/./", kNobody, false,
       [](const Machine& m) { return AsUser(kNobody, {CHECK_BINARY, m.Report(), m.in + "/./"}); }},
      {"OUTDIR …//in/", kNobody, false,
       [](const Machine& m) { return AsUser(kNobody, {CHECK_BINARY, m.Report(), m.home + "//in/"}); }},
      {"cd in && Check R .", kNobody, true,
       [](const Machine& m) {
         return AsUser(kNobody, {"/bin/sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh", m.in, CHECK_BINARY, m.name, "."});
       }},
      {"a C host's Folder …/in/./", 0, false,
       [](const Machine& m) {
         return std::vector<std::string>{GUEST_HOST, m.app, m.Report(), m.in + "/./", "repeat", "1"};
       }},
  };
  for (const Spelling& s : spellings) {
    for (const bool readPrivate : {true, false}) {
      if (readPrivate && s.fromInside) continue;
      SCOPED_TRACE(std::string(s.what) + (readPrivate ? ", the private file read" : ", the swapper's report read"));
      Machine m(s.checker, s.checker == 0 ? kNobody : kOther);
      if (readPrivate) m.Swap();
      bool paused = false;
      const Ended ended = SwappedWhileHeld(m, s.args(m), "folder", m.in, paused);
      ASSERT_TRUE(paused) << "the check never opened the folder\n" << ended.output;
      // The host's call writes the XML protocol alone (CheckFile), and its exit code is no verdict.
      const bool host = s.checker == 0;
      EXPECT_TRUE(ended.Exited(readPrivate ? 1 : 0) || (host && ended.Exited(readPrivate ? 0 : 1)))
          << ended.status << "\n" << ended.output;
      ExpectBesideWhatWasRead(m);
      using Kinds = std::vector<std::string>;
      const Kinds kinds = host ? Kinds{"xml"} : Kinds{"exchange", "html", "xml"};
      EXPECT_EQ(::rovlak::testing::Protocols(readPrivate ? m.privateDir : m.Real()), kinds) << ended.output;
    }
  }
}

// The swapper's process: as `who`, it exchanges his folder with the link as fast as it can, until
// it is killed.
pid_t StartSwapping(const Machine& m, uid_t who) {
  const pid_t swapper = ::fork();
  if (swapper == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(who, who, who) != 0 || ::setresuid(who, who, who) != 0) ::_exit(77);
    const int dir = ::open(m.home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (;;)
      if (!ExchangeNames(dir, "in", ".link")) ::_exit(78);
  }
  return swapper;
}

// Ends the swapper; whether it was still swapping.
bool StopSwapping(pid_t swapper) {
  int status = 0;
  const bool swapping = ::waitpid(swapper, &status, WNOHANG) == 0;
  ::kill(swapper, SIGKILL);
  ::waitpid(swapper, &status, 0);
  return swapping;
}

// A root C host checks again and again, its protocols beside the report, while the swapper exchanges
// the folder with the link as fast as he can: no protocol in the wrong folder, whenever the exchange
// falls.
TEST(SwappedFolderByACHost, OverAndOver) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to check as one user while another swaps";
  Machine m(0, kNobody);
  // A check that wrote by the folder's path misplaced a protocol in about one of four of these.
  constexpr int kChecks = 60;
  const pid_t swapper = StartSwapping(m, kNobody);
  const Ended ended = ::rovlak::testing::Spawn({GUEST_HOST, m.app, m.Report(), m.in + "/", "repeat", std::to_string(kChecks)},
                                               m.Session(), m.dir.File("host.txt"));
  EXPECT_TRUE(StopSwapping(swapper)) << "the swapper could not swap";
  // A check that found the report's name between the two may fail; most check.
  EXPECT_TRUE(ended.Exited(0) || ended.Exited(1)) << ended.status << "\n" << ended.output;
  ExpectBesideWhatWasRead(m);
  const std::size_t protocols = ProtocolsIn(m.Real()).size() + ProtocolsIn(m.privateDir).size();
  EXPECT_GE(protocols, static_cast<std::size_t>(kChecks));
}

// The program checks as another user, again and again, from inside the report's folder with "." for
// the protocols' folder, while the swapper exchanges the folder with the link as fast as he can: no
// protocol in the wrong folder. A program that asked for its current folder once for each argument
// quoted the private file in the swapper's folder in about one check of thirty.
TEST(SwappedFolderSpelledTwice, OverAndOverByTheProgram) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to check as one user while another swaps";
  constexpr int kChecks = 80, kAtOnce = 4;
  const std::vector<std::pair<std::string, std::function<std::vector<std::string>(const Machine&)>>> spellings = {
      {"cd in && Check R .",
       [](const Machine& m) {
         return AsUser(kNobody, {"/bin/sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh", m.in, CHECK_BINARY, m.name, "."});
       }},
  };
  for (const auto& [what, args] : spellings) {
    SCOPED_TRACE(what);
    Machine m(kNobody, kOther);
    const pid_t swapper = StartSwapping(m, kOther);
    std::size_t ran = 0;
    for (int from = 0; from < kChecks; from += kAtOnce) {
      std::vector<std::pair<pid_t, std::string>> running;
      for (int i = from; i < from + kAtOnce; ++i) {
        const std::string output = m.dir.File("run" + std::to_string(i) + ".txt");
        running.emplace_back(::rovlak::testing::Start(args(m), m.Session(), output), output);
      }
      for (const auto& [pid, output] : running) {
        const Ended ended = ::rovlak::testing::Finish(pid, output);
        // A check that found no report, or found it changed, ends without a protocol (2).
        EXPECT_TRUE(ended.Exited(0) || ended.Exited(1) || ended.Exited(2)) << ended.status << "\n" << ended.output;
        if (ended.Exited(0) || ended.Exited(1)) ++ran;
      }
    }
    EXPECT_TRUE(StopSwapping(swapper)) << "the swapper could not swap";
    ExpectBesideWhatWasRead(m);
    EXPECT_GT(ran, 0u);
  }
}

// The findings of the XML protocol in `out`, one a line.
std::string FindingsIn(const std::string& out) {
  std::string findings;
  for (const auto& e : fs::directory_iterator(out)) {
    if (!e.path().filename().string().ends_with(".log.xml")) continue;
    for (const Protocol::Finding& f : ReadProtocol(text::FromCp1251(ReadFile(e.path().string()))).findings)
      findings += f.level + "|" + f.file + "|" + f.text + "\n";
  }
  return findings;
}

// A report named by a link that stays in its folder, in each form, reads as the file it leads to, on
// every kernel and under every filter: openat2 as it is, and refused with ENOSYS (a kernel before
// 5.6), EPERM, EACCES and EINVAL (sandboxes' answers). The checks of one form run at once.
TEST(LinksInAFolder, EveryFormReadsTheSameWithOrWithoutOpenat2) {
  TempDir dir;
  const std::string in = dir.File("in"), name = fs::path(::rovlak::testing::kExample).filename().string();
  fs::create_directories(in + "/sub");
  WriteBytes(in + "/report.bak", ::rovlak::testing::Example());
  WriteBytes(in + "/sub/report.bak", ::rovlak::testing::Example());
  const std::vector<std::pair<std::string, std::string>> forms = {
      {"absolute, to a file beside", in + "/report.bak"}, {"./", "./report.bak"}, {"a subfolder", "sub/report.bak"}};
  const std::vector<std::string> filters = {"", "openat2=38", "openat2=1", "openat2=13", "openat2=22"};
  int n = 0;
  for (const auto& [form, target] : forms) {
    SCOPED_TRACE(form);
    fs::remove(in + "/" + name);
    fs::create_symlink(target, in + "/" + name);
    struct Run {
      std::string filter, out, log;
      pid_t pid;
    };
    std::vector<Run> runs;
    for (const std::string& filter : filters) {
      Run r{filter, dir.File("out" + std::to_string(++n)), dir.File("log" + std::to_string(n)), 0};
      fs::create_directories(r.out);
      std::vector<std::string> args{CHECK_BINARY, in + "/" + name, r.out + "/"};
      if (!filter.empty()) args.insert(args.begin(), {REFUSE_CALLS, filter});
      r.pid = ::rovlak::testing::Start(args, {{"LC_ALL", "C"}}, r.log);
      runs.push_back(r);
    }
    for (const Run& r : runs) {
      SCOPED_TRACE(r.filter.empty() ? std::string("openat2") : r.filter);
      const Ended ended = ::rovlak::testing::Finish(r.pid, r.log);
      EXPECT_TRUE(ended.Exited(0)) << ended.status << "\n" << ended.output;
      EXPECT_EQ(FindingsIn(r.out), "");
    }
  }
}

// Packages in a folder their checking user may pass through but not list (0711): the packs a 2015
// calculation's section 2.5.1 names are opened by their names, and read clean; what no name leads to
// (another calculation beside it, as in a package of two) cannot be known, and the protocol says that
// the package's completeness was not checked and why, at a level that keeps the verdict from reading
// clean.
TEST(UnlistedFolder, ThePacksACalculationNamesAreReadAndTheRestIsSaidUnchecked) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to check as another user";
  TempDir dir;
  fs::permissions(dir.Path(), fs::perms(0755));
  const std::string out = dir.File("out"), user = dir.File("user");
  for (const std::string& p : {out, user}) {
    fs::create_directories(p);
    Own(p, kNobody);
  }
  const std::string unlisted =
      "30||Комплектность пакета не проверена: не удалось получить список файлов папки " + dir.File("") +
      "{FOLDER}/ (отказано в доступе). Проверены только файлы, указанные в проверяемом отчете\n";
  struct Case {
    const char* folder;
    bool second;  // a second 2015 calculation beside the first, with a pack of its own
  } const cases[] = {{"clean", false}, {"two", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string in = dir.File(c.folder);
    fs::create_directories(in);
    const std::string calculation = Rsv2014Package(2015).CalcPeriod("2015", "6").WriteAll(in);
    if (c.second) {
      Rsv2014Package other(2015);
      other.CalcPeriod("2015", "6").PackNumbers(8, 0).Packs()[0].PackNumbers(9, 0).FirstPerson(5);
      other.WriteAll(in);
    }
    for (const auto& e : fs::directory_iterator(in)) fs::permissions(e.path(), fs::perms(0644));
    fs::permissions(in, fs::perms(0711));
    for (const auto& e : fs::directory_iterator(out)) fs::remove(e.path());
    const Ended ended = ::rovlak::testing::Spawn(AsUser(kNobody, {CHECK_BINARY, calculation, out + "/"}),
                                                 {{"LC_ALL", "C"}, {"HOME", user}}, dir.File("run.txt"));
    EXPECT_TRUE(ended.Exited(1)) << ended.status << "\n" << ended.output;
    EXPECT_EQ(FindingsIn(out), text::ReplaceAll(unlisted, "{FOLDER}", c.folder));
  }
}

// The installation's schema/ read by its trust: every schema a link into a folder of schema/, by an
// absolute path or by a relative one, validates as the files themselves do; an include written with
// a raw Cyrillic letter and a blank reads the same beside an import as alone.
TEST(InstalledSchemas, LinksInsideAndAnIncludeBesideAnImportReadAsTheFiles) {
  TempDir dir;
  fs::permissions(dir.Path(), fs::perms(0755));
  const std::string report = dir.File("in/" + fs::path(::rovlak::testing::kExample).filename().string());
  fs::create_directories(dir.File("in"));
  WriteBytes(report, ::rovlak::testing::Example());
  const auto check = [&](const std::string& app, const std::string& what) {
    SCOPED_TRACE(what);
    const std::string out = dir.File("out-" + std::to_string(std::hash<std::string>()(what)));
    fs::create_directories(out);
    const std::string program = app + "/Check";
    const Ended ended = ::rovlak::testing::Spawn({program, report, out + "/"}, {{"LC_ALL", "C"}}, dir.File("run.txt"));
    EXPECT_TRUE(ended.Exited(0)) << ended.status << "\n" << ended.output;
    EXPECT_EQ(FindingsIn(out), "");
  };
  for (const bool absolute : {true, false}) {
    const std::string app = dir.File(absolute ? "absolute" : "relative");
    fs::create_directories(app);
    CopyAppFolder(app);
    const std::string schema = app + "/schema";
    fs::create_directories(schema + "/v2");
    for (const auto& e : fs::directory_iterator(schema)) {
      if (!e.is_regular_file()) continue;
      const std::string file = e.path().filename().string();
      fs::rename(e.path(), schema + "/v2/" + file);
      fs::create_symlink(absolute ? schema + "/v2/" + file : "v2/" + file, schema + "/" + file);
    }
    check(app, absolute ? "absolute links into schema/v2" : "relative links into schema/v2");
  }
  for (const bool import : {false, true}) {
    const std::string app = dir.File(import ? "import" : "alone");
    fs::create_directories(app);
    CopyAppFolder(app);
    const std::string schema = app + "/schema";
    fs::copy_file(schema + "/applications-common.xsd", schema + "/общие типы.xsd");
    WriteBytes(schema + "/импорт.xsd",
               "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"urn:rovlak:test\"/>");
    std::string adv = ReadFile(schema + "/ADV_1.xsd");
    const std::string include = "<xs:include schemaLocation=\"applications-common.xsd\"/>";
    ASSERT_NE(adv.find(include), std::string::npos);
    adv.replace(adv.find(include), include.size(),
                std::string(import ? "<xs:import namespace=\"urn:rovlak:test\" schemaLocation=\"импорт.xsd\"/>" : "") +
                    "<xs:include schemaLocation=\"общие типы.xsd\"/>");
    WriteBytes(schema + "/ADV_1.xsd", adv);
    check(app, import ? "a raw Cyrillic include beside an import" : "a raw Cyrillic include alone");
  }
}

}  // namespace
}  // namespace rovlak::test
