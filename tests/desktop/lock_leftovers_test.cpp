// What a database process killed in a check leaves in a lock folder shared by several processes
// (FIREBIRD_LOCK) goes with the next one there; what the living use stays.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/desktop/check_run.h"
#include "tests/desktop/host_run.h"
#include "tests/desktop/spawn.h"
#include "tests/support/appfolder.h"

namespace rovlak {
namespace {

namespace fs = std::filesystem;
using testing::Ended;
using test::TempDir;

std::vector<std::string> TraceFiles(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().starts_with("fb_trace_")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A host that checks, waits for "go" in its folder and checks again.
class Host {
 public:
  Host(const TempDir& dir, const std::string& name, const std::string& locks) : out_(dir.File(name + "/")) {
    fs::create_directories(out_);
    test::WriteBytes(out_ + "report.xml", testing::Example());
    pid_ = testing::Start({THREAD_HOST, ROVLAK_LIBRARY, out_ + "report.xml", out_, "twice"}, testing::WithoutLeakCheck({{"FIREBIRD_LOCK", locks}}),
                          said_);
    for (int i = 0; i < 3000 && test::ReadFile(said_).find("check=") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_t Helper() const { return testing::HelperOf(pid_); }
  Ended Go() {
    test::WriteBytes(out_ + "go", "");
    return testing::Finish(pid_, said_);
  }
  const std::string& Said() const { return said_; }

 private:
  std::string out_, said_ = out_ + "said.txt";
  pid_t pid_ = 0;
};

TEST(LockLeftovers, AKilledHelpersTraceFileGoesWithTheNextHelperThere) {
  TempDir dir;
  const std::string locks = dir.File("locks");
  fs::create_directories(locks);
  Host killed(dir, "killed", locks);
  const pid_t helper = killed.Helper();
  ASSERT_GT(helper, 0) << test::ReadFile(killed.Said());
  const std::vector<std::string> left = TraceFiles(locks);
  ASSERT_EQ(left.size(), 1u);
  ::kill(helper, SIGKILL);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(TraceFiles(locks), left);

  // The next helper there takes it away and makes its own.
  Host living(dir, "living", locks);
  const std::vector<std::string> its = TraceFiles(locks);
  ASSERT_EQ(its.size(), 1u) << test::ReadFile(living.Said());
  EXPECT_NE(its, left);
  // One started beside a living one keeps what that one uses; both check.
  const Ended next = killed.Go();
  EXPECT_TRUE(next.Exited(0)) << next.output;
  EXPECT_EQ(TraceFiles(locks), its);
  const Ended last = living.Go();
  EXPECT_TRUE(last.Exited(0)) << last.output;
  // The last to end takes its own as it ends, a moment after its host.
  for (int i = 0; i < 500 && !TraceFiles(locks).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(TraceFiles(locks).empty());
}

}  // namespace
}  // namespace rovlak
