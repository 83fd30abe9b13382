// The package checks in process, with stand-in checkers in the entries of the checker table: the
// rules of the calculation runs, what each entry receives, the inventory's facts, failures of one
// checker, the 2014/2015 package and its named files.
#include "engine/package/Package.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Context.h"
#include "engine/core/LoadedFile.h"
#include "engine/core/ReportText.h"
#include "engine/package/PackageRun.h"
#include "engine/protocol/XmlProtocol.h"
#include "platform/text/text.h"
#include "platform/xml/xml.h"
#include "tests/package/package_fixture.h"

namespace rovlak::test {
namespace {

const std::string kCompleteness = "при проверке комплектности пакета";

// Any document under ФайлЗЮК passes: a stand-in for the schemas of 2014 and 2015.
const std::string kOpenSchema = R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="ФайлЗЮК">
    <xs:complexType><xs:sequence>
      <xs:any processContents="skip" minOccurs="0" maxOccurs="unbounded"/>
    </xs:sequence></xs:complexType>
  </xs:element>
</xs:schema>
)";

// The shipped schemas, and open ones for the calculations of 2014 and 2015, in a folder of the test.
class SchemaFolder {
 public:
  SchemaFolder() {
    namespace fs = std::filesystem;
    fs::copy(std::string(ROVLAK_APP_DIR) + "/schema", dir_.File("schema"), fs::copy_options::recursive);
    PackageFolder::WriteFile(dir_.File("schema/РСВ2014.xsd"), kOpenSchema);
    PackageFolder::WriteFile(dir_.File("schema/РСВ2015.xsd"), kOpenSchema);
  }
  std::string AppDir() const { return dir_.Path() + "/"; }

 private:
  TempDir dir_;
};

class PackageTest : public ::testing::Test {
 protected:
  PackageTest() { ctx.AppDir = schemas.AppDir(); }

  // Runs the package check the driver would run for this report.
  Protocol Check(const std::string& path, bool package2014 = false) {
    LoadedFile file(path);
    EXPECT_TRUE(file.Load()) << path;
    const std::string upper = text::UpperCase(path);
    if (package2014)
      CheckPackage2014(ctx, {upper, file}, checkers);
    else
      CheckPackage(ctx, {upper, file}, checkers);
    return ReadProtocol(WriteXmlProtocol(ctx, "XML"));
  }

  SchemaFolder schemas;
  PackageFolder folder;
  CheckContext ctx;
  PackageCheckers checkers;
};

TEST_F(PackageTest, ClassificationByRoots) {
  const std::string szv61Records = "СВЕДЕНИЯ_О_СТРАХОВЫХ_ВЗНОСАХ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ";
  auto record = [&](const char* kind) { return "<" + szv61Records + "><ВидФормы>" + kind + "</ВидФормы></" + szv61Records + ">"; };
  struct Case {
    const char* what;
    std::string content;
    unsigned roots;
  } const cases[] = {
      {"2010-2011 calculation", pack::Calculation(pack::kCalc2010), kRootCalc2010},
      {"2012 calculation", pack::Calculation(pack::kCalc2012), kRootCalc2012},
      {"2013 calculation", pack::Calculation(pack::kCalc2013), kRootCalc2013},
      {"2014 calculation", pack::Calculation(pack::kCalc2014), kRootCalc2014},
      {"2015 calculation", pack::Calculation(pack::kCalc2015), kRootCalc2015},
      {"inventory", pack::Inventory(), kRootInventory},
      {"register", pack::Dsv3(), kRootDsv3},
      {"SZV-6-3 pack", pack::Szv63(), kRootSzv63},
      {"corrective SZV-6-3 pack", pack::Szv63("КОРРЕКТИРУЮЩАЯ"), 0},
      {"SZV-6-1 pack", pack::Szv61(), 0},
      {"SZV-6-4 pack", pack::Szv64(), 0},
      {"section-6 pack", pack::Section6(), 0},
      {"SPV-1 by its first record", record("СПВ-1") + record("СЗВ-6-1"), kRootSpv1},
      {"not SPV-1 by a later record", record("СЗВ-6-1") + record("СПВ-1"), 0},
      {"two roots", pack::Szv63() + pack::Dsv3(), kRootSzv63 | kRootDsv3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PackageFolder f;
    const std::string path = f.Add(PackageFileName(2013, 1), c.content);
    LoadedFile file(path);
    ASSERT_TRUE(file.Load());
    const GatheredPackage package = GatherPackage(ctx, {text::UpperCase(path), file});
    ASSERT_EQ(package.entries.size(), 1u);
    EXPECT_EQ(package.entries[0].roots, c.roots);
  }
  // An SZV-6-3 inventory is looked for under the document element only.
  PackageFolder f;
  const std::string nested = f.Write(
      PackageFileName(2013, 1),
      text::ToCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?><Обёртка><ФайлЗЮК><ПачкаВходящихДокументов>" +
                     pack::Szv63() + "</ПачкаВходящихДокументов></ФайлЗЮК></Обёртка>"));
  LoadedFile file(nested);
  ASSERT_TRUE(file.Load()) << file.ParseError().reason;
  EXPECT_EQ(GatherPackage(ctx, {text::UpperCase(nested), file}).entries[0].roots, 0u);
}

// Facts a calculation's checker leaves for the rules of its run.
struct CalcFacts {
  const char* year = "2013";
  const char* quarter = "06";
  std::int32_t correction = 0;
  const char* liquidation = "";
  double line114 = 0, paid3 = 0, paid4 = 0, line200 = 0, line201 = 0;

  void WriteTo(CheckContext& c) const {
    auto rsv = c.PackageFacts->Items("РСВ");
    rsv->Items("ГОД")->SetAsString(year);
    rsv->Items("КВАРТАЛ")->SetAsString(quarter);
    rsv->Items("КОРРЕКТИРОВКА")->SetAsInteger(correction);
    rsv->Items("ЛИКВИДАЦИЯ")->SetAsString(liquidation);
    rsv->Items("114")->SetAsFloat(line114);
    rsv->Items("UPLATA")->Items("3")->SetAsFloat(paid3);
    rsv->Items("UPLATA")->Items("4")->SetAsFloat(paid4);
    rsv->Items("200")->SetAsFloat(line200);
    c.ReportValues->Items("201")->Items("3")->Items("sum")->SetAsFloat(line201);
  }
};

constexpr const char* kC13_1 = "Если пакет документов для проверки содержит форму РСВ-1 c положительными суммами в строке 114, то";
constexpr const char* kC13_2 = "При наличии Расчета с ненулевой уплатой страховых взносов на накопительную часть";
constexpr const char* kC13_3 = "При наличии Расчета за  1 квартал расчетного периода";
constexpr const char* kC13_4 = "При наличии Расчета за второй и последующий квартал";
constexpr const char* kPersonal = "Если пакет документов для проверки содержит форму РСВ-1 c положительными суммами в строке 114 либо";
constexpr const char* kC12_2 = "Если пакет документов для проверки содержит годовую форму РСВ-1 c положительными суммами в строках 201,202,203";
constexpr const char* kC10_2 = "Если пакет документов для проверки содержит годовую форму РСВ-1 c положительными суммами в строках 200 или 114";
const char* const kRuleTexts[] = {kC13_1, kC13_2, kC13_3, kC13_4, kPersonal, kC12_2, kC10_2};

TEST_F(PackageTest, RulesOfTheCalculationRuns) {
  struct Case {
    const char* what;
    const char* root;
    CalcFacts facts;
    std::vector<const char*> expected;
    bool withInventory = false;
    bool withSzv63 = false;
  };
  const Case cases[] = {
      {"2013: line 114", pack::kCalc2013, {.line114 = 1}, {kC13_1}},
      {"2013: line 114 at 0", pack::kCalc2013, {.line114 = 0}, {}},
      {"2013: funded payments above a tenth of a kopeck", pack::kCalc2013, {.paid4 = 0.0011}, {kC13_2}},
      {"2013: funded payments below a tenth of a kopeck", pack::kCalc2013, {.paid4 = 0.0009}, {}},
      {"2013: first quarter, blanks trimmed", pack::kCalc2013, {.quarter = " 03 ", .paid3 = 0.002}, {kC13_3}},
      {"2013: a later quarter", pack::kCalc2013, {.quarter = "09", .paid3 = 0.002}, {kC13_4}},
      {"2013: an inventory in the package", pack::kCalc2013, {.line114 = 1, .paid3 = 5, .paid4 = 5}, {}, true},
      {"2013: a correction", pack::kCalc2013, {.correction = 1, .line114 = 1}, {}},
      {"2013: year 2011", pack::kCalc2013, {.year = "2011", .line114 = 1}, {}},
      {"2013: year not a number", pack::kCalc2013, {.year = "20I3", .line114 = 1}, {}},
      {"2012: year 2012", pack::kCalc2012, {.year = "2012", .line114 = 1}, {kPersonal}},
      {"2012: payments of both parts", pack::kCalc2012, {.paid3 = 0.0006, .paid4 = 0.0006}, {kPersonal}},
      {"2012: line 114 and payments: once", pack::kCalc2012, {.line114 = 3, .paid3 = 7}, {kPersonal}},
      {"2012: payments below a tenth of a kopeck", pack::kCalc2012, {.paid3 = 0.0004, .paid4 = 0.0005}, {}},
      {"2012: yearly with lines 201-203", pack::kCalc2012, {.quarter = "12", .line201 = 1}, {kC12_2}},
      {"2012: liquidation in the first quarter", pack::kCalc2012, {.quarter = "03", .liquidation = "Л", .line201 = 1},
       {kC12_2}},
      {"2012: yearly with SZV-6-3 packs", pack::kCalc2012, {.quarter = "12", .line201 = 1}, {}, false, true},
      {"2012: a correction", pack::kCalc2012, {.quarter = "12", .correction = 2, .line114 = 1, .line201 = 1}, {}},
      {"2010: any payment", pack::kCalc2010, {.year = "2011", .paid3 = 0.0001}, {kPersonal}},
      {"2010: yearly line 200", pack::kCalc2010, {.year = "2011", .quarter = "12", .line200 = 5}, {kC10_2}},
      {"2010: yearly line 114: both rules", pack::kCalc2010, {.year = "2011", .quarter = "12", .line114 = 5},
       {kPersonal, kC10_2}},
      {"2010: year 2010", pack::kCalc2010, {.year = "2010", .quarter = "12", .line114 = 5}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PackageFolder f;
    const std::string calc = f.Add(PackageFileName(2013, 1), pack::Calculation(c.root));
    if (c.withInventory) f.Add(PackageFileName(2013, 2), pack::Inventory());
    if (c.withSzv63) f.Add(PackageFileName(2013, 3), pack::Szv63());
    CheckContext fresh;
    fresh.AppDir = ctx.AppDir;
    PackageCheckers standIns;
    int runs = 0;
    auto writeFacts = [&](CheckContext& cc, const PackageFileArg&) {
      ++runs;
      c.facts.WriteTo(cc);
    };
    standIns.calc2010 = standIns.calc2012 = standIns.calc2013 = writeFacts;
    LoadedFile file(calc);
    ASSERT_TRUE(file.Load());
    CheckPackage(fresh, {text::UpperCase(calc), file}, standIns);
    const Protocol p = ReadProtocol(WriteXmlProtocol(fresh, "XML"));
    EXPECT_EQ(runs, 1);
    std::vector<const char*> found;
    for (const char* rule : kRuleTexts)
      for (int i = 0; i < p.Count(rule); ++i) found.push_back(rule);
    EXPECT_EQ(found, c.expected) << p.Dump();
  }
}

TEST_F(PackageTest, RuleTextsAndForm) {
  const std::string calc = folder.Add(PackageFileName(2013, 1), pack::Calculation(pack::kCalc2013));
  checkers.calc2013 = [](CheckContext& c, const PackageFileArg&) {
    CalcFacts{.quarter = "03", .line114 = 1, .paid3 = 1, .paid4 = 1}.WriteTo(c);
  };
  const Protocol p = Check(calc);
  ASSERT_EQ(p.Count(kC13_1) + p.Count(kC13_2) + p.Count(kC13_3), 3) << p.Dump();
  for (const Protocol::Finding& f : p.findings) {
    if (f.section != "ПАКЕТ") continue;
    EXPECT_EQ(f.file, "");
    if (f.text.rfind(kC13_3, 0) == 0) {
      EXPECT_EQ(f.level, "10");
      EXPECT_EQ(f.text,
                "При наличии Расчета за  1 квартал расчетного периода расчетного периода с ненулевой уплатой страховых "
                "взносов на страховую  часть трудовой пенсии за 3 месяца  при одновременном выполнении условия "
                "присутствия положительного остатка страховых взносов, подлежащих уплате на начало расчетного периода "
                "(задолженность ) (строка 100 Расчета) с кодом «000» в строке «Номер корректировки» Титульного листа "
                "наличие Описи сведений АДВ-6-2  за тот же отчетный период обязательно. Невыполнение условия "
                "допускается в случае погашения в расчетном периоде задолженности по страховым взносам с сумм, "
                "превышающих предельную величину, и при условии отсутствия задолженности по застрахованным лицам по "
                "данным персонифицированного учета. В остальных случаях невыполнение условия является ошибкой и "
                "подлежит исправлению");
    } else {
      EXPECT_EQ(f.level, "30");
    }
  }
  // The caption is the level and the title names the completeness check.
  const auto packRecord = ctx.ResultRegistry->Items("ПАКЕТ")->Items(1);
  EXPECT_EQ(packRecord->Items("CAPTION")->AsString(), "30");
  EXPECT_EQ(packRecord->Items("ZAGOLOVOK")->AsString(), "Ошибка " + kCompleteness);
}

TEST_F(PackageTest, ACalculationFailingItsSchemaIsNotCheckedFurther) {
  const std::string calc =
      folder.Add(PackageFileName(2013, 1), pack::Calculation(pack::kCalc2013) + "<НЕИЗВЕСТНЫЙ_ЭЛЕМЕНТ/>");
  bool called = false;
  checkers.calc2013 = [&](CheckContext&, const PackageFileArg&) { called = true; };
  const Protocol p = Check(calc);
  EXPECT_FALSE(called);
  ASSERT_FALSE(p.findings.empty());
  for (const auto& f : p.findings) EXPECT_EQ(f.section, "СТРУКТУРА") << p.Dump();
  // Its name is still among the checked files, and its document entry stands.
  EXPECT_EQ(p.fileNames, PackageFileName(2013, 1));
  EXPECT_EQ(p.docs, (std::vector<std::pair<std::string, std::string>>{{pack::kCalc2013, "1"}}));
}

TEST_F(PackageTest, EntriesReceiveTheParsedFileAndTheNamesTheirFindingsCarry) {
  const std::string name = PackageFileName(2013, 1);
  // An entity in the compiler's name: the parsed document reads the quotes, the escaped text of
  // the file-level check keeps the entity as written.
  const std::string spv1 =
      folder.Write(text::LowerCase(name),
                   ReportFile(name, "<ВХОДЯЩАЯ_ОПИСЬ_ПО_СТРАХОВЫМ_ВЗНОСАМ><СоставительПачки><НаименованиеКраткое>ООО "
                                    "&quot;ВЕКТОР&quot;</НаименованиеКраткое></СоставительПачки></"
                                    "ВХОДЯЩАЯ_ОПИСЬ_ПО_СТРАХОВЫМ_ВЗНОСАМ><СВЕДЕНИЯ_О_СТРАХОВЫХ_ВЗНОСАХ_И_СТРАХОВОМ_"
                                    "СТАЖЕ_ЗЛ><ВидФормы>СПВ-1</ВидФормы></"
                                    "СВЕДЕНИЯ_О_СТРАХОВЫХ_ВЗНОСАХ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ>"));
  const std::string calc = folder.Add(PackageFileName(2013, 2), pack::Calculation(pack::kCalc2013));
  std::string seenName, seenPath, parsedText, escapedText;
  checkers.spv1 = [&](CheckContext&, const PackageFileArg& a) {
    seenName = a.FileName;
    seenPath = a.file.RealPath();
    parsedText = a.file.Doc().SelectSingleNode("//НаименованиеКраткое").Text();
    escapedText = a.file.TextDoc().SelectSingleNode("//НаименованиеКраткое").Text();
  };
  const Protocol p = Check(calc);
  EXPECT_EQ(seenName, name);
  EXPECT_EQ(seenPath, spv1);
  EXPECT_EQ(parsedText, "ООО \"ВЕКТОР\"");
  EXPECT_EQ(escapedText, "ООО &quot;ВЕКТОР&quot;");
  // A 2013 calculation is no other form beside SPV-1; the calculation is not run then.
  EXPECT_EQ(p.Count("При наличии в пакете файлов СПВ-1"), 0) << p.Dump();
  EXPECT_EQ(p.fileNames, name);
  EXPECT_EQ(p.docs, (std::vector<std::pair<std::string, std::string>>{
                        {"СВЕДЕНИЯ_О_СТРАХОВЫХ_ВЗНОСАХ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ (СПВ-1)", "1"}}));
}

TEST_F(PackageTest, InventoryWithoutCalculation) {
  struct Case {
    const char* what;
    const char* year;
    const char* category;
    bool finding;
  } const cases[] = {
      {"2011", "2011", "ЮЛ", true},
      {"category ФЛ", "2011", "ФЛ", false},
      {"2010", "2010", "ЮЛ", false},
  };
  const std::string kText = "Если пакет документов для проверки содержит форму АДВ-6-2 обязательно должна быть форма РСВ-1.";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PackageFolder f;
    const std::string inventory = f.Add(PackageFileName(2013, 1), pack::Inventory());
    CheckContext fresh;
    fresh.AppDir = ctx.AppDir;
    PackageCheckers standIns;
    standIns.inventory = [&](CheckContext& cc, const PackageFileArg& a) {
      EXPECT_EQ(a.FileName, text::UpperCase(inventory));
      auto adv = cc.PackageFacts->Items("АДВ");
      adv->Items("ГОД")->SetAsString(c.year);
      adv->Items("КАТЕГ")->SetAsString(c.category);
      cc.PackageFacts->Items("СЗВ")->Items("КОЛИЧЕСТВО")->SetAsInteger(3);
      cc.PackageFacts->Items("СЗВ64")->Items("КОЛИЧЕСТВО")->SetAsInteger(2);
      return true;
    };
    LoadedFile file(inventory);
    ASSERT_TRUE(file.Load());
    CheckPackage(fresh, {text::UpperCase(inventory), file}, standIns);
    const Protocol p = ReadProtocol(WriteXmlProtocol(fresh, "XML"));
    EXPECT_EQ(p.Count(kText), c.finding ? 1 : 0) << p.Dump();
    EXPECT_EQ(p.docs, (std::vector<std::pair<std::string, std::string>>{
                          {"ОПИСЬ_СВЕДЕНИЙ_ПЕРЕДАВАЕМЫХ_СТРАХОВАТЕЛЕМ", "1"},
                          {"СВЕДЕНИЯ_О_СУММЕ_ВЫПЛАТ_О_СТРАХОВЫХ_ВЗНОСАХ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ", "2"},
                          {"СВЕДЕНИЯ_О_СТРАХОВЫХ_ВЗНОСАХ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ", "3"}}));
  }
}

TEST_F(PackageTest, ACheckerThatFailsKeepsTheRestOfThePackage) {
  const std::string first = folder.Add(PackageFileName(2013, 1), pack::Szv63());
  folder.Add(PackageFileName(2013, 2), pack::Szv63());
  folder.Add(PackageFileName(2013, 3), pack::Calculation(pack::kCalc2013));
  std::vector<std::string> seen;
  checkers.szv63 = [&](CheckContext&, const PackageFileArg& a) {
    seen.push_back(a.FileName);
    if (seen.size() == 1) throw std::runtime_error("сбой");
  };
  bool calcRun = false;
  checkers.calc2013 = [&](CheckContext&, const PackageFileArg&) { calcRun = true; };
  const Protocol p = Check(first);
  EXPECT_EQ(seen, (std::vector<std::string>{PackageFileName(2013, 1), PackageFileName(2013, 2)}));
  EXPECT_TRUE(calcRun);
  ASSERT_EQ(p.Count("Проверка файла прервана: сбой"), 1) << p.Dump();
  for (const auto& f : p.findings) {
    if (f.text.rfind("Проверка файла прервана", 0) == 0) {
      EXPECT_EQ(f.file, PackageFileName(2013, 1));
    }
  }
  EXPECT_EQ(p.fileNames, PackageFileName(2013, 1) + "," + PackageFileName(2013, 2) + "," + PackageFileName(2013, 3));
}

TEST_F(PackageTest, AParseErrorAlreadyFiledByAChecker) {
  const std::string inventory = folder.Add(PackageFileName(2013, 1), pack::Inventory());
  const std::string broken = folder.Write(PackageFileName(2013, 2), "<ФайлЗЮК>");
  checkers.inventory = [&](CheckContext& cc, const PackageFileArg&) {
    LoadReportText(cc, broken);  // as the inventory does for a pack it lists
    return true;
  };
  const Protocol p = Check(inventory);
  int parseFindings = 0;
  for (const auto& f : p.findings) parseFindings += f.section == "СТРУКТУРА" && f.level == "40" ? 1 : 0;
  EXPECT_EQ(parseFindings, 1) << p.Dump();
}

TEST_F(PackageTest, Package2014AccountsForTheFilesItsCalculationNames) {
  const std::string section6 = folder.Add(PackageFileName(2015, 1), pack::Section6());
  folder.Add(PackageFileName(2015, 2), pack::Section6());
  folder.Add(PackageFileName(2015, 3), pack::Section6());
  const std::string calc = folder.Add(PackageFileName(2015, 4), pack::Calculation(pack::kCalc2015));
  std::string calcName;
  checkers.calc2015 = [&](CheckContext& cc, const PackageFileArg& a) {
    calcName = a.FileName;
    // Named in another letter case than on disk; the third pack is not named.
    cc.NamedPackageFiles.push_back(text::LowerCase(PackageFileName(2015, 1)));
    cc.NamedPackageFiles.push_back(PackageFileName(2015, 2));
  };
  const Protocol p = Check(section6, true);
  EXPECT_EQ(calcName, text::UpperCase(calc));
  EXPECT_EQ(p.Count("В пакете должна присутствовать ровно одна форма РСВ-1"), 0);
  EXPECT_EQ(p.Count("В пакете присутствует файл "), 1) << p.Dump();
  EXPECT_EQ(p.Count("В пакете присутствует файл " + PackageFileName(2015, 3) + " не указанный в разделах 2.5.1 или 2.5.2"),
            1);
  EXPECT_TRUE(ctx.NamedPackageFiles.empty());
  EXPECT_TRUE(ctx.FolderPackageFiles.empty());
}

TEST_F(PackageTest, Package2014WhoseCheckerFailedReportsNoUnnamedFile) {
  const std::string calc = folder.Add(PackageFileName(2015, 1), pack::Calculation(pack::kCalc2015));
  folder.Add(PackageFileName(2015, 2), pack::Section6());
  checkers.calc2015 = [](CheckContext&, const PackageFileArg&) { throw std::runtime_error("сбой"); };
  const Protocol p = Check(calc, true);
  EXPECT_EQ(p.Count("Проверка файла прервана: сбой"), 1) << p.Dump();
  EXPECT_EQ(p.Count("В пакете присутствует файл "), 0) << p.Dump();
}

TEST_F(PackageTest, HandOverToThe2014PackageBeforeAnyDocumentIsRecorded) {
  const std::string szv63 = folder.Add(PackageFileName(2014, 1), pack::Szv63());
  folder.Add(PackageFileName(2014, 2), pack::Inventory());
  const std::string calc = folder.Add(PackageFileName(2014, 3), pack::Calculation(pack::kCalc2014));
  std::string calcName;
  checkers.calc2014 = [&](CheckContext&, const PackageFileArg& a) { calcName = a.FileName; };
  bool szv63Run = false;
  checkers.szv63 = [&](CheckContext&, const PackageFileArg&) { szv63Run = true; };
  const Protocol p = Check(szv63);
  EXPECT_FALSE(szv63Run);
  EXPECT_EQ(calcName, text::UpperCase(calc));
  EXPECT_EQ(p.docs, (std::vector<std::pair<std::string, std::string>>{{pack::kCalc2014, "1"}})) << p.Dump();
  EXPECT_EQ(p.fileNames, PackageFileName(2014, 3));
  // Its package is the 2014 one: the other files are not named by its section 2.5.
  EXPECT_EQ(p.Count("В пакете присутствует файл "), 2) << p.Dump();
}

}  // namespace
}  // namespace rovlak::test
