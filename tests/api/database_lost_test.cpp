// The reference database lost in the middle of a check, through the built library: its engine's
// process killed while a large pack's addresses are looked up.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/text.h"
#include "tests/support/appfolder.h"
#include "tests/support/engine_process.h"
#include "tests/support/pack_builder.h"

namespace rovlak::test {
namespace {

// How many times the process's threads have waited so far: the engine's process waits for every
// request, so this grows with the look-ups it answers.
long WaitsOf(pid_t pid) {
  long total = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("voluntary_ctxt_switches:")) total += std::stol(line.substr(line.find(':') + 1));
  }
  return ec ? -1 : total;
}

// A pack whose every person lives in a street of its own (none of the classifier's): each person's
// address takes a look-up of its own. The last person has no address, which is a finding without one.
std::string PackWithStreets(const TempDir& dir, std::size_t persons) {
  Szv61PackBuilder b;
  b.Persons(persons).Remove(b.Record(persons) + "/АдресЗЛ");
  std::string bytes = b.Bytes();
  const std::string street = text::ToCp1251("<ГеографическоеНазвание>Арбат<");
  const std::string letters = "АБВГДЕЖЗИК";
  std::size_t n = 0;
  for (std::size_t at = bytes.find(street); at != std::string::npos; at = bytes.find(street, at + 1), ++n) {
    std::string suffix;
    for (std::size_t v = n; ; v /= 10) {
      suffix += text::ToCp1251(text::Copy(letters, static_cast<int>(v % 10) + 1, 1));
      if (v < 10) break;
    }
    bytes.insert(at + street.size() - 1, suffix);
  }
  const std::string path = dir.File(b.FileName());
  WriteBytes(path, bytes);
  return path;
}

int LogLines(const std::string& log) {
  std::istringstream in(log);
  int lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

// Killed after a couple of hundred look-ups of a pack of thousands of persons: one level-40 finding
// names the loss and the person from whom on nothing was looked up, the log has one line, and the
// checks that need no look-up went on to the pack's last person.
TEST(DatabaseLost, InTheMiddleOfAPackIsSaidOnce) {
  AppFolder app;
  TempDir dir;
  constexpr std::size_t kPersons = 3000;
  const std::string pack = PackWithStreets(dir, kPersons);
  // The engine runs before the pack's check starts.
  ASSERT_NE(app.CheckFile2(pack, "XML", 1), "");
  const std::vector<pid_t> engines = EngineProcesses();
  ASSERT_EQ(engines.size(), 1u);
  const long before = WaitsOf(engines[0]);
  ASSERT_GE(before, 0);

  auto check = std::async(std::launch::async, [&] { return app.CheckFile3(pack, dir.Path() + "/", "XML"); });
  bool killed = false;
  while (check.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    if (WaitsOf(engines[0]) >= before + 200) {
      ASSERT_EQ(::kill(engines[0], SIGKILL), 0);
      killed = true;
      break;
    }
  }
  const std::string path = check.get();
  ASSERT_TRUE(killed) << "the check ended before the engine had answered a couple of hundred look-ups";
  ASSERT_NE(path, "");
  const Protocol p = ReadProtocol(text::FromCp1251(ReadFile(path)));
  EXPECT_EQ(p.Count("Справочная база данных потеряна во время проверки"), 1) << p.Dump().substr(0, 4000);
  EXPECT_EQ(p.Count("Адрес не проверен"), 0);
  int level40 = 0;
  for (const Protocol::Finding& f : p.findings) level40 += f.level == "40";
  EXPECT_EQ(level40, 1);
  const std::string log = ReadFile(app.Path("CheckErr.log"));
  EXPECT_EQ(LogLines(log), 1) << log.substr(0, 4000);
  EXPECT_NE(log.find("Справочная база данных потеряна во время проверки, начиная с адреса документа №"),
            std::string::npos)
      << log;
  EXPECT_EQ(p.Count("В документе, скорее всего, должен присутствовать непустой блок/элемент <АдресЗЛ>"), 1);
}

}  // namespace
}  // namespace rovlak::test
