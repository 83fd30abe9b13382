// A report changed while the program checks it: the change is made by an interposer the moment the
// parse has read the file whole (tests/support/change_at_end.c), so that it always stands after the
// place the parse passed; the program and the library are the shipped ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "tests/desktop/check_run.h"
#include "tests/desktop/spawn.h"
#include "tests/desktop/support.h"
#include "tests/support/package_builder.h"
#include "tests/support/pack_builder.h"
#include "tests/support/preload.h"
#include "tests/support/protocol_reader.h"

namespace rovlak {
namespace {

namespace fs = std::filesystem;
using testing::Ended;
using testing::Example;
using testing::kExample;
using testing::ReadFile;
using testing::Spawn;
using testing::WriteBytes;

const std::string kName = fs::path(kExample).filename().string();
const char* const kChanged = "Файл изменился во время проверки";

struct Checked {
  Ended run;
  test::Protocol protocol;
};

// Checks the report `write` leaves in a folder (its path), with the file `changed` of that folder
// (the report when empty) changed as `how` says (ROVLAK_CHANGE; "" for no change).
Checked CheckFolder(const std::function<std::string(const std::string& folder)>& write, const std::string& how,
                    const std::string& changed = {}, const std::string& other = {}) {
  testing::TempDir dir;
  fs::create_directories(dir / "in");
  const std::string report = write(dir / "in");
  if (!other.empty()) WriteBytes(dir / "in/other.tmp", other);
  fs::create_directories(dir / "out");
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::map<std::string, std::string> env{
      {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0"},
      {"LD_PRELOAD", rovlak::test::Preloadable(CHANGE_AT_END)},
      {"ROVLAK_CHANGE_FILE", changed.empty() ? report : dir / ("in/" + changed)},
      {"ROVLAK_CHANGE", text::ReplaceAll(how, "OTHER", dir / "in/other.tmp")}};
  Checked c;
  c.run = Spawn({CHECK_BINARY, report, dir / "out/"}, env, dir / "run.txt");
  for (const auto& e : fs::directory_iterator(dir / "out"))
    if (e.path().string().ends_with(".log.xml")) c.protocol = test::ReadProtocol(text::FromCp1251(ReadFile(e.path())));
  return c;
}

Checked CheckChanged(const std::string& bytes, const std::string& how, const std::string& other = {}) {
  return CheckFolder(
      [&](const std::string& folder) {
        WriteBytes(folder + "/" + kName, bytes);
        return folder + "/" + kName;
      },
      how, {}, other);
}

// The findings but the change finding, as "level text" lines.
std::vector<std::string> Others(const test::Protocol& p) {
  std::vector<std::string> out;
  for (const auto& f : p.findings)
    if (f.text.rfind(kChanged, 0) != 0) out.push_back(f.level + " " + f.text);
  return out;
}

// Where a piece of the report's windows-1251 text stands.
std::size_t At(const std::string& bytes, const std::string& piece) {
  const std::size_t at = bytes.find(text::ToCp1251(piece));
  EXPECT_NE(at, std::string::npos) << piece;
  return at;
}

// Appended, cut, written over in place (with and without an "&", in a windows-1251 and in a UTF-8
// report) and replaced by another file under its name, each after the parse read it: never a clean
// verdict, always the one change finding, and nothing filed from bytes that were not parsed.
TEST(ChangedReport, AChangeAfterTheParseIsReportedInsteadOfACleanVerdict) {
  const std::string cp1251 = Example();
  std::string utf8 = text::ReplaceAll(text::FromCp1251(cp1251), "windows-1251", "UTF-8");
  const std::size_t name = At(cp1251, "ИВАНОВ");
  const std::size_t nameUtf8 = utf8.find("ИВАНОВ");
  struct Case {
    const char* what;
    std::string bytes, how, other;
  };
  const Case cases[] = {
      {"appended after the root", cp1251, "append:<ЛИШНЕЕ>1</ЛИШНЕЕ>", {}},
      {"truncated", cp1251, "truncate:" + std::to_string(cp1251.size() - 40), {}},
      {"written over in place", cp1251, "write:" + std::to_string(name) + ":PETROV", {}},
      {"written over with an ampersand", cp1251, "write:" + std::to_string(name) + ":A&amp;", {}},
      {"UTF-8, written over with an ampersand", utf8, "write:" + std::to_string(nameUtf8) + ":A&amp;", {}},
      {"another file renamed over it", cp1251, "rename:OTHER", Example("ИВАНОВ", "ПЕТРОВ")},
  };
  std::map<std::string, std::vector<std::string>> unchanged;  // by the bytes
  for (const std::string& bytes : {cp1251, utf8}) {
    const Checked plain = CheckChanged(bytes, "");
    EXPECT_EQ(plain.protocol.Count(kChanged), 0) << plain.protocol.Dump();
    unchanged[bytes] = Others(plain.protocol);
  }
  EXPECT_TRUE(unchanged[cp1251].empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Checked got = CheckChanged(c.bytes, c.how, c.other);
    EXPECT_TRUE(got.run.Exited(1)) << got.run.status << "\n" << got.run.output;
    EXPECT_EQ(got.protocol.Count(kChanged), 1) << got.protocol.Dump();
    // What else it files, the check of the unchanged file files too: nothing rests on other bytes.
    for (const std::string& other : Others(got.protocol)) {
      EXPECT_NE(std::find(unchanged[c.bytes].begin(), unchanged[c.bytes].end(), other), unchanged[c.bytes].end())
          << other;
    }
  }
}

// Another file of a package than the report checked (the inventory of the pack checked) written
// over once its parse read it: the change finding names that file.
TEST(ChangedReport, AChangedFileOfAPackageIsReported) {
  const test::Szv64PackBuilder pack = test::Szv64PackBuilder().Period("2013", "4").Persons(2).PackNumbers(3, 0);
  test::InventoryBuilder inventory;
  inventory.Period("2013", "4").PackNumbers(5, 0).List(pack);
  const auto write = [&](const std::string& folder) {
    inventory.WriteTo(folder);
    return pack.WriteTo(folder);
  };
  const Checked plain = CheckFolder(write, "", inventory.FileName());
  EXPECT_EQ(plain.protocol.Count(kChanged), 0) << plain.protocol.Dump();
  const Checked got = CheckFolder(write, "append:<!---->", inventory.FileName());
  EXPECT_TRUE(got.run.Exited(1)) << got.run.status << "\n" << got.run.output;
  ASSERT_EQ(got.protocol.Count(kChanged), 1) << got.protocol.Dump();
  for (const auto& f : got.protocol.findings) {
    if (f.text.rfind(kChanged, 0) == 0) {
      EXPECT_NE(f.file.find(inventory.FileName()), std::string::npos) << f.file;
    }
  }
  EXPECT_EQ(Others(got.protocol), Others(plain.protocol));
}

}  // namespace
}  // namespace rovlak
