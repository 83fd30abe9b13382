// Personal-accounting packs checked end to end through CheckFile3: the package check finds them in
// the report's folder and runs their checks.
#include <gtest/gtest.h>

#include <string>

#include "platform/text/text.h"
#include "tests/support/appfolder.h"
#include "tests/support/pack_builder.h"
#include "tests/support/package_builder.h"
#include "tests/support/package_folder.h"
#include "tests/support/protocol_reader.h"

namespace rovlak::test {
namespace {

class Szv6EndToEndTest : public ::testing::Test {
 protected:
  // The XML protocol, every finding of which stands once in the exchange protocol too.
  Protocol Check(const std::string& report) {
    const CheckedReport r = CheckReport(app, report, out.Path() + "/");
    EXPECT_FALSE(r.path.empty()) << report;
    EXPECT_EQ(r.exchangeDifference, "") << r.protocol.Dump() << r.exchange.Dump();
    return r.protocol;
  }

  AppFolder app;
  TempDir out;
};

TEST_F(Szv6EndToEndTest, Spv1PackOfThePackage) {
  Szv61PackBuilder clean;
  clean.FormKind("СПВ-1");
  PackageFolder folder;
  Protocol p = Check(folder.Add(clean));
  EXPECT_TRUE(p.findings.empty()) << p.Dump();
  EXPECT_EQ(p.fileNames, clean.FileName());

  Szv61PackBuilder faulty;
  faulty.FormKind("СПВ-1").Set(faulty.Record(2) + "/КодКатегории", "ВЖНР");
  PackageFolder other;
  p = Check(other.Add(faulty));
  ASSERT_EQ(p.findings.size(), 1u) << p.Dump();
  EXPECT_EQ(p.findings[0].text, "Код категории должен совпадать в АДВ 6-3 и в СЗВ");
  EXPECT_EQ(p.findings[0].level, "30");
  EXPECT_EQ(p.findings[0].file, faulty.FileName());
}

// A package of 2010 needs no calculation: the inventory with its packs is the whole package.
TEST_F(Szv6EndToEndTest, InventoryWithItsPacks) {
  Szv61PackBuilder first, second;
  first.Period("2010", "1").PackNumbers(2, 0).Persons(2);
  second.Period("2010", "1").PackNumbers(3, 0).Persons(2).FirstPerson(2);
  InventoryBuilder inventory;
  inventory.Period("2010", "1").List(first).List(second);
  PackageFolder folder;
  folder.Add(first);
  folder.Add(second);
  const Protocol p = Check(folder.Add(inventory));
  EXPECT_TRUE(p.findings.empty()) << p.Dump();
  EXPECT_EQ(p.fileNames, inventory.FileName() + ", " + first.FileName() + ", " + second.FileName());
  EXPECT_EQ(p.docs, (std::vector<std::pair<std::string, std::string>>{
                        {"ОПИСЬ_СВЕДЕНИЙ_ПЕРЕДАВАЕМЫХ_СТРАХОВАТЕЛЕМ", "1"},
                        {"СВЕДЕНИЯ_О_СТРАХОВЫХ_ВЗНОСАХ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ", "4"}}));
}

// The SZV-6-1 check finds each person's SZV-6-3 payments by the keys the SZV-6-3 check wrote: the
// accruals equal the rate (category СХ, 15,8 per cent in 2010) times the payments of the half-year.
TEST_F(Szv6EndToEndTest, AccrualsAgainstTheSzv63PaymentsOfThePackage) {
  Szv63PackBuilder payments;
  payments.Period("2010", "0").Categories({"СХ"}).MonthRows({1, 2, 3}).PackNumbers(1, 0);
  Szv61PackBuilder pack;
  pack.Period("2010", "1").Categories({"СХ"}).PackNumbers(2, 0);
  InventoryBuilder inventory;
  inventory.Period("2010", "1").PackNumbers(3, 0).List(pack);
  PackageFolder folder;
  folder.Add(payments);
  folder.Add(pack);
  const Protocol p = Check(folder.Add(inventory));
  ASSERT_EQ(p.findings.size(), 1u) << p.Dump();
  EXPECT_EQ(p.findings[0].text, "При наличии в пакете файлов СЗВ 6-3, обязательно наличие форм РСВ-1.");
}

// An entity in the insurer's name: the text rules read the file as written and speak of it; the
// inventory and the pack read the same name.
TEST_F(Szv6EndToEndTest, AnEntityInTheInsurersName) {
  Szv61PackBuilder pack;
  pack.Period("2010", "1").PackNumbers(2, 0).Persons(1).ShortName("ООО \"ВЕКТОР\"");
  pack.SetRaw(std::string(pack.kInventory) + "/СоставительПачки/НаименованиеКраткое", "ООО &quot;ВЕКТОР&quot;");
  pack.SetRaw(pack.Record(1) + "/НаименованиеКраткое", "ООО &quot;ВЕКТОР&quot;");
  InventoryBuilder inventory;
  inventory.Period("2010", "1").List(pack);
  inventory.SetRaw(std::string(InventoryBuilder::kRoot) + "/Страхователь/НаименованиеКраткое", "ООО &quot;ВЕКТОР&quot;");
  PackageFolder folder;
  folder.Add(pack);
  const Protocol p = Check(folder.Add(inventory));
  EXPECT_EQ(p.Count("Краткое наименование страхователя должно совпадать в АДВ и СЗВ"), 0) << p.Dump();
  ASSERT_FALSE(p.findings.empty());
  for (const auto& f : p.findings) EXPECT_EQ(f.section, "СТРУКТУРА") << p.Dump();
}

TEST_F(Szv6EndToEndTest, Szv64Packs) {
  // Alone: only the package's incomplete set.
  Szv64PackBuilder lone;
  PackageFolder folder;
  Protocol p = Check(folder.Add(lone));
  ASSERT_EQ(p.findings.size(), 1u) << p.Dump();
  EXPECT_EQ(p.findings[0].text, "Неполный комплект документов.Пачки СЗВ 6 представляются совместно с описью АДВ 6-2");

  // With its 2013 inventory: the package asks for the calculation, nothing else.
  Szv64PackBuilder pack;
  pack.PackNumbers(2, 0);
  InventoryBuilder inventory;
  inventory.List(pack);
  PackageFolder package;
  package.Add(pack);
  p = Check(package.Add(inventory));
  ASSERT_EQ(p.findings.size(), 1u) << p.Dump();
  EXPECT_EQ(p.findings[0].text, "Если пакет документов для проверки содержит форму АДВ-6-2 обязательно должна быть форма РСВ-1.");
  EXPECT_EQ(p.docs, (std::vector<std::pair<std::string, std::string>>{
                        {"ОПИСЬ_СВЕДЕНИЙ_ПЕРЕДАВАЕМЫХ_СТРАХОВАТЕЛЕМ", "1"},
                        {"СВЕДЕНИЯ_О_СУММЕ_ВЫПЛАТ_О_СТРАХОВЫХ_ВЗНОСАХ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ", "3"}}));
}

}  // namespace
}  // namespace rovlak::test
