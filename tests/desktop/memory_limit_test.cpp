// The shipped program and library under the memory limits users meet: a memory control group of
// the test's own and an address-space limit. A check that fits is checked as without a limit; one
// that does not ends with its one level-40 finding, not killed, not with "std::bad_alloc".
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <vector>
#include <string>

#include "desktop/core/command_line.h"
#include "platform/text/text.h"
#include "tests/desktop/check_run.h"
#include "tests/desktop/spawn.h"
#include "tests/support/preload.h"

namespace rovlak {
namespace {

namespace fs = std::filesystem;
using testing::Ended;
using testing::Spawn;

const std::string kReportName = "ZYK-700-Y-2015-ORG-077-001-000001-DCK-00001-DPT-000000-DCK-00000.XML";
constexpr const char* kShort = "Недостаточно памяти для проверки файла";

// The example pack grown to about `megabytes` MB by more persons like its first: the tree of its
// report has to outweigh what the program holds before it parses (much under the sanitizers).
std::string LargePack(int megabytes) {
  const std::string example = testing::Example();
  const std::string open = text::ToCp1251("<АНКЕТА_ЗЛ>"), close = text::ToCp1251("</АНКЕТА_ЗЛ>\r\n");
  const std::size_t from = example.find(open), to = example.find(close, from) + close.size();
  const std::string person = example.substr(from, to - from);
  const std::string number = text::ToCp1251("<НомерВпачке>2<");
  std::string body;
  int persons = 0;
  while (body.size() < static_cast<std::size_t>(megabytes) << 20) {
    ++persons;
    body += text::ReplaceAll(person, number, text::ToCp1251("<НомерВпачке>" + std::to_string(persons + 1) + "<"));
  }
  const std::string head = text::ReplaceAll(example.substr(0, from), text::ToCp1251("<Количество>2<"),
                                            text::ToCp1251("<Количество>" + std::to_string(persons) + "<"));
  const std::size_t tail = example.rfind(text::ToCp1251("</ПачкаВходящихДокументов>"));
  return head + body + example.substr(tail);
}

// The address-space limit a refusal names as in force and the one it says to raise it to at least,
// in MB; 0 where it names none.
struct NamedLimits {
  std::uint64_t inForce = 0, raiseTo = 0;
};
NamedLimits NamedIn(const std::string& said) {
  NamedLimits named;
  std::smatch m;
  if (std::regex_search(said, m, std::regex("(?:предел|пределе) адресного пространства (\\d+) МБ|предел процесса (\\d+) МБ")))
    named.inForce = std::stoull(m[1].matched ? m[1].str() : m[2].str());
  if (std::regex_search(said, m, std::regex("хотя бы до (\\d+) МБ"))) named.raiseTo = std::stoull(m[1]);
  return named;
}

// What one check left: its exit, the level of its protocol ('-' for none) and the protocol's text.
struct Outcome {
  Ended ended;
  char level = '-';
  std::string protocol;
};

class MemoryLimitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.File("r"));
    std::ofstream(report_, std::ios::binary) << LargePack(12);
  }

  // The shipped program on the report, started by `shell` (which ends with `exec "$@"`).
  Outcome Check(const std::string& shell) {
    return Run({"/bin/sh", "-c", shell, "sh", CHECK_BINARY, report_, dir_.File("r") + "/"}, {});
  }

  // The command, the program's arguments last, with `env` besides the sanitizers' settings.
  Outcome Run(const std::vector<std::string>& command, std::map<std::string, std::string> env) {
    for (const auto& e : fs::directory_iterator(dir_.File("r")))
      if (e.path().filename() != kReportName) fs::remove(e.path());
    Outcome out;
    // Memory freed is memory again (the sanitizers would otherwise hold it back), and an allocation
    // refused is an answer, not the end.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // A process ended for its memory is not searched for leaks.
    env["ASAN_OPTIONS"] = std::string(asan ? asan : "") +
                          ":quarantine_size_mb=0:allocator_may_return_null=1:verify_asan_link_order=0:detect_leaks=0";
    out.ended = Spawn(command, env, dir_.File("out.txt"));
    for (const auto& e : fs::directory_iterator(dir_.File("r"))) {
      const std::string name = e.path().filename().string();
      if (!name.ends_with(".log.xml")) continue;
      out.level = name[name.rfind("-PROTOCOL-") + 10];
      out.protocol = text::FromCp1251(test::ReadFile(e.path().string()));
    }
    return out;
  }

  // The program with a library loaded into it that sets its address-space limit once it runs,
  // `aboveKib` above what it holds then (none: no limit); the address sanitizer's shadow memory would
  // not let it start under a limit its shell set.
  Outcome RunLimitedAbove(std::optional<std::uint64_t> aboveKib) {
    const std::string told = dir_.File("address.txt");
    fs::remove(told);
    std::map<std::string, std::string> env{{"LD_PRELOAD", test::Preloadable(ADDRESS_LIMIT)}, {"ROVLAK_AS_REPORT", told}};
    if (aboveKib) env["ROVLAK_AS_ABOVE_KIB"] = std::to_string(*aboveKib);
    return Run({CHECK_BINARY, report_, dir_.File("r") + "/"}, env);
  }
  // The same under a limit of `kib` KiB in all.
  Outcome RunLimitedAt(std::uint64_t kib) {
    return Run({CHECK_BINARY, report_, dir_.File("r") + "/"},
               {{"LD_PRELOAD", test::Preloadable(ADDRESS_LIMIT)}, {"ROVLAK_AS_KIB", std::to_string(kib)}});
  }
  // What the program held when the library set the limit of the last run that told it, in KiB.
  std::uint64_t StartKibOfLastRun() {
    const std::string figures = test::ReadFile(dir_.File("address.txt"));
    const auto start = figures.find("start=");
    return start == std::string::npos ? 0 : std::stoull(figures.substr(start + 6));
  }
  // How far the address space of the last such run grew from its start to its peak, in KiB.
  std::uint64_t Grew() {
    const std::string figures = test::ReadFile(dir_.File("address.txt"));
    const auto start = figures.find("start="), peak = figures.find("peak=");
    if (start == std::string::npos || peak == std::string::npos) return 0;
    return std::stoull(figures.substr(peak + 5)) - std::stoull(figures.substr(start + 6));
  }
  // The largest peak address space of a process of the check on the report in KiB (a limit holds
  // each alone), by the kernel's own figure; 0 when unread. The database helper is no child of the
  // program's but stays in its session, which the program leads here.
  std::uint64_t PeakKib() {
    const Outcome probe = Check("setsid \"$@\" & pid=$!; peak=0; while kill -0 $pid 2>/dev/null; do "
                                "for q in $(awk -v s=$pid '{sub(/.*\\) /, \"\"); split($0, f, \" \"); "
                                "if (f[4] == s) {sub(/stat$/, \"status\", FILENAME); print FILENAME}}' /proc/[0-9]*/stat 2>/dev/null); do "
                                "p=$(awk '/VmPeak/{print $2}' $q 2>/dev/null); "
                                "[ -n \"$p\" ] && [ \"$p\" -gt \"$peak\" ] && peak=$p; done; sleep 0.01; done; "
                                "echo \"peak=$peak\"");
    const auto at = probe.ended.output.rfind("peak=");
    return at == std::string::npos ? 0 : std::stoull(probe.ended.output.substr(at + 5));
  }

  // Below what the system's loader needs to map the program and its libraries no code of the
  // program runs: the least limit under which it starts, to 256 KiB.
  static std::uint64_t StartKib(std::uint64_t peakKib) {
    std::uint64_t low = 0, high = peakKib;
    while (high - low > 256) {
      const std::uint64_t mid = (low + high) / 2;
      const std::string help =
          "ulimit -v " + std::to_string(mid) + " && " + test::ShellQuote(CHECK_BINARY) + " --help >/dev/null 2>&1";
      (std::system(help.c_str()) == 0 ? high : low) = mid;
    }
    return high;
  }

  // A refusal: exit 1, one level-40 finding that memory ran short, nothing said of std::bad_alloc.
  static void ExpectRefused(const Outcome& out) {
    EXPECT_TRUE(out.ended.Exited(1)) << out.ended.status << "\n" << out.ended.output;
    EXPECT_EQ(out.level, '3') << out.ended.output;
    EXPECT_NE(out.protocol.find(kShort), std::string::npos) << out.protocol;
    EXPECT_NE(out.protocol.find("<Ошибок40>1</Ошибок40>"), std::string::npos) << out.protocol;
    EXPECT_EQ(out.ended.output.find("bad_alloc"), std::string::npos) << out.ended.output;
    EXPECT_EQ(out.protocol.find("bad_alloc"), std::string::npos);
    ExpectTheMessageHolds(out.protocol);
  }

  // What the refusal says holds together: what the check needed is more than it had, and under a
  // limit of the process or its group closing other programs is no advice.
  static void ExpectTheMessageHolds(const std::string& said) {
    std::smatch m;
    // More than all it was allowed; about so much more than was free.
    if (std::regex_search(said, m, std::regex("понадобилось больше (\\d+) МБ, а процессу доступно (\\d+) МБ"))) {
      EXPECT_GE(std::stoull(m[1]), std::stoull(m[2])) << said;
    }
    if (std::regex_search(said, m, std::regex("нужно еще около (\\d+) МБ, а свободно (\\d+) МБ"))) {
      EXPECT_GT(std::stoull(m[1]), std::stoull(m[2])) << said;
    }
    EXPECT_EQ(said.find("Закройте другие программы"), std::string::npos) << said;
    // The limit it names to raise to lies above the one in force.
    const NamedLimits named = NamedIn(said);
    EXPECT_GT(named.raiseTo, named.inForce) << said;
  }

  // Checked as without a limit, or short of memory wherever it ran short (the program's start, the
  // database engine's, the parse, the protocols): the refusal's protocol, or where none could be
  // written exit 2 with one line saying so; never a signal, never the allocator's own words.
  static void ExpectHonest(const Outcome& out, const Outcome& unlimited, const std::string& limit) {
    SCOPED_TRACE("limit " + limit);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's runtime ends the process when its own mappings fail: that is not the program's.
    if (out.ended.output.find("AddressSanitizer failed to allocate") != std::string::npos ||
        out.ended.output.find("AddressSanitizer: CHECK failed") != std::string::npos)
      return;
#endif
    if (out.level != '-' && out.protocol.find(kShort) == std::string::npos) return ExpectSame(out, unlimited);
    if (out.level != '-') return ExpectRefused(out);
    EXPECT_TRUE(out.ended.Exited(2)) << out.ended.status << "\n" << out.ended.output;
    EXPECT_NE(out.ended.output.find(kShort), std::string::npos) << out.ended.output;
    EXPECT_EQ(std::count(out.ended.output.begin(), out.ended.output.end(), '\n'), 1) << out.ended.output;
    EXPECT_EQ(out.ended.output.find("bad_alloc"), std::string::npos) << out.ended.output;
    ExpectTheMessageHolds(out.ended.output);
  }

  // How far a check under a limit came: 0 no protocol, 1 the refusal's, 2 the unlimited verdict's.
  static int Reached(const Outcome& out) {
    if (out.level == '-') return 0;
    return out.protocol.find(kShort) == std::string::npos ? 2 : 1;
  }

  static void ExpectSame(const Outcome& out, const Outcome& unlimited) {
    EXPECT_EQ(out.ended.status, unlimited.ended.status) << out.ended.output;
    EXPECT_EQ(out.level, unlimited.level) << out.protocol;
    EXPECT_EQ(out.protocol.find(kShort), std::string::npos) << out.protocol;
  }

  test::TempDir dir_;
  std::string report_ = dir_.File("r/" + kReportName);
};

// A memory control group made as a child of the test's own, of whichever hierarchy has the memory
// controller here.
class MemoryGroup {
 public:
  // nullopt, with why, where none can be made.
  static std::optional<MemoryGroup> Make(std::string& why) {
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    std::string v1, v2;
    while (std::getline(groups, line)) {
      if (line.starts_with("0::")) v2 = line.substr(3);
      const auto at = line.find(":memory:");
      if (at != std::string::npos) v1 = line.substr(at + 8);
    }
    const std::string name = "/check-memory-" + std::to_string(::getpid());
    for (const std::string root : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
      std::ifstream controllers(root + (v2 == "/" ? "" : v2) + "/cgroup.controllers");
      std::string list;
      if (v2.empty() || !std::getline(controllers, list) || (" " + list + " ").find(" memory ") == std::string::npos)
        continue;
      const std::string path = root + (v2 == "/" ? "" : v2) + name;
      if (::mkdir(path.c_str(), 0755) != 0) continue;
      // The parent must hand the memory controller down (its cgroup.subtree_control), and v2 lets no
      // group with processes of its own do that.
      if (::access((path + "/memory.max").c_str(), W_OK) == 0 && ::access((path + "/memory.peak").c_str(), R_OK) == 0)
        return MemoryGroup(path, "/memory.max", "/memory.peak");
      ::rmdir(path.c_str());
      why = "the memory controller is not handed down to the groups under " + root + v2 +
            " (cgroup.subtree_control), or this kernel keeps no memory.peak";
      return std::nullopt;
    }
    if (!v1.empty()) {
      const std::string path = "/sys/fs/cgroup/memory" + (v1 == "/" ? "" : v1) + name;
      if (::mkdir(path.c_str(), 0755) == 0) return MemoryGroup(path, "/memory.limit_in_bytes", "/memory.max_usage_in_bytes");
      why = "no memory control group can be made under " + path + ": " + std::strerror(errno);
      return std::nullopt;
    }
    why = "this process is in no memory control group that it may extend";
    return std::nullopt;
  }
  MemoryGroup(MemoryGroup&& other) noexcept : path_(std::move(other.path_)), limit_(other.limit_), peak_(other.peak_) {
    other.path_.clear();
  }
  ~MemoryGroup() {
    if (!path_.empty()) ::rmdir(path_.c_str());
  }

  void Limit(std::uint64_t bytes) const {
    std::ofstream(path_ + limit_) << bytes;
    std::ofstream(path_ + peak_) << 0;  // v1 takes 0 as a reset; v2 takes any write
  }
  std::uint64_t Peak() const {
    std::uint64_t n = 0;
    std::ifstream(path_ + peak_) >> n;
    return n;
  }
  const std::string& Path() const { return path_; }
  // A shell that joins the group, then runs the program.
  std::string Shell() const { return "echo $$ > " + path_ + "/cgroup.procs && exec \"$@\""; }

 private:
  MemoryGroup(std::string path, const char* limit, const char* peak) : path_(std::move(path)), limit_(limit), peak_(peak) {}
  std::string path_;
  const char* limit_;
  const char* peak_;
};

TEST_F(MemoryLimitTest, ControlGroupChecksWhatFitsAndRefusesWhatDoesNot) {
  std::string why;
  auto group = MemoryGroup::Make(why);
  if (!group) GTEST_SKIP() << why;
  group->Limit(std::uint64_t{1} << 40);
  const Outcome unlimited = Check(group->Shell());
  const std::uint64_t peak = group->Peak();
  ASSERT_TRUE(unlimited.ended.Exited(0) || unlimited.ended.Exited(1)) << unlimited.ended.output;
  ASSERT_EQ(unlimited.protocol.find(kShort), std::string::npos);
  ASSERT_GT(peak, 0u);

  // The check refuses ahead of running short, on an estimate drawn from the start of the parse that
  // can exceed what it then takes by a quarter: a third above the peak must always be checked.
  group->Limit(peak + peak / 3);
  SCOPED_TRACE("the group's peak without a limit: " + std::to_string(peak));
  {
    SCOPED_TRACE("a third above the peak");
    ExpectSame(Check(group->Shell()), unlimited);
  }
  // The same with the group's page cache full first: a file of twice the limit written from inside it,
  // on a disk (the build's folder), not in memory.
  const std::string filler = std::string(ROVLAK_BINARY_DIR) + "/memory-filler-" + std::to_string(::getpid());
  const std::string fill = "echo $$ > " + group->Path() + "/cgroup.procs && head -c " + std::to_string(2 * peak) +
                           " /dev/zero > " + test::ShellQuote(filler) + " && exec \"$@\"";
  const Outcome filled = Check(fill);
  fs::remove(filler);
  {
    SCOPED_TRACE("a third above the peak, the page cache full");
    ExpectSame(filled, unlimited);
  }

  group->Limit(peak / 2);
  const Outcome refused = Check(group->Shell());
  ExpectRefused(refused);
  EXPECT_NE(refused.protocol.find("(cgroup)"), std::string::npos) << refused.protocol;
}

// Limits far under what the check takes, in percent of what it takes beyond its start: they run short
// where the program starts, where the database engine starts or queries, in the parse.
constexpr int kShortLimits[] = {15, 20, 25, 30, 35, 40, 45, 50};

// Under the address sanitizer the program cannot start below its shadow memory's terabytes: a
// library loaded into it sets the limit once it runs, above what it holds then, from the growth of
// an unlimited run.
TEST_F(MemoryLimitTest, AddressSpaceLimitChecksWhatFitsAndRefusesWhatDoesNot) {
#if defined(__SANITIZE_ADDRESS__)
  const auto run = [&](std::optional<std::uint64_t> aboveKib) { return RunLimitedAbove(aboveKib); };
  const Outcome unlimited = run(std::nullopt);
  ASSERT_TRUE(unlimited.ended.Exited(0) || unlimited.ended.Exited(1)) << unlimited.ended.output;
  const std::uint64_t grew = Grew();
  ASSERT_GT(grew, 0u);
  ExpectSame(run(grew + grew / 5), unlimited);
  // The sanitizer's allocator takes address space in large steps: where the check stops fitting is not
  // a fixed share of its growth, but some of these shares must be refused with the protocol.
  int refused = 0;
  for (const int percent : kShortLimits) {
    const std::uint64_t above = grew * static_cast<std::uint64_t>(percent) / 100;
    const Outcome out = run(above);
    ExpectHonest(out, unlimited, std::to_string(above) + " KiB above the start");
    refused += out.protocol.find(kShort) != std::string::npos;
  }
  EXPECT_GT(refused, 0);
#else
  // The peak address space of the program and of its database engine's process (which a limit
  // set by the shell bounds as well): the larger, as the kernel counts it.
  const Outcome unlimited = Check("exec \"$@\"");
  ASSERT_TRUE(unlimited.ended.Exited(0) || unlimited.ended.Exited(1)) << unlimited.ended.output;
  const std::uint64_t peakKib = PeakKib();
  ASSERT_GT(peakKib, 0u);
  const std::uint64_t startKib = StartKib(peakKib);
  ASSERT_LT(startKib, peakKib);

  ExpectSame(Check("ulimit -v " + std::to_string(peakKib + peakKib / 5) + " && exec \"$@\""), unlimited);
  const Outcome refused = Check("ulimit -v " + std::to_string(startKib + (peakKib - startKib) / 2) + " && exec \"$@\"");
  ExpectRefused(refused);
  EXPECT_NE(refused.protocol.find("(ulimit -v)"), std::string::npos) << refused.protocol;
  for (const int percent : kShortLimits) {
    const std::string limit = std::to_string(startKib + (peakKib - startKib) * static_cast<std::uint64_t>(percent) / 100);
    ExpectHonest(Check("ulimit -v " + limit + " && exec \"$@\""), unlimited, limit + " KiB");
  }
#endif
}

// As the address-space limit grows, a check only comes further: from no protocol (the program cannot
// start) to the refusal's protocol to the verdict without a limit, never back. The example itself,
// under limits a couple of MB apart from where the program cannot start to where it is checked: what
// the program takes where a limit lets it (the parse's tables, the database engine's room) must not
// leave it less than a smaller limit would.
TEST_F(MemoryLimitTest, AsTheAddressSpaceLimitGrowsACheckOnlyComesFurther) {
  std::ofstream(report_, std::ios::binary | std::ios::trunc) << testing::Example();
#if defined(__SANITIZE_ADDRESS__)
  // The limit is set once the program runs, above what it holds then: from nothing to two and a half
  // times what the run grows unlimited (the room kept for the database engine is doubled here).
  const Outcome unlimited = RunLimitedAbove(std::nullopt);
  const std::uint64_t span = Grew();
  constexpr int kSteps = 25;
  const auto limitAt = [&](int step) { return span * static_cast<std::uint64_t>(step) / 10; };
  const auto check = [&](std::uint64_t kib) { return RunLimitedAbove(kib); };
#else
  const Outcome unlimited = Check("exec \"$@\"");
  // From where the program starts, 2 MiB apart, to a few steps past the first verdict: each process
  // of the check (the program, the database helper, its engine) has the limit to itself, and a
  // sampled peak misses where the short ones stood highest.
  const std::uint64_t span = PeakKib();
  const std::uint64_t start = StartKib(std::max<std::uint64_t>(span, 1) * 4);
  constexpr int kSteps = 128, kPastTheVerdict = 4;
  const auto limitAt = [&](int step) { return start + static_cast<std::uint64_t>(step) * 2048; };
  const auto check = [&](std::uint64_t kib) { return Check("ulimit -v " + std::to_string(kib) + " && exec \"$@\""); };
#endif
  ASSERT_TRUE(unlimited.ended.Exited(0)) << unlimited.ended.output << unlimited.protocol;
  ASSERT_GT(span, 0u);
  int furthest = 0;
  [[maybe_unused]] int past = 0;
  std::string path;
  for (int step = 0; step <= kSteps; ++step) {
    const std::uint64_t kib = limitAt(step);
    const Outcome out = check(kib);
#if defined(__SANITIZE_ADDRESS__)
    if (out.ended.output.find("AddressSanitizer") != std::string::npos) continue;  // the sanitizer's own end
#endif
    ExpectHonest(out, unlimited, std::to_string(kib) + " KiB");
    const int reached = Reached(out);
    path += std::to_string(kib) + ":" + std::to_string(reached) + " ";
    EXPECT_GE(reached, furthest) << "at " << kib << " KiB, after " << path;
    furthest = std::max(furthest, reached);
#if !defined(__SANITIZE_ADDRESS__)
    if (furthest == 2 && ++past > kPastTheVerdict) break;
#endif
  }
  EXPECT_EQ(furthest, 2) << path;
}

// A refusal under an address-space limit names the limit in force and a limit to raise it to, under
// which the check comes further; following the limits named, the report is checked as without a
// limit within a few steps: the example from where the program starts (one line, which ends as every
// line of a check without a protocol does), the 12 MB pack through its parse's estimate as well.
TEST_F(MemoryLimitTest, TheRefusalNamesTheLimitAndOneUnderWhichTheCheckGoesOn) {
  bool line = false;  // a refusal without a protocol was met
  for (const int megabytes : {0, 12}) {
    SCOPED_TRACE(megabytes ? "the 12 MB pack" : "the example");
    std::ofstream(report_, std::ios::binary | std::ios::trunc) << (megabytes ? LargePack(megabytes) : testing::Example());
#if defined(__SANITIZE_ADDRESS__)
    // The limit is set once the program runs: 20 MB above what it holds then leaves the library no room.
    const Outcome unlimited = RunLimitedAbove(std::nullopt);
    std::uint64_t kib = StartKibOfLastRun() + 20000;
    const auto check = [&](std::uint64_t limit) { return RunLimitedAt(limit); };
#else
    // 8 MB below where the program loads its library: it runs, but the library finds no room.
    const Outcome unlimited = Check("exec \"$@\"");
    std::uint64_t kib = StartKib(PeakKib()) - 8192;
    const auto check = [&](std::uint64_t limit) { return Check("ulimit -v " + std::to_string(limit) + " && exec \"$@\""); };
#endif
    ASSERT_TRUE(unlimited.ended.Exited(0) || unlimited.ended.Exited(1)) << unlimited.ended.output;
    int reached = 0;
    std::string path;
    for (int step = 0;; ++step) {
      SCOPED_TRACE("under " + std::to_string(kib) + " KiB, after " + path);
      const Outcome out = check(kib);
      const int now = Reached(out);
      path += std::to_string(kib) + ":" + std::to_string(now) + " ";
      EXPECT_GE(now, reached) << out.ended.output << out.protocol;
      reached = now;
      if (now == 2) {
        ExpectSame(out, unlimited);
        break;
      }
      const std::string said = now == 0 ? out.ended.output : out.protocol;
      if (now == 0) {
        line = true;
        EXPECT_TRUE(out.ended.output.ends_with(" " + std::string(kNoProtocolWritten) + "\n")) << said;
      }
      const NamedLimits named = NamedIn(said);
      EXPECT_EQ(named.inForce, kib / 1024) << said;
      ASSERT_GT(named.raiseTo, named.inForce) << said;
      ASSERT_LT(step, 6) << said;
      kib = named.raiseTo * 1024;
    }
  }
  EXPECT_TRUE(line);
}

// A host keeps running after a call refused for its memory, and its next call checks normally.
TEST_F(MemoryLimitTest, HostChecksAgainAfterACallRefusedForMemory) {
  const std::string folder = dir_.File("r") + "/";
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::map<std::string, std::string> env{
      {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":quarantine_size_mb=0:allocator_may_return_null=1"}};
  // How far the host's address space grows over a check; then the same with half of that.
  const Ended measured = Spawn({HOST_HELPER, ROVLAK_LIBRARY, report_, folder, "as-limit", "1099511627776"}, env,
                               dir_.File("host1.txt"));
  ASSERT_TRUE(measured.Exited(0)) << measured.output;
  const auto at = measured.output.find("grew=");
  ASSERT_NE(at, std::string::npos) << measured.output;
  const std::uint64_t grew = std::stoull(measured.output.substr(at + 5));
  for (const auto& e : fs::directory_iterator(dir_.File("r")))
    if (e.path().filename() != kReportName) fs::remove(e.path());

  const Ended ended = Spawn({HOST_HELPER, ROVLAK_LIBRARY, report_, folder, "as-limit", std::to_string(grew / 2)}, env,
                            dir_.File("host2.txt"));
  ASSERT_TRUE(ended.Exited(0)) << ended.status << "\n" << ended.output;
  const auto first = ended.output.find("first="), second = ended.output.find("second=");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  const std::string refused = ended.output.substr(first + 6, ended.output.find('\n', first) - first - 6);
  const std::string again = ended.output.substr(second + 7, ended.output.find('\n', second) - second - 7);
  const std::string refusedText = text::FromCp1251(test::ReadFile(refused));
  EXPECT_NE(refusedText.find(kShort), std::string::npos) << refusedText;
  EXPECT_EQ(refusedText.find("bad_alloc"), std::string::npos);
  const std::string againText = text::FromCp1251(test::ReadFile(again));
  EXPECT_EQ(againText.find(kShort), std::string::npos) << againText;
  EXPECT_NE(againText.find("<Ошибок40>0</Ошибок40>"), std::string::npos) << againText;
  EXPECT_EQ(ended.output.find("bad_alloc"), std::string::npos) << ended.output;
}

}  // namespace
}  // namespace rovlak
