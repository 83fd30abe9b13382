// Package checks end to end: package folders checked through the library's CheckFile3, with the
// XML protocol and the exchange protocol it writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "platform/xml/xml.h"
#include "tests/package/package_fixture.h"
#include "tests/support/appfolder.h"

namespace rovlak::test {
namespace {

namespace fs = std::filesystem;

const std::string kNotChecked = "Проверка содержимого документа данного типа не поддерживается программой";
using Docs = std::vector<std::pair<std::string, std::string>>;

class PackageCheckTest : public ::testing::Test {
 protected:
  // Checks the report; the protocols go to a folder of their own, the exchange protocol beside the
  // report, where it is read back and removed.
  Protocol Check(const std::string& report) {
    const std::string path = app.CheckFile3(report, out.Path() + "/", "XML");
    EXPECT_FALSE(path.empty()) << report;
    Protocol p = ReadProtocol(text::FromCp1251(ReadFile(path)));
    exchangeChecks = -1;
    for (const auto& entry : fs::directory_iterator(fs::path(report).parent_path())) {
      if (entry.path().filename().string().rfind("ZYK8-", 0) != 0) continue;
      xml::Document d;
      EXPECT_TRUE(d.LoadXml(text::FromCp1251(ReadFile(entry.path().string()))));
      // Every check of a file stands inside the result of a file listed in the package.
      exchangeChecks = static_cast<int>(d.Count("//*[local-name()='Файл']/*[local-name()='Результат']//*[local-name()='Проверка']"));
      fs::remove(entry.path());
    }
    return p;
  }

  // Findings about one file; the package's own carry no file name.
  static int FileFindings(const Protocol& p) {
    int n = 0;
    for (const auto& f : p.findings) n += f.file.empty() ? 0 : 1;
    return n;
  }

  static int Level40(const Protocol& p) {
    int n = 0;
    for (const auto& f : p.findings) n += f.level == "40" ? 1 : 0;
    return n;
  }

  AppFolder app;
  TempDir out;
  PackageFolder folder;
  int exchangeChecks = -1;
};

TEST_F(PackageCheckTest, ARegisterAloneIsClean) {
  const std::string name = PackageFileName(2013, 1);
  const Protocol p = Check(folder.Add(name, pack::Dsv3()));
  EXPECT_TRUE(p.findings.empty()) << p.Dump();
  EXPECT_EQ(p.fileNames, name);
  EXPECT_EQ(p.docs, (Docs{{"РЕЕСТР_ДСВ_РАБОТОДАТЕЛЬ", "1"}}));
  EXPECT_EQ(exchangeChecks, 0);
}

TEST_F(PackageCheckTest, CompletenessOfPackages) {
  struct File {
    int mainPack;
    std::string content;
  };
  struct Case {
    const char* what;
    std::vector<File> files;  // the first is the report checked
    std::string text;         // the completeness finding, at the start of its text
    int times;
    std::string fileNames;
    int notChecked;           // level-40 findings that a content check is not built yet
  };
  const std::string n1 = PackageFileName(2013, 1), n2 = PackageFileName(2013, 2);
  const Case cases[] = {
      {"a register with an inventory", {{1, pack::Dsv3()}, {2, pack::Inventory()}},
       "При наличии в пакете файлов ДСВ-3, другие формы в данном пакете не допускаются.", 1, "", 0},
      {"two SZV-6-3 packs without a calculation", {{1, pack::Szv63()}, {2, pack::Szv63()}},
       "При наличии в пакете файлов СЗВ 6-3, обязательно наличие форм РСВ-1.", 2, n1 + "," + n2, 2},
      {"a corrective SZV-6-3 pack is not classified", {{1, pack::Szv63()}, {2, pack::Szv63("КОРРЕКТИРУЮЩАЯ")}},
       "При наличии в пакете файлов СЗВ 6-3, обязательно наличие форм РСВ-1.", 1, n1, 1},
      {"a lone SZV-6-1 pack", {{1, pack::Szv61()}},
       "Неполный комплект документов.Пачки СЗВ 6 представляются совместно с описью АДВ 6-2", 1, n1, 1},
      {"a file with two package roots is checked once", {{1, pack::Szv61() + pack::Szv64()}},
       "Неполный комплект документов.Пачки СЗВ 6 представляются совместно с описью АДВ 6-2", 1, n1, 1},
      {"SPV-1 with a 2012 calculation", {{1, pack::Szv61("СПВ-1")}, {2, pack::Calculation(pack::kCalc2012)}},
       "При наличии в пакете файлов СПВ-1, другие формы в данном пакете не допускаются.", 1, "", 0},
      {"SPV-1 with a 2013 calculation", {{1, pack::Szv61("СПВ-1")}, {2, pack::Calculation(pack::kCalc2013)}},
       "При наличии в пакете файлов СПВ-1", 0, n1, 1},
      {"two inventories and one calculation",
       {{1, pack::Calculation(pack::kCalc2012)}, {2, pack::Inventory()}, {3, pack::Inventory()}},
       "В пакете документов для проверки должно быть не более одного файла АДВ-6-2(в текущем пакете:2) и не более "
       "одного файла РСВ-1(в текущем пакете:1).",
       1, "", 0},
      {"a section-6 pack alone", {{1, pack::Section6()}},
       "В пакете должна присутствовать ровно одна форма РСВ-1 (раздел 1-5). Представлено в пакете: 0", 1, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PackageFolder f;
    std::string report;
    for (const File& file : c.files) {
      const std::string path = f.Add(PackageFileName(2013, file.mainPack), file.content);
      if (report.empty()) report = path;
    }
    const Protocol p = Check(report);
    EXPECT_EQ(p.Count(c.text), c.times) << p.Dump();
    EXPECT_EQ(p.fileNames, c.fileNames);
    EXPECT_EQ(p.Count(kNotChecked), c.notChecked) << p.Dump();
    EXPECT_EQ(exchangeChecks, FileFindings(p)) << p.Dump();
  }
}

TEST_F(PackageCheckTest, NeitherCalculationNorInventoryRunsBesideASecondInventory) {
  folder.Add(PackageFileName(2013, 2), pack::Inventory());
  folder.Add(PackageFileName(2013, 3), pack::Inventory());
  const Protocol p = Check(folder.Add(PackageFileName(2013, 1), pack::Calculation(pack::kCalc2012)));
  EXPECT_TRUE(p.docs.empty()) << p.Dump();
  EXPECT_EQ(p.findings.size(), 1u) << p.Dump();
}

TEST_F(PackageCheckTest, A2014CalculationTakesOverThePackage) {
  const std::string szv63 = folder.Add(PackageFileName(2014, 1), pack::Szv63());
  folder.Add(PackageFileName(2014, 2), pack::Calculation(pack::kCalc2014));
  const Protocol p = Check(szv63);
  EXPECT_EQ(p.docs, (Docs{{pack::kCalc2014, "1"}})) << p.Dump();
  EXPECT_EQ(p.Count("При наличии в пакете файлов СЗВ 6-3"), 0) << p.Dump();
  EXPECT_EQ(p.Count(kNotChecked), 1) << p.Dump();
}

TEST_F(PackageCheckTest, A2015CalculationWithoutItsCheckerNamesNoFile) {
  const std::string calc = folder.Add(PackageFileName(2015, 1), pack::Calculation(pack::kCalc2015));
  folder.Add(PackageFileName(2015, 2), pack::Section6());
  const Protocol p = Check(calc);
  EXPECT_EQ(Level40(p), 1) << p.Dump();
  EXPECT_EQ(p.Count(kNotChecked), 1);
  EXPECT_EQ(p.Count("В пакете присутствует файл "), 0) << p.Dump();
  EXPECT_EQ(p.fileNames, PackageFileName(2015, 1));
}

TEST_F(PackageCheckTest, APackageInALowerCaseFolder) {
  PackageFolder lower("пакет");
  const std::string first = lower.Add(PackageFileName(2013, 1), pack::Szv63(), text::LowerCase(PackageFileName(2013, 1)));
  lower.Add(PackageFileName(2013, 2), pack::Szv63(), text::LowerCase(PackageFileName(2013, 2)));
  const Protocol p = Check(first);
  EXPECT_EQ(p.Count("При наличии в пакете файлов СЗВ 6-3"), 2) << p.Dump();
  EXPECT_EQ(p.fileNames, PackageFileName(2013, 1) + "," + PackageFileName(2013, 2));
  EXPECT_EQ(p.folder, text::UpperCase(lower.Folder()));
}

TEST_F(PackageCheckTest, AFileThatDoesNotParseIsReportedOnce) {
  const std::string register_ = folder.Add(PackageFileName(2013, 1), pack::Dsv3());
  const std::string broken = PackageFileName(2013, 2);
  folder.Write(broken, "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<ФайлЗЮК>\r\n");
  const Protocol p = Check(register_);
  ASSERT_EQ(p.findings.size(), 1u) << p.Dump();
  EXPECT_EQ(p.findings[0].section, "СТРУКТУРА");
  EXPECT_EQ(p.findings[0].level, "40");
  EXPECT_EQ(p.findings[0].code, "");
  EXPECT_EQ(p.findings[0].file, broken);
  EXPECT_EQ(p.fileNames, PackageFileName(2013, 1) + "," + broken);
  EXPECT_EQ(exchangeChecks, 1);
}

}  // namespace
}  // namespace rovlak::test
