// A user who may write a report's folder swaps a name of it for a link to a file that only the
// checking user may read, again and again (RENAME_EXCHANGE), while root or another user checks it
// with the shipped program or a C host. No protocol ever holds a byte of that file, and a protocol
// that differs from the one of the folder left alone names a file as changed or as a link out of the
// folder. Root alone can check as one user while another swaps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "tests/desktop/check_run.h"
#include "tests/desktop/spawn.h"
#include "tests/support/appfolder.h"
#include "tests/support/pack_builder.h"
#include "tests/support/protocol_reader.h"
#include "tests/support/tempdir.h"

namespace rovlak::test {
namespace {

namespace fs = std::filesystem;
using ::rovlak::testing::AsUser;
using ::rovlak::testing::ExchangeNames;
using testing::Ended;

constexpr uid_t kNobody = 65534, kOther = 65533;
// A host checks this often while the names are swapped. The program, whose start alone takes most of
// a second in a sanitized build, fewer times: a check that looks at a name and then opens it again
// by its path read the private file in one or two checks of these 24, and in one check of six from
// a host.
constexpr int kHostChecks = 200, kProgramChecks = 24;
// No XML: a parse of it quotes this first line, and whatever holds the mark read it.
const std::string kMark = "SECRET-5c1e", kSecret = kMark + "-first-line <";
const char* const kChanged = "Файл изменился во время проверки";
const char* const kLink = "ссылка ведет за пределы папки";


// Exchanges each name of the folder with its link, in turn, as `who`, until it is killed (or the test
// ends).
class Swapper {
 public:
  Swapper(uid_t who, const std::string& folder, const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::vector<const char*> names;
    for (const auto& [name, link] : pairs) names.insert(names.end(), {name.c_str(), link.c_str()});
    pid_ = ::fork();
    if (pid_ != 0) return;
    // System calls only from here on.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(who, who, who) != 0 || ::setresuid(who, who, who) != 0) ::_exit(77);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (;;)
      for (std::size_t i = 0; i < names.size(); i += 2)
        if (!ExchangeNames(dir, names[i], names[i + 1])) ::_exit(78);
  }
  ~Swapper() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  // Whether it is still swapping (it ends at once when it may not).
  bool Swapping() const {
    int status = 0;
    return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
  }

 private:
  pid_t pid_ = -1;
};

// The machine of a case: an installation users may read, the checking user's private file, and the
// report's folder, which the swapping user owns and everybody may write.
struct Shared {
  Shared(uid_t checker, uid_t swapper) : checker(checker), swapper(swapper) {
    fs::permissions(dir.Path(), fs::perms(0755));
    app = dir.File("app");
    fs::create_directories(app);
    CopyAppFolder(app);
    const std::string privateDir = dir.File("private");
    fs::create_directories(privateDir);
    secret = privateDir + "/secret.xml";
    WriteBytes(secret, kSecret + "\n<a/>\n");
    fs::permissions(secret, fs::perms(0600));
    fs::permissions(privateDir, fs::perms(0700));
    Own(secret, checker);
    Own(privateDir, checker);
    folder = dir.File("in");
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms(0777));
    Own(folder, swapper);
    home = dir.File("home");
    fs::create_directories(home);
    Own(home, checker);
  }
  static void Own(const std::string& path, uid_t who) { EXPECT_EQ(::lchown(path.c_str(), who, who), 0) << path; }

  // Each name gets a link to the secret beside it, which the swapper exchanges it with.
  std::vector<std::pair<std::string, std::string>> Links(const std::vector<std::string>& names) const {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string& name : names) {
      const std::string link = ".link-" + std::to_string(pairs.size());
      fs::create_symlink(secret, folder + "/" + link);
      Own(folder + "/" + link, swapper);
      Own(folder + "/" + name, swapper);
      pairs.emplace_back(name, link);
    }
    return pairs;
  }

  std::map<std::string, std::string> Session() const { return {{"LC_ALL", "C"}, {"HOME", home}}; }

  // Every protocol in the folder, looked at for the mark and removed; the XML ones' texts.
  std::vector<std::string> TakeProtocols() const {
    std::vector<std::string> texts;
    for (const auto& e : fs::directory_iterator(folder)) {
      const std::string name = e.path().filename().string();
      if (name.starts_with(".link-") || !(name.ends_with(".log.xml") || name.ends_with(".log.html") ||
                                          name.starts_with("ZYK8-")))
        continue;
      const std::string bytes = ReadFile(e.path().string());
      EXPECT_EQ(bytes.find(kMark), std::string::npos) << name << "\n" << bytes;
      if (name.ends_with(".log.xml")) texts.push_back(text::FromCp1251(bytes));
      fs::remove(e.path());
    }
    return texts;
  }

  TempDir dir;
  uid_t checker, swapper;
  std::string app, secret, folder, home;
};

// Findings as compared: what they say of which file.
std::set<std::string> FindingsOf(const Protocol& p) {
  std::set<std::string> out;
  for (const Protocol::Finding& f : p.findings) out.insert(f.level + "|" + f.file + "|" + f.text);
  return out;
}

// Checks the folder with `check` (which writes protocols beside the report) once alone, then `checks`
// times while the names are swapped.
void CheckWhileSwapped(Shared& shared, const std::vector<std::string>& swapped, int checks,
                       const std::function<void(int checks)>& check) {
  const auto pairs = shared.Links(swapped);
  // The folder left alone, checked before and after: a rule that reads the date may change its mind
  // at midnight.
  const auto alone = [&] {
    check(1);
    const std::vector<std::string> texts = shared.TakeProtocols();
    EXPECT_EQ(texts.size(), 1u);
    const std::set<std::string> findings = texts.empty() ? std::set<std::string>() : FindingsOf(ReadProtocol(texts[0]));
    for (const std::string& f : findings) {
      EXPECT_EQ(f.find(kChanged), std::string::npos) << f;
      EXPECT_EQ(f.find(kLink), std::string::npos) << f;
    }
    return findings;
  };
  const std::set<std::string> before = alone();
  std::vector<std::string> protocols;
  {
    Swapper swapper(shared.swapper, shared.folder, pairs);
    check(checks);
    EXPECT_TRUE(swapper.Swapping()) << "the swapping user could not swap";
    protocols = shared.TakeProtocols();
  }
  // Each name back to its own file, wherever the swapper stopped.
  for (const auto& [name, link] : pairs)
    if (fs::is_symlink(shared.folder + "/" + name)) {
      EXPECT_TRUE(ExchangeNames(AT_FDCWD, (shared.folder + "/" + name).c_str(), (shared.folder + "/" + link).c_str()));
    }
  const std::set<std::string> after = alone();
  EXPECT_EQ(protocols.size(), static_cast<std::size_t>(checks));
  int named = 0;
  for (const std::string& text : protocols) {
    const Protocol p = ReadProtocol(text);
    const std::string dump = p.Dump();
    const bool says = dump.find(kChanged) != std::string::npos || dump.find(kLink) != std::string::npos;
    named += says;
    if (!says) {
      EXPECT_TRUE(FindingsOf(p) == before || FindingsOf(p) == after) << dump;
    }
  }
  // The swap fell inside checks often enough to be seen.
  EXPECT_GT(named, 0);
  std::printf("%d of %d checks named a file as changed or as a link\n", named, static_cast<int>(protocols.size()));
}

// The shipped program, a check a process, a few at a time.
void ProgramChecks(const Shared& shared, const std::string& report, int checks) {
  constexpr int kAtOnce = 8;
  for (int started = 0; started < checks;) {
    std::vector<std::pair<pid_t, std::string>> running;
    for (int i = 0; i < kAtOnce && started < checks; ++i, ++started) {
      const std::string out = shared.dir.File("run" + std::to_string(i) + ".txt");
      running.emplace_back(testing::Start(AsUser(shared.checker, {CHECK_BINARY, report}), shared.Session(), out), out);
    }
    for (const auto& [pid, out] : running) {
      const Ended ended = testing::Finish(pid, out);
      ASSERT_TRUE(ended.Exited(0) || ended.Exited(1)) << ended.status << "\n" << ended.output;
    }
  }
}

// A C host, all its checks in one process (CheckFile, protocols into the report's folder).
void HostChecks(const Shared& shared, const std::string& report, int checks) {
  const std::string out = shared.dir.File("host.txt");
  const Ended ended = testing::Spawn(
      AsUser(shared.checker, {GUEST_HOST, shared.app, report, shared.folder + "/", "repeat", std::to_string(checks)}),
      shared.Session(), out);
  ASSERT_TRUE(ended.Exited(0)) << ended.status << "\n" << ended.output;
}

class SwappedName : public ::testing::TestWithParam<uid_t> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to check as one user while another swaps";
  }
  uid_t Checker() const { return GetParam(); }
  uid_t Swapper() const { return GetParam() == 0 ? kNobody : kOther; }
};

TEST_P(SwappedName, ReportCheckedByTheProgram) {
  Shared shared(Checker(), Swapper());
  const std::string report = shared.folder + "/" + fs::path(testing::kExample).filename().string();
  WriteBytes(report, testing::Example());
  CheckWhileSwapped(shared, {fs::path(report).filename().string()}, kProgramChecks,
                    [&](int n) { ProgramChecks(shared, report, n); });
}

TEST_P(SwappedName, ReportCheckedByACHost) {
  Shared shared(Checker(), Swapper());
  const std::string report = shared.folder + "/" + fs::path(testing::kExample).filename().string();
  WriteBytes(report, testing::Example());
  CheckWhileSwapped(shared, {fs::path(report).filename().string()}, kHostChecks,
                    [&](int n) { HostChecks(shared, report, n); });
}

// The report is a pack checked through its package; its own name and the other pack's are swapped.
TEST_P(SwappedName, PackageFilesCheckedByACHost) {
  Shared shared(Checker(), Swapper());
  const std::string report = Szv61PackBuilder().FormKind("СПВ-1").WriteTo(shared.folder + "/");
  const std::string other = Szv61PackBuilder().FormKind("СПВ-1").PackNumbers(2, 0).WriteTo(shared.folder + "/");
  CheckWhileSwapped(shared, {fs::path(report).filename().string(), fs::path(other).filename().string()},
                    kHostChecks, [&](int n) { HostChecks(shared, report, n); });
}

INSTANTIATE_TEST_SUITE_P(Users, SwappedName, ::testing::Values(uid_t(0), kNobody), [](const auto& info) {
  return info.param == 0 ? std::string("Root") : std::string("Nobody");
});

}  // namespace
}  // namespace rovlak::test
