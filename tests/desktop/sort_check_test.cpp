// "сортировка+проверка" with the real library: a folder holding a clean package is sorted, the
// sorted tree is checked as the batch window checks it, and the package stays clean and is listed
// once.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "desktop/core/library.h"
#include "desktop/core/packet_check.h"
#include "desktop/core/packet_sort.h"
#include "tests/calc/Rsv2012Report.h"
#include "tests/desktop/built_library.h"
#include "tests/calc/Rsv2014Package.h"
#include "tests/support/package_builder.h"
#include "tests/support/tempdir.h"

namespace rovlak {
namespace {

namespace fs = std::filesystem;
using test::CalculationBuilder;
using test::InventoryBuilder;
using test::Monthly;

// A yearly 2012 or 2013 calculation of the packs' payer whose tariff-01 subsection holds what the
// packs pay (persons born after 1966) and is written into folder.
void WriteCalculation2012(const std::string& folder, int year, double monthly) {
  test::Rsv2012Report report(year);
  report.period = "12";
  report.subsections[0].base240 = {0, 0, 0, 0};
  report.subsections[0].base241 = {12 * monthly, monthly, monthly, monthly};
  report.subsections[0].persons = {3, 3, 3, 3};
  test::XmlTree t = report.Build();
  const std::string name =
      CalculationBuilder(year == 2012 ? CalculationBuilder::k2012 : CalculationBuilder::k2013).PackNumbers(9, 0).FileName();
  const std::string root = report.Root() + "/";
  t.Set("ИмяФайла", name);
  t.Set(root + "РегистрационныйНомерЗЮК", "002-001-000001");
  t.Set(root + "ИНН", "7701234567");
  t.Set(root + "КоличествоЗЛ", "3");
  test::WriteBytes(folder + "/" + name, test::Rsv2012Report::FileBytes(t));
}

// 2012: the calculation, the year's SZV-6-3 packs and the last quarter's inventory with its SZV-6-1
// packs.
void WritePackage2012(const std::string& folder) {
  const std::array payments{test::Szv63PackBuilder().Period("2012", "0").Persons(2).PackNumbers(1, 0),
                            test::Szv63PackBuilder().Period("2012", "0").FirstPerson(2).Persons(1).PackNumbers(2, 0)};
  const std::array accruals{test::Szv61PackBuilder().Period("2012", "4").Persons(2).PackNumbers(3, 0),
                            test::Szv61PackBuilder().Period("2012", "4").FirstPerson(2).Persons(1).PackNumbers(4, 0)};
  InventoryBuilder inventory;
  inventory.Period("2012", "4").PackNumbers(5, 0);
  for (const auto& p : payments) p.WriteTo(folder);
  for (const auto& p : accruals) inventory.List(p), p.WriteTo(folder);
  inventory.WriteTo(folder);
  WriteCalculation2012(folder, 2012, Monthly(payments));
}

// 2013: the calculation and the last quarter's inventory with its SZV-6-4 packs.
void WritePackage2013(const std::string& folder) {
  const std::array packs{test::Szv64PackBuilder().Period("2013", "4").Persons(2).PackNumbers(3, 0),
                         test::Szv64PackBuilder().Period("2013", "4").FirstPerson(2).Persons(1).PackNumbers(4, 0)};
  InventoryBuilder inventory;
  inventory.Period("2013", "4").PackNumbers(5, 0);
  for (const auto& p : packs) inventory.List(p), p.WriteTo(folder);
  inventory.WriteTo(folder);
  WriteCalculation2012(folder, 2013, Monthly(packs));
}

// 2014 and 2015 formats: the calculation and the section-6 packs it names.
std::function<void(const std::string&)> Package2014(int format, const char* year, const char* period) {
  return [=](const std::string& folder) {
    test::Rsv2014Package p(format);
    p.CalcPeriod(year, period);
    p.InitialPacks(2, 3).TariffCodes({"01", "52", "53"}).EarlierAccruals().Students(2);
    p.WriteAll(folder);
  };
}

TEST(SortAndCheck, TheCleanPackageOfEveryFormatYearLandsInOneFolderAndStaysClean) {
  const struct {
    const char* what;
    std::function<void(const std::string&)> write;
  } cases[] = {
      {"2012", WritePackage2012},
      {"2013", WritePackage2013},
      {"2014", Package2014(2014, "2014", "0")},
      {"2014 format, first quarter of 2015", Package2014(2014, "2015", "3")},
      {"2015", Package2014(2015, "2015", "6")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const std::string source = dir.File("src"), destination = dir.File("dest");
    fs::create_directories(source);
    c.write(source);
    PacketSorter(destination, false).sortDoc(source);
    std::set<std::string> folders;
    std::size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(destination)) {
      if (!e.is_regular_file()) continue;
      folders.insert(fs::relative(e.path().parent_path(), destination).string());
      ++files;
    }
    EXPECT_EQ(folders.size(), 1u) << ::testing::PrintToString(folders);

    BatchChecker checker(::rovlak::testing::LibraryOf(ROVLAK_APP_DIR));
    std::vector<ResultRow> rows;
    ASSERT_TRUE(ReadResultsList(checker.BuildResultsList(destination), rows));
    // The package is checked once, through whichever of its files comes first: one row.
    EXPECT_EQ(rows.size(), 1u) << files << " files";
    for (const ResultRow& row : rows) {
      EXPECT_EQ(row.errors, 0) << row.checkedFiles << " " << row.fileXml;
      EXPECT_EQ(row.warnings, 0) << row.checkedFiles << " " << row.fileXml;
    }
  }
}

}  // namespace
}  // namespace rovlak
