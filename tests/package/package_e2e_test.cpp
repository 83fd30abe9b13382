// Package checks end to end: package folders checked through the library's CheckFile3, with the
// XML protocol and the exchange protocol it writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/format/format.h"
#include "platform/text/text.h"
#include "platform/xml/xml.h"
#include "tests/support/package_builder.h"
#include "tests/support/package_folder.h"
#include "tests/support/protocol_reader.h"
#include "tests/support/appfolder.h"

namespace rovlak::test {
namespace {

namespace fs = std::filesystem;

const std::string kNotChecked = "Проверка содержимого документа данного типа не поддерживается программой";
using Docs = std::vector<std::pair<std::string, std::string>>;
using Calc = CalculationBuilder;

template <class Builder>
Builder Numbered(Builder b, int mainPack) {
  b.PackNumbers(mainPack, 0);
  return b;
}

class PackageCheckTest : public ::testing::Test {
 protected:
  // Checks the report; the protocols go to a folder of their own, the exchange protocol beside the
  // report, where it is read back and removed. Every finding of the XML protocol stands once in
  // the exchange protocol, under its file or under the report checked.
  Protocol Check(const std::string& report) {
    const CheckedReport r = CheckReport(app, report, out.Path() + "/");
    EXPECT_FALSE(r.path.empty()) << report;
    EXPECT_EQ(r.exchangeDifference, "") << r.protocol.Dump() << r.exchange.Dump();
    exchange = r.exchange;
    exchangeChecks = static_cast<int>(exchange.checks.size());
    return r.protocol;
  }

  AppFolder app;
  TempDir out;
  PackageFolder folder;
  int exchangeChecks = -1;
  ExchangeProtocol exchange;
};

TEST_F(PackageCheckTest, ARegisterAloneIsClean) {
  const Dsv3RegisterBuilder clean;
  const double before = fmt::Now();
  const Protocol p = Check(folder.Add(clean));
  EXPECT_TRUE(p.findings.empty()) << p.Dump();
  EXPECT_EQ(p.fileNames, clean.FileName());
  EXPECT_EQ(p.docs, (Docs{{"РЕЕСТР_ДСВ_РАБОТОДАТЕЛЬ", "3"}}));
  // The exchange protocol names the file with an empty result, and the check's start is the call's.
  EXPECT_EQ(exchangeChecks, 0);
  EXPECT_EQ(exchange.results, std::vector<std::string>{clean.FileName()});
  const std::string day = exchange.start.substr(0, 10);
  EXPECT_TRUE(day == fmt::FormatDateTime("yyyy-mm-dd", before) || day == fmt::FormatDateTime("yyyy-mm-dd", fmt::Now()))
      << exchange.start;
}

TEST_F(PackageCheckTest, CompletenessOfPackages) {
  // A file of the folder by its main pack number: its name and its bytes.
  using File = std::function<std::pair<std::string, std::string>(int mainPack)>;
  auto file = [](auto builder) -> File {
    return [builder](int n) mutable {
      builder.PackNumbers(n, 0);
      return std::pair{builder.FileName(), builder.Bytes()};
    };
  };
  struct Case {
    const char* what;
    std::vector<File> files;  // the first is the report checked
    std::string text;          // the completeness finding, at the start of its text
    int times;
    std::vector<int> checkedFiles;  // the summary's file names, by their place in `files`
    int notChecked;                 // level-40 findings that a content check is not built yet
  };
  const Case cases[] = {
      {"a register with an inventory", {file(Dsv3RegisterBuilder()), file(InventoryBuilder())},
       "При наличии в пакете файлов ДСВ-3, другие формы в данном пакете не допускаются.", 1, {}, 0},
      {"two SZV-6-3 packs without a calculation", {file(Szv63PackBuilder()), file(Szv63PackBuilder())},
       "При наличии в пакете файлов СЗВ 6-3, обязательно наличие форм РСВ-1.", 2, {0, 1}, 0},
      {"a corrective SZV-6-3 pack is not classified",
       {file(Szv63PackBuilder()), file(Szv63PackBuilder().InfoType("КОРРЕКТИРУЮЩАЯ"))},
       "При наличии в пакете файлов СЗВ 6-3, обязательно наличие форм РСВ-1.", 1, {0}, 0},
      {"a lone SZV-6-1 pack", {file(Szv61PackBuilder())},
       "Неполный комплект документов.Пачки СЗВ 6 представляются совместно с описью АДВ 6-2", 1, {0},0},
      {"a file with two package roots is checked once",
       {[](int n) {
         const auto szv61 = Numbered(Szv61PackBuilder(), n);
         return std::pair{szv61.FileName(), TwoPackFile(szv61, Numbered(Szv64PackBuilder(), n))};
       }},
       "Неполный комплект документов.Пачки СЗВ 6 представляются совместно с описью АДВ 6-2", 1, {0}, 0},
      {"SPV-1 with a 2012 calculation", {file(Szv61PackBuilder().FormKind("СПВ-1")), file(Calc(Calc::k2012))},
       "При наличии в пакете файлов СПВ-1, другие формы в данном пакете не допускаются.", 1, {}, 0},
      {"SPV-1 with a 2013 calculation", {file(Szv61PackBuilder().FormKind("СПВ-1")), file(Calc(Calc::k2013))},
       "При наличии в пакете файлов СПВ-1, другие формы в данном пакете не допускаются.", 1, {}, 0},
      {"a 2013 calculation with an SPV-1 pack", {file(Calc(Calc::k2013)), file(Szv61PackBuilder().FormKind("СПВ-1"))},
       "При наличии в пакете файлов СПВ-1, другие формы в данном пакете не допускаются.", 1, {}, 0},
      {"a register with a 2013 calculation", {file(Dsv3RegisterBuilder()), file(Calc(Calc::k2013))},
       "При наличии в пакете файлов ДСВ-3, другие формы в данном пакете не допускаются.", 1, {}, 0},
      {"two inventories and one calculation",
       {file(Calc(Calc::k2012)), file(InventoryBuilder()), file(InventoryBuilder())},
       "В пакете документов для проверки должно быть не более одного файла АДВ-6-2(в текущем пакете:2) и не более "
       "одного файла РСВ-1(в текущем пакете:1).",
       1, {}, 0},
      {"a section-6 pack alone", {file(Section6PackBuilder())},
       "В пакете должна присутствовать ровно одна форма РСВ-1 (раздел 1-5). Представлено в пакете: 0", 1, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PackageFolder f;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      const auto [name, bytes] = c.files[i](static_cast<int>(i) + 1);
      names.push_back(name);
      f.Write(name, bytes);
    }
    const Protocol p = Check(f.Folder() + names[0]);
    EXPECT_EQ(p.Count(c.text), c.times) << p.Dump();
    std::string checked;
    for (int i : c.checkedFiles) checked += (checked.empty() ? "" : ",") + names[i];
    EXPECT_EQ(p.fileNames, checked);
    EXPECT_EQ(p.Count(kNotChecked), c.notChecked) << p.Dump();
    EXPECT_EQ(exchangeChecks, static_cast<int>(p.findings.size())) << p.Dump();
  }
}

// The count rule, and the calculation checked was not checked.
TEST_F(PackageCheckTest, NeitherCalculationNorInventoryRunsBesideASecondInventory) {
  folder.Add(Numbered(InventoryBuilder(), 2));
  folder.Add(Numbered(InventoryBuilder(), 3));
  const Calc calculation(Calc::k2012);
  const Protocol p = Check(folder.Add(calculation));
  EXPECT_TRUE(p.docs.empty()) << p.Dump();
  ASSERT_EQ(p.findings.size(), 2u) << p.Dump();
  EXPECT_EQ(p.Count("В пакете документов для проверки должно быть не более одного файла АДВ-6-2"), 1);
  EXPECT_EQ(p.Count("Файл " + calculation.FileName() + " не проверен в составе пакета"), 1);
}

TEST_F(PackageCheckTest, A2014CalculationTakesOverThePackage) {
  const std::string szv63 = folder.Add(Szv63PackBuilder());
  folder.Add(Numbered(Calc(Calc::k2014), 2));
  const Protocol p = Check(szv63);
  EXPECT_EQ(p.docs, (Docs{{Calc::k2014, "1"}})) << p.Dump();
  EXPECT_EQ(p.Count("При наличии в пакете файлов СЗВ 6-3"), 0) << p.Dump();
  EXPECT_EQ(p.Count(kNotChecked), 0) << p.Dump();
}

// The 2014 calculation is checked, so the names of its section 2.5 are known: a pack it does not
// name is reported.
TEST_F(PackageCheckTest, A2014CalculationNamesTheFilesOfItsPackage) {
  const Calc calculation(Calc::k2014);
  const std::string calc = folder.Add(calculation);
  const auto pack = Numbered(Section6PackBuilder(), 2);
  folder.Add(pack);
  const Protocol p = Check(calc);
  EXPECT_EQ(p.Count("В пакете присутствует файл " + pack.FileName() + " не указанный в разделах 2.5.1 или 2.5.2"), 1)
      << p.Dump();
  EXPECT_EQ(p.fileNames, calculation.FileName());
}

TEST_F(PackageCheckTest, APackageInALowerCaseFolder) {
  PackageFolder lower("пакет");
  const auto first = Numbered(Szv63PackBuilder(), 1), second = Numbered(Szv63PackBuilder(), 2);
  const std::string report = lower.Add(first, true);
  lower.Add(second, true);
  const Protocol p = Check(report);
  EXPECT_EQ(p.Count("При наличии в пакете файлов СЗВ 6-3"), 2) << p.Dump();
  EXPECT_EQ(p.fileNames, first.FileName() + "," + second.FileName());
  EXPECT_EQ(p.folder, text::UpperCase(lower.Folder()));
}

TEST_F(PackageCheckTest, AFileThatDoesNotParseIsReportedOnce) {
  const std::string register_ = folder.Add(Dsv3RegisterBuilder());
  const std::string broken = Numbered(Dsv3RegisterBuilder(), 2).FileName();
  folder.Write(broken, "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<ФайлЗЮК>\r\n");
  const Protocol p = Check(register_);
  ASSERT_EQ(p.findings.size(), 1u) << p.Dump();
  EXPECT_EQ(p.findings[0].section, "СТРУКТУРА");
  EXPECT_EQ(p.findings[0].level, "40");
  EXPECT_EQ(p.findings[0].code, "");
  EXPECT_EQ(p.findings[0].file, broken);
  EXPECT_EQ(p.fileNames, Dsv3RegisterBuilder().FileName() + "," + broken);
  EXPECT_EQ(exchangeChecks, 1);
}

// A link in the report's folder that leads to a file out of it is never read: it is named once as
// a file that cannot be read, and why, and nothing of what it leads to reaches the protocol.
TEST_F(PackageCheckTest, ALinkOutOfTheFolderIsNamedAndNeverRead) {
  const std::string register_ = folder.Add(Dsv3RegisterBuilder());
  TempDir elsewhere;
  const std::string outside = elsewhere.File("broken.xml");
  WriteBytes(outside, "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<ФайлЗЮК>\r\n");
  const std::string link = Numbered(Dsv3RegisterBuilder(), 2).FileName();
  fs::create_symlink(outside, folder.Folder() + link);
  const Protocol p = Check(register_);
  ASSERT_EQ(p.findings.size(), 1u) << p.Dump();
  EXPECT_EQ(p.findings[0].section, "СТРУКТУРА");
  EXPECT_EQ(p.findings[0].level, "40");
  EXPECT_EQ(p.findings[0].file, link);
  EXPECT_EQ(p.Count("Файл не может быть прочитан: ссылка ведет за пределы папки отчета."), 1) << p.Dump();
  // Named as the package's files were listed, before the register's check.
  EXPECT_EQ(p.fileNames, link + "," + Dsv3RegisterBuilder().FileName());
}

}  // namespace
}  // namespace rovlak::test
