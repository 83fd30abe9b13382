// Package folders that cannot be listed whole, checked by the program as users check them: a folder
// its checking user may pass through but not list (0711), and one whose listing the disc breaks off
// part-way. What no report names cannot be known there: the protocol says that the package's
// completeness was not checked, and no finding rests on a listing that was not had.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "tests/calc/Rsv2014Package.h"
#include "tests/desktop/spawn.h"
#include "tests/support/pack_builder.h"
#include "tests/support/package_builder.h"
#include "tests/support/preload.h"
#include "tests/support/protocol_reader.h"
#include "tests/support/tempdir.h"

namespace rovlak::test {
namespace {

namespace fs = std::filesystem;
using ::rovlak::testing::AsUser;
using ::rovlak::testing::Ended;

constexpr uid_t kNobody = 65534;

void Own(const std::string& path, uid_t who) { EXPECT_EQ(::lchown(path.c_str(), who, who), 0) << path; }

// The findings of the XML protocols in the folder, a line each: level, file, text.
std::string FindingsIn(const std::string& out) {
  std::string findings;
  for (const auto& e : fs::directory_iterator(out)) {
    if (!e.path().filename().string().ends_with(".log.xml")) continue;
    for (const Protocol::Finding& f : ReadProtocol(text::FromCp1251(ReadFile(e.path().string()))).findings)
      findings += f.level + "|" + f.file + "|" + f.text + "\n";
  }
  return findings;
}

// The packages a user keeps, each file with its name on the disc and its bytes; the first file is the
// calculation or the inventory.
struct DiscFile {
  std::string name, bytes;
  bool leads = false;  // a calculation or an inventory: it names the others
};
struct KeptPackage {
  const char* what;
  std::vector<DiscFile> files;
};

template <class Builder>
DiscFile Kept(const Builder& b, bool lowerCase = false, bool leads = false) {
  return {lowerCase ? text::LowerCase(b.FileName()) : b.FileName(), b.Bytes(), leads};
}

std::vector<KeptPackage> KeptPackages() {
  Rsv2014Package g2015(2015);
  g2015.CalcPeriod("2015", "6").InitialPacks(2, 3);
  Rsv2014Package first(2015), second(2015);
  first.CalcPeriod("2015", "6");
  second.CalcPeriod("2015", "6").PackNumbers(8, 0).Packs()[0].PackNumbers(9, 0).FirstPerson(5);
  Szv61PackBuilder pack1, pack2;
  pack1.Period("2010", "1").PackNumbers(2, 0).Persons(2);
  pack2.Period("2010", "1").PackNumbers(3, 0).Persons(2).FirstPerson(2);
  InventoryBuilder inventory;
  inventory.Period("2010", "1").List(pack1).List(pack2);
  const auto calculation = [](const Rsv2014Package& p, bool lowerCase) {
    std::vector<DiscFile> files{Kept(p, false, true)};
    for (const Section6PackBuilder& pack : p.Packs()) files.push_back(Kept(pack, lowerCase));
    return files;
  };
  std::vector<DiscFile> h8 = calculation(first, false);
  for (DiscFile& f : calculation(second, false)) h8.push_back(std::move(f));
  return {
      {"G2015: a 2015 calculation with two packs", calculation(g2015, false)},
      {"G2015 with its packs in lower case", calculation(g2015, true)},
      {"H8: two 2015 calculations with a pack each", h8},
      {"ADV-6-2: a 2010 inventory with two SZV-6-1 packs", {Kept(inventory, false, true), Kept(pack1), Kept(pack2)}},
      {"ADV-6-2 with its packs in lower case", {Kept(inventory, false, true), Kept(pack1, true), Kept(pack2, true)}},
  };
}

// Findings that only a listing of the folder could give: a count of forms, a file no list names, a
// missing inventory or a named file not found.
const char* const kListingFindings[] = {"Представлено в пакете", "не указанный в разделах", "Неполный комплект",
                                        "не найден", "отсутствует в проверяемой папке", "обязательно наличие",
                                        "обязательно должна быть"};

void ExpectNoListingFinding(const std::string& findings) {
  for (const char* text : kListingFindings) EXPECT_EQ(findings.find(text), std::string::npos) << findings;
}

// Packages in a folder their checking user may pass through but not list (0711), checked through
// each of their files: the completeness finding says what was not checked, and no finding rests on
// the empty listing. The calculation and the inventory find what they name, also in another letter
// case, and read clean but for that finding; a pack checked alone is said to be unchecked in its
// package, never counted as a package without a calculation or an inventory.
TEST(UnlistedFolder, EveryFileOfAPackageGivesNoFindingThatNeedsTheListing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to check as another user";
  TempDir dir;
  fs::permissions(dir.Path(), fs::perms(0755));
  const std::string out = dir.File("out"), user = dir.File("user");
  for (const std::string& p : {out, user}) {
    fs::create_directories(p);
    Own(p, kNobody);
  }
  int n = 0;
  for (const KeptPackage& package : KeptPackages()) {
    SCOPED_TRACE(package.what);
    const std::string in = dir.File("p" + std::to_string(++n));
    fs::create_directories(in);
    for (const DiscFile& f : package.files) {
      WriteBytes(in + "/" + f.name, f.bytes);
      fs::permissions(in + "/" + f.name, fs::perms(0644));
    }
    fs::permissions(in, fs::perms(0711));
    const std::string unlisted = "30||Комплектность пакета не проверена: не удалось получить список файлов папки " + in +
                                 "/ (отказано в доступе). Проверены только файлы, указанные в проверяемом отчете\n";
    for (const DiscFile& f : package.files) {
      SCOPED_TRACE(f.name);
      for (const auto& e : fs::directory_iterator(out)) fs::remove(e.path());
      const Ended ended = ::rovlak::testing::Spawn(AsUser(kNobody, {CHECK_BINARY, in + "/" + f.name, out + "/"}),
                                                   {{"LC_ALL", "C"}, {"HOME", user}}, dir.File("run.txt"));
      EXPECT_TRUE(ended.Exited(1)) << ended.status << "\n" << ended.output;
      const std::string findings = FindingsIn(out);
      EXPECT_TRUE(findings.starts_with(unlisted)) << findings;
      ExpectNoListingFinding(findings);
      if (f.leads) {
        EXPECT_EQ(findings, unlisted);
      }
    }
  }
}

// A folder that opens but whose listing the disc breaks off (EIO after a few entries, or at once) is
// a folder not listed: two calculations in it are not read as one whole package, and the check says
// that the completeness was not checked. The same package listed whole reads clean through its
// calculation but for the second calculation beside it.
TEST(UnlistedFolder, AListingBrokenOffPartWayIsNoListing) {
  TempDir dir;
  const std::string out = dir.File("out");
  fs::create_directories(out);
  const std::vector<KeptPackage> packages = KeptPackages();
  const KeptPackage& h8 = packages[2];
  const std::string in = dir.File("h8");
  fs::create_directories(in);
  for (const DiscFile& f : h8.files) WriteBytes(in + "/" + f.name, f.bytes);
  const char* asan = std::getenv("ASAN_OPTIONS");
  for (const char* after : {"0", "1", "3"}) {
    SCOPED_TRACE(std::string("entries before the break: ") + after);
    for (const auto& e : fs::directory_iterator(out)) fs::remove(e.path());
    const Ended ended = ::rovlak::testing::Spawn(
        {CHECK_BINARY, in + "/" + h8.files[0].name, out + "/"},
        {{"LC_ALL", "C"},
         {"LD_PRELOAD", Preloadable(CUT_LISTING)},
         {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"},
         {"ROVLAK_CUT_LISTING", in},
         {"ROVLAK_CUT_AFTER", after}},
        dir.File("run.txt"));
    EXPECT_TRUE(ended.Exited(1)) << ended.status << "\n" << ended.output;
    EXPECT_EQ(FindingsIn(out), "30||Комплектность пакета не проверена: не удалось получить список файлов папки " + in +
                                   "/ (ошибка ввода-вывода). Проверены только файлы, указанные в проверяемом отчете\n");
  }
  for (const auto& e : fs::directory_iterator(out)) fs::remove(e.path());
  const Ended whole = ::rovlak::testing::Spawn({CHECK_BINARY, in + "/" + h8.files[0].name, out + "/"}, {{"LC_ALL", "C"}},
                                               dir.File("run.txt"));
  EXPECT_TRUE(whole.Exited(1)) << whole.status << "\n" << whole.output;
  EXPECT_NE(FindingsIn(out).find("Представлено в пакете: 2"), std::string::npos) << FindingsIn(out);
}

}  // namespace
}  // namespace rovlak::test
