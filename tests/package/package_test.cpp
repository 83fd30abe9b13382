// The package checks in process, with stand-in checkers in the entries of the checker table: the
// rules of the calculation runs, what each entry receives, the inventory's facts, failures of one
// checker, the 2014/2015 package and its named files.
#include "check/package/Package.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "check/package/PackageRun.h"
#include "engine/core/Context.h"
#include "engine/core/LoadedFile.h"
#include "engine/core/ReportText.h"
#include "engine/protocol/XmlProtocol.h"
#include "platform/text/text.h"
#include "platform/xml/xml.h"
#include "tests/support/package_builder.h"
#include "tests/support/package_folder.h"
#include "tests/support/protocol_reader.h"

namespace rovlak::test {
namespace {

// The tail of the completeness title; RuleTextsAndForm puts "Ошибка " before it.
const std::string kCompleteness = "при проверке комплектности пакета";
using Calc = CalculationBuilder;
using Docs = std::vector<std::pair<std::string, std::string>>;

// A builder with its pack numbers, so that the files of one folder have names of their own.
template <class Builder>
Builder Numbered(Builder b, int mainPack) {
  // The builder came by value, so the caller's one is untouched. Returning b rather than the
  // result of the call keeps the type Builder.
  b.PackNumbers(mainPack, 0);
  return b;
}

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
  // The copy has to come first: fs::copy without an overwrite option fails on a file that is
  // already there, while ofstream replaces the content of a copied one. The schemas of the other
  // years stay as shipped, so tests can still make a 2013 calculation fail its schema.
  SchemaFolder() {
    namespace fs = std::filesystem;
    fs::copy(std::string(ROVLAK_APP_DIR) + "/schema", dir_.File("schema"), fs::copy_options::recursive);
    for (const char* schema : {"РСВ2014.xsd", "РСВ2015.xsd"}) std::ofstream(dir_.File("schema/") + schema) << kOpenSchema;
  }
  // Ends with a slash, and the schema folder lies directly below it.
  std::string AppDir() const { return dir_.Path() + "/"; }

 private:
  TempDir dir_;
};

// The state one test works on: schemas, a package folder, a context and a checker table.
// GoogleTest makes a new object for each test, so nothing carries over between tests. A test first
// fills the folder and sets the entries it watches, then calls Check.
class PackageTest : public ::testing::Test {
 protected:
  // Members are already built when the body runs, so both schemas and ctx can be used here.
  PackageTest() { ctx.AppDir = schemas.AppDir(); }

  // Runs the package check the driver would run for this report.
  Protocol Check(const std::string& path, bool package2014 = false) {
    // A file that does not load is reported, but the check still goes on with it. ctx outlives the
    // call, so a test can look at its registry and lists afterwards.
    LoadedFile file(path);
    EXPECT_TRUE(file.Load()) << path;
    const std::string upper = text::UpperCase(path);
    if (package2014)
      CheckPackage2014(ctx, {upper, file}, checkers);
    else
      CheckPackage(ctx, {upper, file}, checkers);
    // Results are read through the written protocol, so the tests also depend on the XML writer
    // and see what a user of the protocol would see.
    return ReadProtocol(WriteXmlProtocol(ctx, "XML"));
  }

  SchemaFolder schemas;
  PackageFolder folder;
  CheckContext ctx;
  PackageCheckers checkers;
};

// The roots are a set of bits, and one file may set several: an ordinary SZV-6-3 pack has
// kRootSzv63 and kRootSzv63Form, a corrective one only the second, and a file with two packs has
// the bits of both.
TEST_F(PackageTest, ClassificationByRoots) {
  // Two packs that mix the form kinds in opposite order: the first has СПВ-1 in record 1 and
  // СЗВ-6-1 in record 2, the second the reverse. Only the first may get kRootSpv1, which shows
  // that the first record decides.
  Szv61PackBuilder spv1First, spv1Later;
  spv1First.FormKind("СПВ-1").Persons(2).Set(spv1First.Record(2) + "/ВидФормы", "СЗВ-6-1");
  spv1Later.Persons(2).Set(spv1Later.Record(2) + "/ВидФормы", "СПВ-1");
  struct Case {
    const char* what;
    std::string bytes;
    unsigned roots;
  } const cases[] = {
      {"2010-2011 calculation", Calc(Calc::k2010).Bytes(), kRootCalc2010},
      {"2012 calculation", Calc(Calc::k2012).Bytes(), kRootCalc2012},
      {"2013 calculation", Calc(Calc::k2013).Bytes(), kRootCalc2013},
      {"2014 calculation", Calc(Calc::k2014).Bytes(), kRootCalc2014},
      {"2015 calculation", Calc(Calc::k2015).Bytes(), kRootCalc2015},
      {"inventory", InventoryBuilder().Bytes(), kRootInventory},
      {"register", Dsv3RegisterBuilder().Bytes(), kRootDsv3},
      {"SZV-6-3 pack", Szv63PackBuilder().Bytes(), kRootSzv63 | kRootSzv63Form},
      {"corrective SZV-6-3 pack", Szv63PackBuilder().InfoType("КОРРЕКТИРУЮЩАЯ").Bytes(), kRootSzv63Form},
      {"SZV-6-1 pack", Szv61PackBuilder().Bytes(), kRootSzv61Form},
      {"SZV-6-4 pack", Szv64PackBuilder().Bytes(), kRootSzv64Form},
      {"section-6 pack", Section6PackBuilder().Bytes(), kRootSection6Form},
      {"SPV-1 by its first record", spv1First.Bytes(), kRootSpv1 | kRootSzv61Form},
      {"not SPV-1 by a later record", spv1Later.Bytes(), kRootSzv61Form},
      {"two roots", TwoPackFile(Szv63PackBuilder(), Dsv3RegisterBuilder()),
       kRootSzv63 | kRootSzv63Form | kRootDsv3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A folder of its own keeps the files of earlier cases out of this package. The name is the
    // 2013 calculation's in all cases, so a difference in the roots can come from the content
    // alone.
    PackageFolder f;
    const std::string path = f.Write(Calc(Calc::k2013).FileName(), c.bytes);
    LoadedFile file(path);
    ASSERT_TRUE(file.Load());
    const GatheredPackage package = GatherPackage(ctx, {text::UpperCase(path), file});
    // Fatal, because the next line reads entries[0].
    ASSERT_EQ(package.entries.size(), 1u);
    EXPECT_EQ(package.entries[0].roots, c.roots);
  }
  // An SZV-6-3 inventory is looked for under the document element only: the pack is of the form,
  // and does not count.
  PackageFolder f;
  // The pack's own XML declaration is cut off, two characters past the start of "?>", since a
  // declaration is not allowed inside an element. The wrapper gets a new one in front, and ФайлЗЮК
  // becomes its child instead of the document element.
  const std::string pack = Szv63PackBuilder().Xml();
  const std::string nested = f.Write(
      Calc(Calc::k2013).FileName(), text::ToCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?><Обёртка>" +
                                                    pack.substr(pack.find("?>") + 2) + "</Обёртка>"));
  LoadedFile file(nested);
  ASSERT_TRUE(file.Load()) << file.ParseError().reason;
  EXPECT_EQ(GatherPackage(ctx, {text::UpperCase(nested), file}).entries[0].roots, kRootSzv63Form);
}

// Facts a calculation's checker leaves for the rules of its run.
struct CalcFacts {
  // With these defaults all amounts are 0 and no rule fires for a 2013 calculation. Cases override
  // fields by designated initialisers, which C++ accepts only in the order declared here, so
  // moving a field breaks them.
  const char* year = "2013";
  const char* quarter = "06";
  // The cases with 1 and 2 here expect no rule at all, even with amounts that would otherwise set
  // one off.
  std::int32_t correction = 0;
  // "Л" makes a calculation count as yearly whatever its quarter: the case with quarter 03 expects
  // the same rule as the one with quarter 12.
  const char* liquidation = "";
  double line114 = 0, paid3 = 0, paid4 = 0, line200 = 0, line201 = 0;

  // Stands in for what a real checker would leave behind. It must run inside the checker entry,
  // because the rules read these facts once the calculation's checker has returned.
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

// Begins like kPersonal up to "в строке 114" and parts from it only at ", то" against " либо". A
// shorter prefix would make Count match both rules.
constexpr const char* kC13_1 = "Если пакет документов для проверки содержит форму РСВ-1 c положительными суммами в строке 114, то";
constexpr const char* kC13_2 = "При наличии Расчета с ненулевой уплатой страховых взносов на накопительную часть";
// The two blanks before the 1 belong to the text of the finding; the comparison is exact.
constexpr const char* kC13_3 = "При наличии Расчета за  1 квартал расчетного периода";
constexpr const char* kC13_4 = "При наличии Расчета за второй и последующий квартал";
constexpr const char* kPersonal = "Если пакет документов для проверки содержит форму РСВ-1 c положительными суммами в строке 114 либо";
constexpr const char* kC12_2 = "Если пакет документов для проверки содержит годовую форму РСВ-1 c положительными суммами в строках 201,202,203";
constexpr const char* kC10_2 = "Если пакет документов для проверки содержит годовую форму РСВ-1 c положительными суммами в строках 200 или 114";
// The order matters: found is filled in this order, so a case that expects several rules must list
// them the same way, as {kPersonal, kC10_2} does.
const char* const kRuleTexts[] = {kC13_1, kC13_2, kC13_3, kC13_4, kPersonal, kC12_2, kC10_2};

TEST_F(PackageTest, RulesOfTheCalculationRuns) {
  struct Case {
    const char* what;
    const char* root;
    CalcFacts facts;
    std::vector<const char*> expected;
    // Adds an inventory to the folder, which silences the three 2013 rules that the case would
    // otherwise set off.
    bool withInventory = false;
    bool withSzv63 = false;
  };
  // The payment limit differs by root. For 2013, paid4 of 0.0011 is over 0.001 and 0.0009 is not.
  // For 2012 the two parts are added: 0.0006 + 0.0006 = 0.0012 fires though neither part would
  // alone, and 0.0004 + 0.0005 = 0.0009 does not. For 2010, 0.0001 is enough.
  const Case cases[] = {
      {"2013: line 114", Calc::k2013, {.line114 = 1}, {kC13_1}},
      {"2013: line 114 at 0", Calc::k2013, {.line114 = 0}, {}},
      {"2013: funded payments above a tenth of a kopeck", Calc::k2013, {.paid4 = 0.0011}, {kC13_2}},
      {"2013: funded payments below a tenth of a kopeck", Calc::k2013, {.paid4 = 0.0009}, {}},
      {"2013: first quarter, blanks trimmed", Calc::k2013, {.quarter = " 03 ", .paid3 = 0.002}, {kC13_3}},
      {"2013: a later quarter", Calc::k2013, {.quarter = "09", .paid3 = 0.002}, {kC13_4}},
      {"2013: an inventory in the package", Calc::k2013, {.line114 = 1, .paid3 = 5, .paid4 = 5}, {}, true},
      {"2013: a correction", Calc::k2013, {.correction = 1, .line114 = 1}, {}},
      {"2013: year 2011", Calc::k2013, {.year = "2011", .line114 = 1}, {}},
      {"2013: year not a number", Calc::k2013, {.year = "20I3", .line114 = 1}, {}},
      {"2012: year 2012", Calc::k2012, {.year = "2012", .line114 = 1}, {kPersonal}},
      {"2012: payments of both parts", Calc::k2012, {.paid3 = 0.0006, .paid4 = 0.0006}, {kPersonal}},
      {"2012: line 114 and payments: once", Calc::k2012, {.line114 = 3, .paid3 = 7}, {kPersonal}},
      {"2012: payments below a tenth of a kopeck", Calc::k2012, {.paid3 = 0.0004, .paid4 = 0.0005}, {}},
      {"2012: yearly with lines 201-203", Calc::k2012, {.quarter = "12", .line201 = 1}, {kC12_2}},
      {"2012: liquidation in the first quarter", Calc::k2012, {.quarter = "03", .liquidation = "Л", .line201 = 1},
       {kC12_2}},
      {"2012: yearly with SZV-6-3 packs", Calc::k2012, {.quarter = "12", .line201 = 1}, {}, false, true},
      {"2012: a correction", Calc::k2012, {.quarter = "12", .correction = 2, .line114 = 1, .line201 = 1}, {}},
      {"2010: any payment", Calc::k2010, {.year = "2011", .paid3 = 0.0001}, {kPersonal}},
      {"2010: yearly line 200", Calc::k2010, {.year = "2011", .quarter = "12", .line200 = 5}, {kC10_2}},
      {"2010: yearly line 114: both rules", Calc::k2010, {.year = "2011", .quarter = "12", .line114 = 5},
       {kPersonal, kC10_2}},
      {"2010: year 2010", Calc::k2010, {.year = "2010", .quarter = "12", .line114 = 5}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PackageFolder f;
    const std::string calc = f.Add(Calc(c.root));
    if (c.withInventory) f.Add(Numbered(InventoryBuilder(), 2));
    if (c.withSzv63) f.Add(Szv63PackBuilder().PackNumbers(3, 0));
    // Facts and findings gather in the context, so reusing ctx would count those of earlier cases
    // again. Only the schema location is taken over.
    CheckContext fresh;
    fresh.AppDir = ctx.AppDir;
    PackageCheckers standIns;
    int runs = 0;
    // Captures the case by reference, which holds because the check finishes within this turn of
    // the loop.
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
    // Compares pointers, not characters; it works because both lists are made of the same
    // constants.
    EXPECT_EQ(found, c.expected) << p.Dump();
  }
}

TEST_F(PackageTest, RuleTextsAndForm) {
  const std::string calc = folder.Add(Calc(Calc::k2013));
  checkers.calc2013 = [](CheckContext& c, const PackageFileArg&) {
    CalcFacts{.quarter = "03", .line114 = 1, .paid3 = 1, .paid4 = 1}.WriteTo(c);
  };
  const Protocol p = Check(calc);
  ASSERT_EQ(p.Count(kC13_1) + p.Count(kC13_2) + p.Count(kC13_3), 3) << p.Dump();
  for (const Protocol::Finding& f : p.findings) {
    if (f.section != "ПАКЕТ") continue;
    // A completeness finding is about the package as a whole, so it names no file.
    EXPECT_EQ(f.file, "");
    // The first-quarter rule is filed at level 10, the other two at 30. Its text is compared
    // whole, down to the blanks, so a change of wording has to be made here too.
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
  Calc builder(Calc::k2013);
  const std::string calc = folder.Add(builder.InsertAfter(Calc::k2013, "НЕИЗВЕСТНЫЙ_ЭЛЕМЕНТ"));
  bool called = false;
  checkers.calc2013 = [&](CheckContext&, const PackageFileArg&) { called = true; };
  const Protocol p = Check(calc);
  EXPECT_FALSE(called);
  // Without this an empty list would pass the loop below unchecked.
  ASSERT_FALSE(p.findings.empty());
  for (const auto& f : p.findings) EXPECT_EQ(f.section, "СТРУКТУРА") << p.Dump();
  // Its name is still among the checked files, and its document entry stands.
  EXPECT_EQ(p.fileNames, builder.FileName());
  EXPECT_EQ(p.docs, (Docs{{Calc::k2013, "1"}}));
}

TEST_F(PackageTest, EntriesReceiveTheParsedFileAndTheNamesTheirFindingsCarry) {
  Szv61PackBuilder spv1;
  // An entity in the compiler's name: the parsed document reads the quotes, the escaped text of
  // the file-level check keeps the entity as written.
  spv1.FormKind("СПВ-1").SetRaw(std::string(Szv61PackBuilder::kInventory) + "/СоставительПачки/НаименованиеКраткое",
                                "ООО &quot;ВЕКТОР&quot;");
  const std::string name = spv1.FileName();
  const std::string path = folder.Add(spv1, true);
  std::string seenName, seenPath, parsedText, escapedText;
  // The entry only records what it was given; the comparisons run after Check returns, where a
  // failure cannot be mixed up with a failing checker.
  checkers.spv1 = [&](CheckContext&, const PackageFileArg& a) {
    seenName = a.FileName;
    seenPath = a.file.RealPath();
    const std::string compiler = "//ВХОДЯЩАЯ_ОПИСЬ_ПО_СТРАХОВЫМ_ВЗНОСАМ/СоставительПачки/НаименованиеКраткое";
    parsedText = a.file.Doc().SelectSingleNode(compiler).Text();
    escapedText = a.file.TextDoc().SelectSingleNode(compiler).Text();
  };
  const Protocol p = Check(path);
  // This entry gets the bare file name, while the full path is reached through the loaded file.
  EXPECT_EQ(seenName, name);
  EXPECT_EQ(seenPath, path);
  EXPECT_EQ(parsedText, "ООО \"ВЕКТОР\"");
  EXPECT_EQ(escapedText, "ООО &quot;ВЕКТОР&quot;");
  EXPECT_EQ(p.Count("При наличии в пакете файлов СПВ-1"), 0) << p.Dump();
  EXPECT_EQ(p.fileNames, name);
  // The form kind is added to the root's name, which keeps this entry apart from that of an
  // SZV-6-1 pack with the same root.
  EXPECT_EQ(p.docs, (Docs{{"СВЕДЕНИЯ_О_СТРАХОВЫХ_ВЗНОСАХ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ (СПВ-1)", "3"}}));
}

// The second and third cases differ from the first in one field each, category or year, so each
// shows that this field alone stops the finding.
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
    const std::string inventory = f.Add(InventoryBuilder());
    CheckContext fresh;
    fresh.AppDir = ctx.AppDir;
    PackageCheckers standIns;
    standIns.inventory = [&](CheckContext& cc, const PackageFileArg& a) {
      // The inventory entry gets the full path in upper case, not the bare name that the pack
      // entries get.
      EXPECT_EQ(a.FileName, text::UpperCase(inventory));
      auto adv = cc.PackageFacts->Items("АДВ");
      adv->Items("ГОД")->SetAsString(c.year);
      adv->Items("КАТЕГ")->SetAsString(c.category);
      // The two counts differ, 3 and 2, so that a mix-up between the two kinds of pack would show
      // in the document list.
      cc.PackageFacts->Items("СЗВ")->Items("КОЛИЧЕСТВО")->SetAsInteger(3);
      cc.PackageFacts->Items("СЗВ64")->Items("КОЛИЧЕСТВО")->SetAsInteger(2);
      return true;
    };
    LoadedFile file(inventory);
    ASSERT_TRUE(file.Load());
    CheckPackage(fresh, {text::UpperCase(inventory), file}, standIns);
    const Protocol p = ReadProtocol(WriteXmlProtocol(fresh, "XML"));
    EXPECT_EQ(p.Count(kText), c.finding ? 1 : 0) << p.Dump();
    // The folder holds nothing but the inventory: the entries for the packs come from the counts
    // left in the facts, SZV-6-4 before the other kind.
    EXPECT_EQ(p.docs, (Docs{{"ОПИСЬ_СВЕДЕНИЙ_ПЕРЕДАВАЕМЫХ_СТРАХОВАТЕЛЕМ", "1"},
                          {"СВЕДЕНИЯ_О_СУММЕ_ВЫПЛАТ_О_СТРАХОВЫХ_ВЗНОСАХ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ", "2"},
                          {"СВЕДЕНИЯ_О_СТРАХОВЫХ_ВЗНОСАХ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ", "3"}}));
  }
}

TEST_F(PackageTest, ACheckerThatFailsKeepsTheRestOfThePackage) {
  // The pack numbers give the three files different names and fix the order in which the package
  // lists them.
  const auto first = Numbered(Szv63PackBuilder(), 1), second = Numbered(Szv63PackBuilder(), 2);
  const auto calculation = Numbered(Calc(Calc::k2013), 3);
  const std::string report = folder.Add(first);
  folder.Add(second);
  folder.Add(calculation);
  std::vector<std::string> seen;
  checkers.szv63 = [&](CheckContext&, const PackageFileArg& a) {
    // The name is recorded before the throw, so the failed call is in the list too. Only the first
    // call throws; the second must still happen.
    seen.push_back(a.FileName);
    if (seen.size() == 1) throw std::runtime_error("сбой");
  };
  bool calcRun = false;
  checkers.calc2013 = [&](CheckContext&, const PackageFileArg&) { calcRun = true; };
  const Protocol p = Check(report);
  EXPECT_EQ(seen, (std::vector<std::string>{first.FileName(), second.FileName()}));
  EXPECT_TRUE(calcRun);
  // What the exception says follows the fixed opening of the finding.
  ASSERT_EQ(p.Count("Проверка файла прервана: сбой"), 1) << p.Dump();
  for (const auto& f : p.findings) {
    if (f.text.rfind("Проверка файла прервана", 0) == 0) {
      EXPECT_EQ(f.file, first.FileName());
    }
  }
  // The file whose check broke off still counts as checked; the names are joined by a comma
  // without a blank.
  EXPECT_EQ(p.fileNames, first.FileName() + "," + second.FileName() + "," + calculation.FileName());
}

TEST_F(PackageTest, AParseErrorAlreadyFiledByAChecker) {
  const std::string inventory = folder.Add(InventoryBuilder());
  const std::string broken = folder.Write(Numbered(InventoryBuilder(), 2).FileName(), "<ФайлЗЮК>");
  checkers.inventory = [&](CheckContext& cc, const PackageFileArg&) {
    LoadedFile file(broken);  // as the inventory does for a pack it lists
    if (!file.Load()) AddReportTextParseFinding(cc, broken, broken, file.ParseError());
    return true;
  };
  const Protocol p = Check(inventory);
  int parseFindings = 0;
  // Counts the parse findings of the whole protocol; two would mean that the checker and the
  // package run each filed the same error.
  for (const auto& f : p.findings) parseFindings += f.section == "СТРУКТУРА" && f.level == "40" ? 1 : 0;
  EXPECT_EQ(parseFindings, 1) << p.Dump();
}

TEST_F(PackageTest, Package2014AccountsForTheFilesItsCalculationNames) {
  const auto pack1 = Numbered(Section6PackBuilder(), 1), pack2 = Numbered(Section6PackBuilder(), 2),
             pack3 = Numbered(Section6PackBuilder(), 3);
  // The check starts from this pack, not from the calculation, which therefore has to be found
  // among the files of the folder.
  const std::string section6 = folder.Add(pack1);
  folder.Add(pack2);
  folder.Add(pack3);
  const std::string calc = folder.Add(Numbered(Calc(Calc::k2015), 4));
  std::string calcName;
  checkers.calc2015 = [&](CheckContext& cc, const PackageFileArg& a) {
    calcName = a.FileName;
    // Named in another letter case than on disk; the third pack is not named.
    cc.NamedPackageFiles.push_back(text::LowerCase(pack1.FileName()));
    cc.NamedPackageFiles.push_back(pack2.FileName());
  };
  const Protocol p = Check(section6, true);
  // The calculation's entry gets the upper-cased full path even when the report being checked is
  // another file.
  EXPECT_EQ(calcName, text::UpperCase(calc));
  EXPECT_EQ(p.Count("В пакете должна присутствовать ровно одна форма РСВ-1"), 0);
  // One in total, and the next line ties it to the third pack. So neither the pack named in lower
  // case nor the calculation itself is reported.
  EXPECT_EQ(p.Count("В пакете присутствует файл "), 1) << p.Dump();
  EXPECT_EQ(p.Count("В пакете присутствует файл " + pack3.FileName() + " не указанный в разделах 2.5.1 или 2.5.2"), 1);
  // Both lists must be empty again after the check, or names from this package would count for the
  // next one checked with the same context.
  EXPECT_TRUE(ctx.NamedPackageFiles.empty());
  EXPECT_TRUE(ctx.FolderPackageFiles.empty());
}

TEST_F(PackageTest, Package2014WhoseCheckerFailedReportsNoUnnamedFile) {
  const std::string calc = folder.Add(Calc(Calc::k2015));
  folder.Add(Section6PackBuilder().PackNumbers(2, 0));
  // Throws before any name is collected. The other pack is then unnamed, but an unfinished list
  // proves nothing about it, so the failure itself is the only finding expected.
  checkers.calc2015 = [](CheckContext&, const PackageFileArg&) { throw std::runtime_error("сбой"); };
  const Protocol p = Check(calc, true);
  EXPECT_EQ(p.Count("Проверка файла прервана: сбой"), 1) << p.Dump();
  EXPECT_EQ(p.Count("В пакете присутствует файл "), 0) << p.Dump();
}

TEST_F(PackageTest, HandOverToThe2014PackageBeforeAnyDocumentIsRecorded) {
  const std::string szv63 = folder.Add(Szv63PackBuilder());
  folder.Add(Numbered(InventoryBuilder(), 2));
  const auto calculation = Numbered(Calc(Calc::k2014), 3);
  const std::string calc = folder.Add(calculation);
  std::string calcName;
  checkers.calc2014 = [&](CheckContext&, const PackageFileArg& a) { calcName = a.FileName; };
  bool szv63Run = false;
  checkers.szv63 = [&](CheckContext&, const PackageFileArg&) { szv63Run = true; };
  // Starts as an ordinary check, without the 2014 flag, from an SZV-6-3 pack. The 2014 calculation
  // in the folder is what turns it into a 2014 package.
  const Protocol p = Check(szv63);
  EXPECT_FALSE(szv63Run);
  EXPECT_EQ(calcName, text::UpperCase(calc));
  // The calculation is the sole entry; a document recorded before the hand-over would show up here
  // beside it.
  EXPECT_EQ(p.docs, (Docs{{Calc::k2014, "1"}})) << p.Dump();
  EXPECT_EQ(p.fileNames, calculation.FileName());
  // Its package is the 2014 one: the other files are not named by its section 2.5.
  EXPECT_EQ(p.Count("В пакете присутствует файл "), 2) << p.Dump();
}

}  // namespace
}  // namespace rovlak::test
