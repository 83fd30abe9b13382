// The cross-sums of a package end to end through the library's CheckFile3, with the real checks of
// a 2012 calculation, its SZV-6-3 packs and its inventory with the SZV-6-1 packs it lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <random>
#include <ostream>
#include <string>
#include <vector>

#include "engine/core/Helpers.h"
#include "platform/format/format.h"
#include "platform/text/text.h"
#include "platform/xml/xml.h"
#include "tests/calc/Rsv2012Report.h"
#include "tests/support/appfolder.h"
#include "tests/support/package_builder.h"
#include "tests/support/package_folder.h"
#include "tests/support/protocol_reader.h"

namespace rovlak::test {
namespace {

struct Filed {
  std::string heading, level, text;
  bool operator==(const Filed&) const = default;
};
void PrintTo(const Filed& f, std::ostream* os) { *os << f.level << " [" << f.heading << "] " << f.text; }

std::string CalculationName(int year = 2012) {
  return CalculationBuilder(year == 2012 ? CalculationBuilder::k2012 : CalculationBuilder::k2013)
      .PackNumbers(9, 0)
      .FileName();
}

// The SZV-6-3 packs of the payer for 2012: two packs of the persons of the pack builders, paid
// every month, all of it assessed.
std::vector<Szv63PackBuilder> Packs() {
  return {Szv63PackBuilder().Period("2012", "0").Persons(2).PackNumbers(1, 0),
          Szv63PackBuilder().Period("2012", "0").FirstPerson(2).Persons(1).PackNumbers(2, 0)};
}

// A yearly calculation of the same payer whose tariff-01 subsection holds those payments, as
// those of persons born in 1966 or before, or after (whose funded part is accrued apart).
XmlTree Calculation(double monthly, const char* insured = "3", bool younger = false, int year = 2012) {
  Rsv2012Report report(year);
  report.period = "12";
  const std::array<double, 4> base{12 * monthly, monthly, monthly, monthly}, none{0, 0, 0, 0};
  report.subsections[0].base240 = younger ? none : base;
  report.subsections[0].base241 = younger ? base : none;
  report.subsections[0].persons = {3, 3, 3, 3};
  XmlTree t = report.Build();
  const std::string root = report.Root() + "/";
  t.Set("ИмяФайла", CalculationName(year));
  t.Set(root + "РегистрационныйНомерЗЮК", "002-001-000001");
  t.Set(root + "ИНН", "7701234567");  // the packs', ten digits
  t.Set(root + "КоличествоЗЛ", insured);
  return t;
}

const Filed kPersonalDataNeeded{
    "Ошибка при проверке комплектности пакета", "30",
    "Если пакет документов для проверки содержит форму РСВ-1 c положительными суммами в строке 114 либо если "
    "указана уплата за текущий квартал, то должны присутствовать и индивидуальные сведения (АДВ-6-2 и СЗВ)"};

class CrossSumsEndToEnd : public ::testing::Test {
 protected:
  // The findings of the XML protocol, each of which stands once in the exchange protocol too.
  std::vector<Filed> Check(const std::string& report) {
    const CheckedReport r = CheckReport(app, report, out.Path() + "/");
    EXPECT_EQ(r.exchangeDifference, "") << r.exchange.Dump();
    xml::Document d;
    EXPECT_TRUE(d.LoadXml(text::FromCp1251(ReadFile(r.path))));
    std::vector<Filed> found;
    for (const xml::Node& n : d.SelectNodes("//Протокол/Ошибка"))
      found.push_back({n.SelectSingleNode("Заголовок").Text(), n.SelectSingleNode("Тип").Text(),
                       n.SelectSingleNode("Текст").Text()});
    return found;
  }
  std::string WriteCalculation(const XmlTree& t, int year = 2012) {
    return folder.Write(CalculationName(year), Rsv2012Report::FileBytes(t));
  }

  AppFolder app;
  TempDir out;
  PackageFolder folder;
};

TEST_F(CrossSumsEndToEnd, A2012CalculationAgainstItsSzv63Packs) {
  const std::vector<Szv63PackBuilder> packs = Packs();
  for (const Szv63PackBuilder& p : packs) folder.Add(p);
  // The packs' figures agree with the calculation; only the inventory is missing.
  EXPECT_EQ(Check(WriteCalculation(Calculation(Monthly(packs)))), std::vector<Filed>{kPersonalDataNeeded});
  // Four insured persons in the calculation, three documents in the packs.
  EXPECT_EQ(Check(WriteCalculation(Calculation(Monthly(packs), "4"))),
            (std::vector<Filed>{
                kPersonalDataNeeded,
                {"Предупреждение при сверке СЗВ 6-3 и РСВ-1", "20",
                 "Значение показателя « Количество документов в пачке», суммарно по всем Описям АДВ 6-4 по "
                 "страхователю должно быть больше или  равно значению показателя  «Количество застрахованных лиц»  "
                 "Расчета по начисленным и уплаченным страховым взносам  РСВ-1 указано в РСВ1:4. Значение в СЗВ 6-3: "
                 "3"}}));
}

TEST_F(CrossSumsEndToEnd, APackWithoutItsLastMonth) {
  std::vector<Szv63PackBuilder> packs = Packs();
  const double monthly = Monthly(packs);
  packs[1].MonthRows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  for (const Szv63PackBuilder& p : packs) folder.Add(p);
  const std::vector<Filed> found = Check(WriteCalculation(Calculation(monthly)));
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0], kPersonalDataNeeded);
  // All payments, and those of the general tariff against lines 201 to 203 and against its base.
  const struct {
    const char* heading;
    const char* level;
    const char* start;
  } expected[] = {
      {"Предупреждение при сверке СЗВ 6-3 и РСВ-1", "10", "Сумма показателей строк «201», «202», «203»"},
      {"Ошибка при сверке СЗВ 6-3 и РСВ-1", "30",
       "По всем формам СЗВ-6-3 (при их наличии) по категориям застрахованных лиц «НР», «ВЖНР» и «ВПНР» значение"},
      {"Ошибка при сверке СЗВ 6-3 и РСВ-1", "30",
       "По всем формам СЗВ-6-3 (при их наличии) по категориям застрахованных лиц «НР», «ВЖНР» и «ВПНР»значение"},
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const Filed& f = found[i + 1];
    EXPECT_EQ(f.heading, expected[i].heading);
    EXPECT_EQ(f.level, expected[i].level);
    EXPECT_EQ(f.text.rfind(expected[i].start, 0), 0u) << f.text;
    // The second pack lacks December: 15 000,50 less than the calculation's twelve months.
    EXPECT_TRUE(text::EndsWith(f.text, "Указано в СЗВ 6-3:531017,5,Указано в РСВ-1:546018")) << f.text;
  }
}

// A pack that is a link out of the folder is never read: the sums over the packs wait for it and
// are not computed, rather than computed over the others (which would read as payments missing).
TEST_F(CrossSumsEndToEnd, AnSzv63PackThatIsALinkOutOfTheFolder) {
  const std::vector<Szv63PackBuilder> packs = Packs();
  const double monthly = Monthly(packs);
  folder.Add(packs[0]);
  TempDir elsewhere;
  WriteBytes(elsewhere.File(packs[1].FileName()), packs[1].Bytes());
  std::filesystem::create_symlink(elsewhere.File(packs[1].FileName()), folder.Folder() + packs[1].FileName());
  const std::vector<Filed> found = Check(WriteCalculation(Calculation(monthly)));
  for (const Filed& f : found) EXPECT_EQ(f.heading.find("СЗВ 6-3"), std::string::npos) << f.text;
  EXPECT_EQ(std::count_if(found.begin(), found.end(),
                          [](const Filed& f) {
                            return f.level == "40" &&
                                   f.text.starts_with("Файл не может быть прочитан: ссылка ведет за пределы папки отчета.");
                          }),
            1);
}

TEST_F(CrossSumsEndToEnd, AnSpv1PackBesideA2012CalculationAndAnSzv63Pack) {
  const std::vector<Szv63PackBuilder> packs = Packs();
  folder.Add(packs[0]);
  folder.Add(Szv61PackBuilder().FormKind("СПВ-1").PackNumbers(5, 0));
  // The calculation checked is not run, and the protocol says so.
  EXPECT_EQ(Check(WriteCalculation(Calculation(Monthly(packs), "4"))),
            (std::vector<Filed>{{"Ошибка при проверке комплектности пакета", "30",
                                 "При наличии в пакете файлов СПВ-1, другие формы в данном пакете не допускаются."},
                                {"Ошибка при проверке комплектности пакета", "30",
                                 "Файл " + CalculationName(2012) + " не проверен в составе пакета"}}));
}

// A 2012 calculation of 2 000 persons against their 10 SZV-6-3 packs, each person's pay drawn from a
// seed: the calculation's payments and base exactly 4 roubles above the packs' totals pass rules U-5
// and U-6, a kopeck more files both, and the texts show the totals' own decimals. Added up in binary
// the packs' totals fall short of their decimal sum at the sixth decimal, and both rules filed.
TEST_F(CrossSumsEndToEnd, TenPacksOfTwoThousandPersonsFourRoublesBelowTheCalculation) {
  const auto pay = [](std::uint64_t seed) {
    return [seed](std::size_t pack, std::size_t person) -> std::int64_t {
      std::mt19937_64 random(seed * 1000003 + pack * 100003 + person);
      return 1910000 + static_cast<std::int64_t>(random() % 200000);
    };
  };
  for (std::uint64_t seed = 1;; ++seed) {
    std::vector<Szv63PackBuilder> packs;
    std::int64_t total = 0;  // kopecks of the year
    double binary = 0;       // the packs' totals added up as Doubles, in the order of the check
    for (std::size_t k = 0; k < 10; ++k) {
      const auto paid = [k, p = pay(seed)](std::size_t person, std::size_t) { return p(k, person); };
      // Pack numbers after the calculation's.
      packs.push_back(Szv63PackBuilder().Period("2012", "0").Persons(200).FirstPerson(k * 200).PackNumbers(
          static_cast<int>(k) + 10, 0).Pay(paid));
      for (std::size_t i = 0; i < 200; ++i) {
        total += 12 * paid(i, 0);
        binary = binary + static_cast<double>(ParseAmount(Amount(12 * paid(i, 0))));
      }
    }
    if (!(binary < static_cast<double>(total) / 100 - 6e-7)) continue;
    SCOPED_TRACE("seed " + std::to_string(seed) + ", in binary " + fmt::FloatToStr(binary));
    for (const Szv63PackBuilder& p : packs) folder.Add(p);
    const std::string shown = fmt::FloatToStr(static_cast<long double>(total) / 100);
    for (const std::int64_t above : {400, 401}) {
      const double yearly = static_cast<double>(total + above) / 100;
      const std::string calculation = fmt::FloatToStr(static_cast<long double>(total + above) / 100);
      std::vector<std::string> filed;
      for (const Filed& f : Check(WriteCalculation(Calculation(yearly / 12, "2000")))) {
        if (f.text.find("«НР», «ВЖНР» и «ВПНР»") != std::string::npos && f.text.find("4 рубл") != std::string::npos)
          filed.push_back(f.text.substr(f.text.find("Указано в СЗВ 6-3:")));
      }
      if (above == 400) {
        EXPECT_EQ(filed, std::vector<std::string>{}) << "exactly 4 roubles";
      } else {
        EXPECT_EQ(filed, (std::vector<std::string>{"Указано в СЗВ 6-3:" + shown + ",Указано в РСВ-1:" + calculation,
                                                   "Указано в СЗВ 6-3:" + shown + ",Указано в РСВ-1:" + calculation}));
      }
    }
    break;
  }
}

// The whole package: the calculation, the SZV-6-3 packs of the year and the inventory of its last
// quarter listing the SZV-6-1 packs of the same persons, whose accruals are the rate times the
// payments of the quarter.
class FullPackage : public CrossSumsEndToEnd {
 protected:
  FullPackage() {
    for (const Szv63PackBuilder& p : payments) folder.Add(p);
    accruals[0].Period("2012", "4").Persons(2).PackNumbers(3, 0);
    accruals[1].Period("2012", "4").FirstPerson(2).Persons(1).PackNumbers(4, 0);
  }
  std::vector<Filed> CheckPackage(const XmlTree& calculation) {
    InventoryBuilder inventory;
    inventory.Period("2012", "4").PackNumbers(5, 0);
    for (const Szv61PackBuilder& p : accruals) inventory.List(p), folder.Add(p);
    folder.Add(inventory);
    return Check(WriteCalculation(calculation));
  }

  const std::vector<Szv63PackBuilder> payments = Packs();
  Szv61PackBuilder accruals[2];
};

TEST_F(FullPackage, AgreeingFiguresGiveNoFinding) {
  EXPECT_EQ(CheckPackage(Calculation(Monthly(payments), "3", true)), std::vector<Filed>{});
}

TEST_F(FullPackage, AnotherKppInTheCalculation) {
  XmlTree calculation = Calculation(Monthly(payments), "3", true);
  calculation.Set(Rsv2012Report(2012).Root() + "/КПП", "770101002");
  EXPECT_EQ(CheckPackage(calculation),
            (std::vector<Filed>{
                {"Предупреждение при сверке СЗВ 6-3 и РСВ-1", "20",
                 "КПП страхователя должен совпадать в СЗВ 6-3 и РСВ-1."},
                {"Ошибка при сверке АДВ-6-2 и РСВ-1", "30", "КПП страхователя должен совпадать в АДВ-6-2 и РСВ-1."}}));
}

// Four kopecks more than the rate gives, too few for the inventory against the calculation.
TEST_F(FullPackage, APersonsAccrualsFourKopecksOff) {
  accruals[1].Set(accruals[1].Record(1) + "/СуммаВзносовНаСтраховую/Начислено", "7200.28");
  const PackPerson p = accruals[1].PersonList()[0];
  EXPECT_EQ(CheckPackage(Calculation(Monthly(payments), "3", true)),
            (std::vector<Filed>{
                {"Ошибка при сверке сумм СЗВ 6-3 и СЗВ 6-1(2), СНИЛС:" + p.number + ", ФИО:" + p.surname + " " + p.name +
                     " " + p.patronymic,
                 "30",
                 "Сумма подграф «Начислено» граф «Сумма страховых взносов на страховую часть трудовой пенсии» и «Сумма "
                 "страховых взносов на накопительную часть трудовой пенсии» таблицы  «Сведения о застрахованном лице» "
                 "формы СЗВ-6-1(2) не должна отличаться более чем на 3 копейки от значения, полученного произведением "
                 "суммы значений строк за 3 месяца текущего квартала по графе «Из них на которые начислены страховые "
                 "взносы на обязательное пенсионное страхование» в форме СЗВ-6-3,  на тариф. Указано в СЗВ 6-1(2): "
                 "9900,37, расчитано на основе данных в СЗВ 6-3: 9900,33=(45001,50)*(тариф/100)"}}));
}

// Three kopecks more, 9900,36 against 9900,33, are within the rule although binary makes the
// difference a little more.
TEST_F(FullPackage, APersonsAccrualsThreeKopecksOff) {
  accruals[1].Set(accruals[1].Record(1) + "/СуммаВзносовНаСтраховую/Начислено", "7200.27");
  EXPECT_EQ(CheckPackage(Calculation(Monthly(payments), "3", true)), std::vector<Filed>{});
}

// The inventory finds the packs it lists by name anywhere in its folder: SZV-6-1 packs of another
// department, outside the package's mask, are read as those inside it, through every file of the
// mask, also by the rule that reads the names and months of the SZV-6-3 packs (a person four
// kopecks off).
TEST_F(FullPackage, PacksListedOutsideTheMaskReadAsInside) {
  const XmlTree calculation = Calculation(Monthly(payments), "3", true);
  for (const bool off : {false, true}) {
    std::vector<std::vector<Filed>> inside;
    for (const char* department : {"000000", "000001"}) {
      SCOPED_TRACE(std::string(off ? "four kopecks off, " : "") + "department " + department);
      PackageFolder f;
      std::vector<std::string> reports;
      for (const Szv63PackBuilder& p : payments) reports.push_back(f.Add(p));
      InventoryBuilder inventory;
      inventory.Period("2012", "4").PackNumbers(5, 0);
      for (std::size_t i = 0; i < std::size(accruals); ++i) {
        Szv61PackBuilder p = accruals[i];
        p.Department(department);
        if (off && i == 1) p.Set(p.Record(1) + "/СуммаВзносовНаСтраховую/Начислено", "7200.28");
        inventory.List(p);
        f.Add(p);
      }
      reports.push_back(f.Add(inventory));
      reports.push_back(f.Write(CalculationName(), Rsv2012Report::FileBytes(calculation)));
      std::vector<std::vector<Filed>> found;
      for (const std::string& report : reports) found.push_back(Check(report));
      if (inside.empty()) {
        inside = found;
        EXPECT_EQ(found.back().empty(), !off);
      } else {
        EXPECT_EQ(found, inside);
      }
    }
  }
}

// Once a subsection 2.1 is read the calculation's tariff code is "01", whatever the subsection's
// code: payments of the inventory below the calculation's pass, above it they are reported; only a
// calculation without subsection 2.1 ("00") holds the inventory to the calculation both ways.
TEST_F(FullPackage, PaidInsurancePartByWhetherASubsectionWasRead) {
  struct Case {
    const char* name;
    bool section2;   // the only subsection is coded 03
    double shift;    // added to lines 140 and 144 of the calculation's insurance part
    const char* paidRule;  // the inventory's paid rule that files: "equal", "not above" or none
  };
  const Case cases[] = {
      {"tariff 03, the calculation paid more", true, 10, nullptr},
      {"tariff 03, the calculation paid less", true, -10, "not above"},
      {"no subsection 2.1, the calculation paid more", false, 10, "equal"},
  };
  const Rsv2012Report report(2012);
  for (const Case& c : cases) {
    XmlTree calculation = Calculation(Monthly(payments), "3", true);
    if (c.section2) {
      calculation.Set(report.Subsection(0) + "/КодТарифа", "03");
    } else {
      calculation.Remove(report.Subsection(0));
    }
    for (const char* line : {"140", "144"}) {
      const std::string path = report.Section1(line) + "/ОПСстраховаяЧасть";
      calculation.Set(path, Amount(std::stod(calculation.Text(path)) + c.shift));
    }
    std::vector<std::string> paidRules;
    for (const Filed& f : CheckPackage(calculation)) {
      if (f.text.rfind("Значение показателя  «Уплачено» в графе  «Сумма страховых взносов на страховую часть", 0) != 0)
        continue;
      paidRules.push_back(f.text.find("должно быть меньше или равно") != std::string::npos ? "not above" : "equal");
    }
    EXPECT_EQ(paidRules, c.paidRule ? std::vector<std::string>{c.paidRule} : std::vector<std::string>{}) << c.name;
  }
}

// A 2013 package: the calculation and the inventory of its last quarter listing the SZV-6-4 packs
// of the persons, whose payments of the quarter are the calculation's.
class Package2013 : public CrossSumsEndToEnd {
 protected:
  Package2013() {
    packs[0].Period("2013", "4").Persons(2).PackNumbers(3, 0);
    packs[1].Period("2013", "4").FirstPerson(2).Persons(1).PackNumbers(4, 0);
  }
  double Monthly() const { return test::Monthly(packs); }
  std::vector<Filed> CheckPackage(const XmlTree& calculation) {
    InventoryBuilder inventory;
    inventory.Period("2013", "4").PackNumbers(5, 0);
    for (const Szv64PackBuilder& p : packs) inventory.List(p), folder.Add(p);
    folder.Add(inventory);
    return Check(WriteCalculation(calculation, 2013));
  }

  Szv64PackBuilder packs[2];
};

TEST_F(Package2013, AgreeingFiguresGiveNoFinding) {
  EXPECT_EQ(CheckPackage(Calculation(Monthly(), "3", true, 2013)), std::vector<Filed>{});
}

// A faulty SZV-6-4 pack beside the clean package that its inventory does not list: no step runs it,
// and the protocol names it as a file the inventory does not list, checked itself or through the
// calculation, in the library's protocols as in the program's.
TEST_F(Package2013, APackTheInventoryDoesNotListCheckedItself) {
  Szv64PackBuilder stray;
  stray.Period("2013", "4").FirstPerson(5).PackNumbers(6, 0);
  stray.Set(std::string(Szv64PackBuilder::kInventory) + "/СуммаВзносовНаСтраховую/Начислено", "99999.99");
  const std::string report = folder.Add(stray);
  const Filed notListed{"Ошибка при проверке комплектности пакета", "30",
                        "В пакете присутствует файл " + stray.FileName() + " не указанный в описи АДВ-6-2"};
  EXPECT_EQ(CheckPackage(Calculation(Monthly(), "3", true, 2013)), std::vector<Filed>{notListed});
  EXPECT_EQ(Check(report), std::vector<Filed>{notListed});
  const ProgramRun run = RunProgram(app, report, out.File("program"));
  EXPECT_EQ(run.exitCode, 1) << run.errors;
  EXPECT_EQ(run.digit, '3');
  EXPECT_EQ(run.protocol.Count(notListed.text), 1) << run.protocol.Dump();
  EXPECT_EQ(run.exchangeDifference, "") << run.exchange.Dump();
}

// A hundred roubles a month more in the calculation than in the packs: the accruals and payments of
// the inventory and the payments and base of the packs' last quarter fall short of it.
TEST_F(Package2013, ACalculationAboveItsPacks) {
  const std::vector<Filed> found = CheckPackage(Calculation(Monthly() + 100, "3", true, 2013));
  const struct {
    const char* heading;
    const char* level;
    const char* start;
    const char* end;
  } expected[] = {
      {"Ошибка при сверке АДВ-6-2 и РСВ-1", "30",
       "Значение показателя  «Начислено» в графе «Сумма страховых взносов на страховую",
       "Начислено в АДВ 6-2:21840,72,Начислено в РСВ-1:21888,72"},
      {"Ошибка при сверке АДВ-6-2 и РСВ-1", "30",
       "Значение показателя  «Начислено» в графе  «Сумма страховых взносов на накопительную",
       "Начислено в АДВ 6-2:8190,27,Начислено в РСВ-1:8208,27"},
      {"Ошибка при сверке АДВ-6-2 и РСВ-1", "30", "Значение показателя  «Уплачено» в графах",
       "Уплачено по данным АДВ 6-2:8190,27,Уплата по данным РСВ-1:8208,27"},
      {"Предупреждение при сверке СЗВ 6-4 и РСВ-1", "10",
       "Сумма показателей граф 4, 5, 6 строк «201», «202», «203»",
       "Указано в СЗВ 6-4:136504,5,Указано в РСВ-1:136804,5"},
      {"Ошибка при сверке СЗВ 6-4 и РСВ-1", "30",
       "По всем формам СЗВ-6-4 по категориям застрахованных лиц «НР», «ВЖНР» и «ВПНР»  значение строки «Всего за "
       "последние три месяца отчетного периода, в т.ч.» графы ««Сумма",
       "Указано в СЗВ 6-4:136504,5,Указано в РСВ-1:136804,5"},
      {"Ошибка при сверке СЗВ 6-4 и РСВ-1", "30",
       "По всем формам СЗВ-6-4 по категориям застрахованных лиц «НР», «ВЖНР» и «ВПНР»  значение строки «Всего за "
       "последние три месяца отчетного периода, в т.ч.» графы «В том числе",
       "Указано в СЗВ 6-4:136504,5,Указано в РСВ-1:136804,5"},
  };
  ASSERT_EQ(found.size(), std::size(expected));
  for (std::size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].heading, expected[i].heading);
    EXPECT_EQ(found[i].level, expected[i].level);
    EXPECT_EQ(found[i].text.rfind(expected[i].start, 0), 0u) << found[i].text;
    EXPECT_TRUE(text::EndsWith(found[i].text, expected[i].end)) << found[i].text;
  }
}

}  // namespace
}  // namespace rovlak::test
