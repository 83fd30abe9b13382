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
#include "tests/support/protocol_reader.h"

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

// `bytes` with a suffix of its own (letters for the digits of a running number) after each `text`:
// every person's value then takes a look-up of its own.
std::string NumberedAfter(std::string bytes, const std::string& text) {
  const std::string at1251 = text::ToCp1251(text), letters = "АБВГДЕЖЗИК";
  std::size_t n = 0;
  for (std::size_t at = bytes.find(at1251); at != std::string::npos; at = bytes.find(at1251, at + 1), ++n) {
    std::string suffix;
    for (std::size_t v = n;; v /= 10) {
      suffix += text::ToCp1251(text::Copy(letters, static_cast<std::ptrdiff_t>(v % 10) + 1, 1));
      if (v < 10) break;
    }
    bytes.insert(at + at1251.size(), suffix);
  }
  return bytes;
}

int LogLines(const std::string& log) {
  std::istringstream in(log);
  int lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

struct LostCheck {
  Protocol protocol;
  int level40 = 0;
  std::string log;
};

// The report checked by the library (CheckFile3, mode XML) while its engine's process is killed
// after a couple of hundred look-ups.
LostCheck CheckKilledMidway(AppFolder& app, const TempDir& dir, const std::string& report) {
  LostCheck out;
  // The engine runs before the report's check starts.
  EXPECT_NE(app.CheckFile2(report, "XML", 1), "");
  const std::vector<pid_t> engines = EngineProcesses();
  if (engines.size() != 1u) {
    ADD_FAILURE() << engines.size() << " engines";
    return out;
  }
  const long before = WaitsOf(engines[0]);
  auto check = std::async(std::launch::async, [&] { return app.CheckFile3(report, dir.Path() + "/", "XML"); });
  bool killed = false;
  while (check.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    if (WaitsOf(engines[0]) >= before + 200) {
      killed = ::kill(engines[0], SIGKILL) == 0;
      break;
    }
  }
  const std::string path = check.get();
  EXPECT_TRUE(killed) << "the check ended before the engine had answered a couple of hundred look-ups";
  EXPECT_NE(path, "");
  if (path.empty()) return out;
  out.protocol = ReadProtocol(text::FromCp1251(ReadFile(path)));
  for (const Protocol::Finding& f : out.protocol.findings) out.level40 += f.level == "40";
  out.log = ReadFile(app.Path("CheckErr.log"));
  return out;
}

// Killed while the persons' addresses of a pack of thousands are looked up: one level-40 finding
// names the loss and the person from whom on nothing was looked up, the log has one line, and the
// checks that need no look-up went on to the pack's last persons: the last has no address, the two
// before it an address without the name of its region, which needs no look-up to be reported.
TEST(DatabaseLost, InTheMiddleOfAPacksAddressesIsSaidOnce) {
  AppFolder app;
  TempDir dir;
  constexpr std::size_t kPersons = 3000;
  Szv61PackBuilder b;
  b.Persons(kPersons).Remove(b.Record(kPersons) + "/АдресЗЛ");
  for (std::size_t n : {kPersons - 2, kPersons - 1})
    b.Remove(b.Record(n) + "/АдресЗЛ/РоссийскийАдрес/Регион/ГеографическоеНазвание");
  const std::string pack = dir.File(b.FileName());
  // Every person lives in a street of their own, none of the classifier's.
  WriteBytes(pack, NumberedAfter(b.Bytes(), "<ГеографическоеНазвание>Арбат"));
  const LostCheck c = CheckKilledMidway(app, dir, pack);
  EXPECT_EQ(c.protocol.Count("Справочная база данных потеряна во время проверки"), 1) << c.protocol.Dump().substr(0, 4000);
  EXPECT_EQ(c.protocol.Count("Адрес не проверен"), 0);
  EXPECT_EQ(c.level40, 1);
  EXPECT_EQ(LogLines(c.log), 1) << c.log.substr(0, 4000);
  EXPECT_NE(c.log.find("Справочная база данных потеряна во время проверки, начиная с адреса документа №"),
            std::string::npos)
      << c.log;
  EXPECT_EQ(c.protocol.Count("В документе, скорее всего, должен присутствовать непустой блок/элемент <АдресЗЛ>"), 1);
  // The address records of level 30: those of the two persons without the region's name, and only
  // those (every other street is unknown, a warning).
  int regionless = 0;
  for (const Protocol::Finding& f : c.protocol.findings) regionless += f.section == "КЛАДР" && f.level == "30";
  EXPECT_EQ(regionless, 2) << c.protocol.Dump().substr(0, 4000);
}

// The same while the list positions of a pack's persons are looked up (each person's a position of
// its own): the rules that need the list are left out from there on, and the others go on to the
// last person (whose block's line number is wrong).
TEST(DatabaseLost, InTheMiddleOfAPacksListPositionsIsSaidOnce) {
  AppFolder app;
  TempDir dir;
  constexpr std::size_t kPersons = 2000;
  Szv61PackBuilder b;
  b.Persons(kPersons);
  std::string bytes = b.Bytes();
  const std::string periodEnd = text::ToCp1251("</СтажевыйПериод>");
  const auto block = [](const char* line) {
    return text::ToCp1251(std::string("<КоличествоЛьготныхСоставляющих>1</КоличествоЛьготныхСоставляющих><ЛьготныйСтаж>"
                                      "<НомерСтроки>") +
                          line +
                          "</НомерСтроки><ОсобенностиУчета><ОсобыеУсловияТруда><ОснованиеОУТ>27-1</ОснованиеОУТ>"
                          "<ПозицияСписка>1010100А-17531</ПозицияСписка></ОсобыеУсловияТруда></ОсобенностиУчета>"
                          "</ЛьготныйСтаж>");
  };
  std::size_t persons = 0;
  for (std::size_t at = bytes.find(periodEnd); at != std::string::npos; at = bytes.find(periodEnd, at + 1)) {
    const std::string inserted = block(++persons == kPersons ? "7" : "1");
    bytes.insert(at, inserted);
    at += inserted.size();
  }
  ASSERT_EQ(persons, kPersons);
  const std::string pack = dir.File(b.FileName());
  WriteBytes(pack, NumberedAfter(bytes, "<ПозицияСписка>1010100А-17531"));
  const LostCheck c = CheckKilledMidway(app, dir, pack);
  EXPECT_EQ(c.protocol.Count("Справочная база данных потеряна во время проверки"), 1) << c.protocol.Dump().substr(0, 4000);
  EXPECT_EQ(c.protocol.Count("Проверка файла прервана"), 0);
  EXPECT_EQ(c.level40, 1);
  EXPECT_EQ(LogLines(c.log), 1) << c.log.substr(0, 4000);
  EXPECT_NE(c.log.find("начиная с позиции списка документа №"), std::string::npos) << c.log;
  EXPECT_EQ(c.protocol.Count("Значение элемента <НомерСтроки> в 1-м по счету блоке <ЛьготныйСтаж> должно быть равно 1"),
            1);
}

}  // namespace
}  // namespace rovlak::test
