// The shipped program and library in control groups of the test's own, as containers and service
// managers run them: a limit of the group's processes and threads, and its memory limit, are named as
// what ended the check, in one Russian line.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/os.h"
#include "platform/text/text.h"
#include "tests/desktop/check_run.h"
#include "tests/desktop/host_run.h"
#include "tests/desktop/spawn.h"
#include "tests/support/appfolder.h"

namespace rovlak {
namespace {

namespace fs = std::filesystem;
using testing::Ended;
using testing::Spawn;
using test::TempDir;

// A group made as a child of the test's own, in whichever hierarchy has the controller here (the
// unified one, or the controller's own of the older kind).
class Group {
 public:
  // nullopt, with why, where none can be made.
  static std::optional<Group> Make(const std::string& controller, const std::string& limitFile, std::string& why) {
    std::ifstream groups("/proc/self/cgroup");
    std::string line, unified, own;
    while (std::getline(groups, line)) {
      if (line.starts_with("0::")) unified = line.substr(3);
      if (const auto at = line.find(":" + controller + ":"); at != std::string::npos)
        own = line.substr(at + controller.size() + 2);
    }
    const std::string name = "/check-" + controller + "-" + std::to_string(::getpid());
    std::vector<std::string> candidates;
    if (!own.empty()) candidates.push_back("/sys/fs/cgroup/" + controller + (own == "/" ? "" : own) + name);
    for (const char* root : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"})
      if (!unified.empty()) candidates.push_back(root + (unified == "/" ? "" : unified) + name);
    for (const std::string& path : candidates) {
      if (::mkdir(path.c_str(), 0755) != 0) continue;
      // The unified hierarchy hands a controller down only where the parent's subtree_control names it.
      if (::access((path + "/" + limitFile).c_str(), W_OK) == 0) return Group(path);
      ::rmdir(path.c_str());
    }
    why = "no control group with " + limitFile + " can be made here (as root, with the " + controller +
          " controller handed down to the test's own group)";
    return std::nullopt;
  }
  Group(Group&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  ~Group() {
    if (path_.empty()) return;
    // The helpers end a moment after their hosts.
    for (int i = 0; i < 500 && ::rmdir(path_.c_str()) != 0 && errno == EBUSY; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::string File(const std::string& file) const { return path_ + "/" + file; }
  void Set(const std::string& file, const std::string& value) const { std::ofstream(File(file)) << value; }
  // The program and its arguments, run in the group.
  std::vector<std::string> Run(std::vector<std::string> args) const {
    args.insert(args.begin(), {"/bin/sh", "-c", "echo $$ > '" + path_ + "/cgroup.procs' && exec \"$@\"", "sh"});
    return args;
  }

 private:
  explicit Group(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

struct Folder {
  Folder() {
    fs::create_directories(out);
    test::WriteBytes(report, testing::Example());
  }
  TempDir dir;
  const std::string report = dir.File(fs::path(testing::kExample).filename().string());
  const std::string out = dir.File("out/");
};

constexpr const char* kTaskLimit = "предел числа процессов и потоков контрольной группы (cgroup)";

// Under a group's limit of processes and threads so low that the check cannot start what it needs
// (the program's threads, the database's process or its engine's threads), the one line says so, and
// nothing else: not the user's process limit, not a crash, not the rights on a folder.
TEST(ControlGroups, AProcessCountLimitIsNamed) {
  std::string why;
  const auto group = Group::Make("pids", "pids.max", why);
  if (!group) GTEST_SKIP() << why;
  const Folder folder;
  for (const bool program : {false, true}) {
    const std::vector<std::string> args =
        program ? std::vector<std::string>{CHECK_BINARY, folder.report, folder.out}
                : std::vector<std::string>{THREAD_HOST, ROVLAK_LIBRARY, folder.report, folder.out, "once"};
    int failed = 0;
    for (int max = 1; max <= 8; ++max) {
      SCOPED_TRACE(std::string(program ? "Check" : "a C host") + ", pids.max " + std::to_string(max));
      group->Set("pids.max", std::to_string(max));
      const Ended ended = Spawn(group->Run(args), testing::WithoutLeakCheck(), folder.dir.File("run.txt"));
      group->Set("pids.max", "max");
      test::RemoveProtocols(folder.out);
      if (ended.Exited(0)) continue;
      ++failed;
      EXPECT_NE(ended.output.find(kTaskLimit), std::string::npos) << ended.output;
      for (const char* wrong : {"ulimit -u", "SIGABRT", "нет прав", "завершился.", "системная ошибка"})
        EXPECT_EQ(ended.output.find(wrong), std::string::npos) << wrong << "\n" << ended.output;
    }
    EXPECT_GT(failed, 0) << "no limit was low enough to fail a check";
  }
}

// A start the group refused is said once tasks that were there then have ended (its intermediate has):
// the group is named all the same, and ulimit -u, which does not bind root, never.
TEST(ControlGroups, AStartTheGroupRefusedIsNamedAfterTasksEnded) {
  std::string why;
  const auto group = Group::Make("pids", "pids.max", why);
  if (!group) GTEST_SKIP() << why;
  int go[2], said[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(said), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    char c;
    if (::read(go[0], &c, 1) != 1) ::_exit(1);
    const std::string text = os::StartErrorText(EAGAIN);
    ::_exit(::write(said[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  ::close(said[1]);
  group->Set("cgroup.procs", std::to_string(child));
  // Room for four more: more than a start takes, fewer than a helper holds.
  std::uint64_t current = 0;
  std::ifstream(group->File("pids.current")) >> current;
  group->Set("pids.max", std::to_string(current + 4));
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(said[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  int status = 0;
  ::waitpid(child, &status, 0);
  for (const int fd : {go[0], go[1], said[0]}) ::close(fd);
  group->Set("pids.max", "max");
  EXPECT_NE(text.find(kTaskLimit), std::string::npos) << text;
  if (::getuid() == 0) {
    EXPECT_EQ(text.find("ulimit -u"), std::string::npos) << text;
  }
}

// The engine's process of the host's helper killed by the group's memory limit in the middle of a
// call: the check ran short of memory, and says so as it says memory that ran short.
TEST(ControlGroups, AHelperKilledForTheGroupsMemoryReadsAsMemory) {
  std::string why;
  // The unified hierarchy's files, else the older one's.
  const bool unified = Group::Make("memory", "memory.max", why).has_value();
  const char* limit = unified ? "memory.max" : "memory.limit_in_bytes";
  const char* usage = unified ? "memory.current" : "memory.usage_in_bytes";
  const auto group = Group::Make("memory", limit, why);
  if (!group) GTEST_SKIP() << why;
  const Folder folder;
  const std::string said = folder.dir.File("run.txt");
  const pid_t host = testing::Start(group->Run({THREAD_HOST, ROVLAK_LIBRARY, folder.report, folder.out, "twice"}),
                                     testing::WithoutLeakCheck(), said);
  ASSERT_GT(host, 0);
  for (int i = 0; i < 3000 && test::ReadFile(said).find("check=") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Stopped, the engine's process is in the middle of the next call when it is killed.
  const pid_t helper = testing::HelperOf(host);
  ASSERT_GT(helper, 0) << test::ReadFile(said);
  // The kernel kills the process with the highest score in the group: at 1000 the engine's, however
  // little memory it holds (a Release build's little as an instrumented build's much). What that
  // frees may not be enough (its pages are mostly shared with its first process) and the kernel
  // chooses again, the biggest process: the filler, which took more than the host holds before it
  // lowered the group's limit to what is used and a little more. It ends once the engine is gone.
  std::ofstream(fs::path("/proc") / std::to_string(helper) / "oom_score_adj") << 1000;
  ::kill(helper, SIGSTOP);
  test::WriteBytes(folder.out + "go", "");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::uint64_t size = 0, resident = 0;
  std::ifstream(fs::path("/proc") / std::to_string(host) / "statm") >> size >> resident;
  const std::string fill =
      "import sys\n"
      "engine, first, limit, usage = sys.argv[1:]\n"
      "held = [b'x' * int(first)]\n"
      "open(limit, 'w').write(str(int(open(usage).read()) + (16 << 20)))\n"
      "def alive():\n"
      "    try:\n"
      "        return open('/proc/' + engine + '/stat').read().rsplit(')', 1)[1].split()[0] not in 'ZX'\n"
      "    except OSError:\n"
      "        return False\n"
      "while alive():\n"
      "    held.append(b'x' * (64 << 10))\n";
  Spawn(group->Run({"/usr/bin/python3", "-c", fill, std::to_string(helper),
                    std::to_string(resident * ::sysconf(_SC_PAGESIZE) + (32 << 20)), group->File(limit),
                    group->File(usage)}),
        {}, folder.dir.File("filler.txt"));
  const Ended ended = testing::Finish(host, said);
  std::string text = ended.output;
  for (const auto& e : fs::directory_iterator(folder.out)) text += text::FromCp1251(test::ReadFile(e.path().string()));
  EXPECT_TRUE(ended.Exited(0)) << ended.status;
  EXPECT_NE(text.find("Недостаточно памяти для проверки файла"), std::string::npos) << text;
  EXPECT_NE(text.find("(cgroup)"), std::string::npos) << text;
  EXPECT_EQ(text.find("SIGKILL"), std::string::npos) << text;
}

}  // namespace
}  // namespace rovlak
