// Root starts the installed program by a name another user may change: through that user's link to
// the installation, or by a relative path from that user's folder. The moment the program is opened
// (inotify, which anyone who may read the program has), the user changes the name so that it leads
// into a folder of his holding a file named as the program and a library that leaves a mark once
// loaded. Whatever the name leads to after the start, the program loads its libraries from the
// folder of the file the kernel ran. Root alone can start as one user while another watches.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/desktop/spawn.h"
#include "tests/support/appfolder.h"
#include "tests/support/tempdir.h"

namespace rovlak::test {
namespace {

namespace fs = std::filesystem;
using ::rovlak::testing::Ended;
using ::rovlak::testing::ExchangeNames;

constexpr uid_t kNobody = 65534;
// Starts by a name changed as the program was opened: a program that took its folder from the name
// after the start ran the user's library in about half of them.
constexpr int kStarts = 60;

void Own(const std::string& path) { ASSERT_EQ(::lchown(path.c_str(), kNobody, kNobody), 0) << path; }

// An installation of root's at opt/app; the user's folder home, holding a folder `evil` with a file
// named as the program (which cannot be run) and the planted library under the checking library's
// name.
struct Machine {
  Machine() {
    fs::permissions(dir.Path(), fs::perms(0755));
    app = dir.File("opt/app");
    fs::create_directories(app);
    CopyAppFolder(app);
    home = dir.File("home");
    fs::create_directories(home);
    Own(home);
    marker = dir.File("marker");
    fs::create_directories(dir.File("flags"));
    fs::permissions(dir.File("flags"), fs::perms(0777));
  }
  std::string Flag(const std::string& name) const { return dir.File("flags/" + name); }
  // A folder of the user's that stands for the installation: a program's name and the planted library.
  void Plant(const std::string& evil) const {
    fs::create_directories(evil);
    WriteBytes(evil + "/Check", "not a program\n");
    fs::copy_file(PLANTED_LIBRARY, evil + "/libRovlak.so");
    for (fs::path p = evil; p.string().size() > home.size(); p = p.parent_path()) Own(p.string());
    Own(evil + "/Check");
    Own(evil + "/libRovlak.so");
  }

  TempDir dir;
  std::string app, home, marker;
};

// The user's process: as nobody, each time the installed program is opened while the test has armed
// it (the file `arm`), it exchanges the names `a` and `b` of the folders `at` and `to` and disarms;
// until it is killed.
pid_t Watcher(const Machine& m, const std::string& at, const std::string& a, const std::string& to,
              const std::string& b) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
      ::setresuid(kNobody, kNobody, kNobody) != 0)
    ::_exit(77);
  const int from = ::open(at.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int into = ::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int watch = ::inotify_init1(IN_CLOEXEC);
  if (from < 0 || into < 0 || watch < 0 || ::inotify_add_watch(watch, (m.app + "/Check").c_str(), IN_OPEN) < 0)
    ::_exit(78);
  ::close(::open(m.Flag("ready").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  char events[4096];
  for (;;) {
    if (::read(watch, events, sizeof events) <= 0) ::_exit(79);
    if (::unlink(m.Flag("arm").c_str()) == 0) ::syscall(SYS_renameat2, from, a.c_str(), into, b.c_str(), RENAME_EXCHANGE);
  }
}

// Starts the program `kStarts` times as root by `args` (a check's help: it loads the library and
// checks nothing), the watcher armed for each; once the user has changed the name, `restore` puts it
// back for the next start.
void StartsWhileWatched(const Machine& m, const std::vector<std::string>& args, const std::function<void()>& restore,
                        const pid_t watcher) {
  const auto watching = [&] {
    int status = 0;
    if (::waitpid(watcher, &status, WNOHANG) != watcher) return true;
    ADD_FAILURE() << "the watcher ended: " << status;
    return false;
  };
  while (!fs::exists(m.Flag("ready")))
    if (!watching()) return;
    else ::usleep(1000);
  for (int i = 0; i < kStarts; ++i) {
    WriteBytes(m.Flag("arm"), "");
    const Ended ended = ::rovlak::testing::Spawn(args, {{"LC_ALL", "C"}, {"ROVLAK_PLANTED_MARKER", m.marker}},
                                                 m.dir.File("run.txt"));
    EXPECT_TRUE(ended.Exited(0)) << ended.status << "\n" << ended.output;
    while (fs::exists(m.Flag("arm")))
      if (!watching()) return;
      else ::usleep(1000);
    restore();
  }
  ::kill(watcher, SIGKILL);
  int status = 0;
  ::waitpid(watcher, &status, 0);
}

class StartedByAName : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to start the program while another user watches";
  }
};

// Through the user's link to the installation, exchanged with his link to his own folder.
TEST_F(StartedByAName, ThroughAnotherUsersLinkTheKernelsFolderIsLoaded) {
  Machine m;
  const std::string evil = m.home + "/evil";
  m.Plant(evil);
  fs::create_directory_symlink(m.app, m.home + "/link");
  fs::create_directory_symlink(evil, m.home + "/alt");
  Own(m.home + "/link");
  Own(m.home + "/alt");
  const pid_t watcher = Watcher(m, m.home, "link", m.home, "alt");
  const int home = ::open(m.home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  StartsWhileWatched(
      m, {m.home + "/link/Check", "--help"}, [&] { EXPECT_TRUE(ExchangeNames(home, "link", "alt")); }, watcher);
  ::close(home);
  EXPECT_FALSE(fs::exists(m.marker)) << ::rovlak::test::ReadFile(m.marker);
}

// By "../../opt/app/Check" from the user's folder home/w, which he moves to home/q/w: the same
// relative name then leads to home/opt/app, his.
TEST_F(StartedByAName, FromAnotherUsersFolderTheKernelsFolderIsLoaded) {
  Machine m;
  m.Plant(m.home + "/opt/app");
  for (const std::string& p : {m.home + "/w", m.home + "/q", m.home + "/q/w"}) {
    fs::create_directories(p);
    Own(p);
  }
  const pid_t watcher = Watcher(m, m.home, "w", m.home + "/q", "w");
  const int home = ::open(m.home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int q = ::open((m.home + "/q").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  StartsWhileWatched(
      m, {"/bin/sh", "-c", "cd \"$1\" && exec ../../opt/app/Check --help", "sh", m.home + "/w"},
      [&] { EXPECT_EQ(::syscall(SYS_renameat2, home, "w", q, "w", RENAME_EXCHANGE), 0); }, watcher);
  ::close(home);
  ::close(q);
  EXPECT_FALSE(fs::exists(m.marker)) << ::rovlak::test::ReadFile(m.marker);
}

}  // namespace
}  // namespace rovlak::test
