// The 2015 calculation check, section 2.1: the subsection loop with its tariff-code rules on the
// generator's packages, the line rules and the rate arithmetic on small reports.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "calc/rsv2014/Run.h"
#include "tests/calc/Rsv2014Check.h"
#include "tests/calc/SubsectionRules.h"

namespace rovlak::test {
namespace {

using Texts = std::vector<std::string>;

// Expected once per report in the cases below, whether the repeated code follows directly or after
// another one.
const std::string kDuplicate = "У двух подразделов раздела 2.1 не может быть одинакового кода тарифа";

// The generator writes the section 3 that a reduced tariff asks for; without it.
void RemoveSection3(Rsv2014Package& p) { p.Remove(p.Root() + "/Раздел3РасчетНаПравоПримененияПониженногоТарифа2015"); }

// Runs whole generated packages through the check and looks at the findings and at what the
// subsection loop leaves in the stores for later steps.
TEST_F(Rsv2014Check, TariffCodesOfTheSubsections) {
  struct Case {
    const char* what;
    std::vector<std::string> codes;
    // Alters the generated package before the check; null leaves it as generated.
    std::function<void(Rsv2014Package&)> change;
    Texts texts;
    const char* tariffs;
  };
  // Codes 06 and 03 appear for both years since their rules depend on the report's year: 03 is
  // refused in 2015 and accepted in 2014.
  const Case cases[] = {
      {"a code twice", {"01", "01"}, nullptr, {kDuplicate}, "01,01"},
      {"a code again after another", {"01", "52", "01"}, nullptr, {kDuplicate}, "01,52,01"},
      {"06 without section 3.3", {"06"}, RemoveSection3, {"Если указан код тарифа 06, то должен быть заполнен раздел 3.1"},
       "06"},
      {"06 with section 3.3", {"06"}, nullptr, {}, "06"},
      {"03 from 2015", {"03"}, nullptr, {"Указанный код тарифа (03) отменен с 01.01.2015 года"}, "03"},
      {"06 in a report of 2014", {"06"}, [](Rsv2014Package& p) { p.CalcPeriod("2014", "0"); }, {}, "06"},
      {"03 in a report of 2014", {"03"}, [](Rsv2014Package& p) { p.CalcPeriod("2014", "0"); }, {}, "03"},
      // Its packs' persons would belong to no subsection: the packs are left unlisted.
      {"no subsection", {}, [](Rsv2014Package& p) { p.Remove(p.List251()); }, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rsv2014Package p(2015);
    p.TariffCodes(c.codes);
    // Calling an empty std::function throws, so the cases without a change must skip it.
    if (c.change) c.change(p);
    const std::vector<Finding> found = Check(p);
    EXPECT_EQ(TextsOf(found), c.texts) << Dump(found);
    for (const Finding& f : found) {
      EXPECT_EQ(f.group, "РСВР2");
      EXPECT_EQ(f.line, 0);
      EXPECT_EQ(f.caption, "ОШИБКА 30");
    }
    // The fact lists the codes in the order of the subsections, and a repeated or abolished code
    // stays in it: 01, 52, 01 gives "01,52,01".
    EXPECT_EQ(Fact("ТАРИФЫ")->AsString(), c.tariffs);
    EXPECT_EQ(static_cast<bool>(ctx.ReportValues->Lookup("200")), !c.codes.empty());
  }
}

// With two subsections the plain value is that of the last one, while "sum" adds up both.
TEST_F(Rsv2014Check, RowsOfTheLastSubsectionAndTheirTotals) {
  Rsv2014Package p(2015);
  p.TariffCodes({"01", "52"});
  EXPECT_EQ(TextsOf(Check(p)), Texts{});
  const Kopecks4 first = p.Figures(0, "200"), second = p.Figures(1, "200");
  EXPECT_EQ(Value("200", "3"), second[0] / 100.0);
  // Adding two rouble amounts as doubles may differ in the last bits from dividing the kopeck
  // total, so this comparison allows for rounding.
  EXPECT_DOUBLE_EQ(Sum("200", "3"), (first[0] + second[0]) / 100.0);
  EXPECT_EQ(Sum("207", "3"), 3);
  EXPECT_EQ(Value("215", "3"), p.Figures(1, "215")[0]);
  EXPECT_FALSE(ctx.ReportValues->Items("208")->Items("3")->Lookup("sum"));
  EXPECT_FALSE(ctx.ReportValues->Items("215")->Items("3")->Lookup("sum"));
  EXPECT_FALSE(ctx.ReportValues->Lookup("200_3"));
}

// A 2015-format report of 2014 does not read line 215; a tariff-03 subsection leaves its line 200
// for the balance checks, read once.
TEST_F(Rsv2014Check, AReportOf2014KeepsLine200OfTariff03) {
  Rsv2014Package p(2015);
  p.CalcPeriod("2014", "0").TariffCodes({"03"});
  EXPECT_EQ(TextsOf(Check(p)), Texts{});
  EXPECT_FALSE(ctx.ReportValues->Lookup("215"));
  // Figures starts at column 3, so column c is found at index c - 3.
  for (int c = 3; c <= 6; ++c)
    EXPECT_EQ(Value("200_3", std::to_string(c)), p.Figures(0, "200")[c - 3] / 100.0) << c;
  p.Set(p.Row(0, "200", 4), "-1.00");
  int negative = 0;
  for (const Finding& f : Check(p)) negative += f.text == "Значение строки 200 графы 4 не должно быть меньше нуля";
  EXPECT_EQ(negative, 1);
  // The negative amount is reported and still kept for the balance checks.
  EXPECT_EQ(Value("200_3", "4"), -1);
  // From 2015 code 03 is abolished: its line 200 is kept for nothing.
  p.CalcPeriod("2015", "6");
  // The earlier checks stored 200_3, so this relies on Check starting from an empty store.
  Check(p);
  EXPECT_FALSE(ctx.ReportValues->Lookup("200_3"));
}

// Each line's values begin at column 3, so {0, 0, 5} puts 5 into column 5 and the finding is
// placed at 206:5.
TEST_F(SubsectionRules, LineRulesColumnByColumn) {
  struct Case {
    const char* what;
    const char* code;
    const char* year;
    Lines lines;
    Texts texts;
  };
  const Lines kNoPersons = {{"200", {0.001}}, {"204", {0.001}}, {"210", {0.001}}, {"213", {0.001}}};
  const Case cases[] = {
      {"206 above 0 without 203", "01", "2015", {{"206", {0, 0, 5}}},
       {"206:5 Если стр.206 больше 0, то и стр.203 должна быть больше 0 по графе 5 и наоборот."}},
      {"206 zero and 203 negative", "01", "2015", {{"203", {-1}}, {"204", {1}}, {"207", {1}}, {"208", {1}}}, {}},
      {"206 above 0 under a tariff without that rule", "06", "2015", {{"206", {5}}}, {}},
      {"204 without persons", "01", "2015", kNoPersons,
       {"207:3 Если строка 204 по графе 3 не равна нулю, то и строка 207 3 не должна равняться нулю(Строка 207=0, "
        "Строка 204=0,001)"}},
      {"204 without persons in 2014", "01", "2014", kNoPersons, {}},
      {"214 nearly zero without persons", "01", "2015", {{"214", {0.00005}}}, {}},
      {"214 without persons", "01", "2015", {{"214", {0, 0.001}}},
       {"215:4 Если строка 214 по графе 4 не равна нулю, то и строка 215 4 не должна равняться нулю(Строка 215=0, "
        "Строка 214=0,001)"}},
      {"211 below 201", "01", "2014", {{"200", {150}}, {"201", {150}}, {"210", {150}}, {"211", {100}}}, {}},
      {"211 above 201", "01", "2014", {{"200", {150}}, {"201", {150}}, {"210", {150}}, {"211", {150.001}}},
       {"211:3 Значение стр.211 должно быть равно значению соответствующей графы стр.201(Строка 211:150,001, Строка "
        "201:150)"}},
      {"203 without persons above the base", "06", "2014", {{"200", {0, 5}}, {"203", {0, 5}}, {"210", {0, 5}}},
       {"0:0 Если стр.203 не равна нулю, то и стр.208 не должна быть равна нулю по графе 4"}},
      {"208 of a month above the period", "01", "2015", {{"207", {6, 6, 6, 6}}, {"208", {5, 3, 6, 2}}},
       {"208:3 Значение гр.3 стр.208 должно быть не меньше значений граф  4, или 5, или 6  (гр.3 стр.208 "
        ":5,Максимальное из граф 4,5,6 : 6)"}},
      {"213 against 210 less 211 and 212", "01", "2015",
       {{"200", {100}}, {"204", {100}}, {"207", {1}}, {"210", {100}}, {"213", {99}}},
       {"213:3 Стр.213 графа 3 должна быть равна стр.210- стр.211- стр.212 по графе 3(Строка 213=99, Рассчитано =100)"}},
      {"204 against 200 less 201 to 203", "01", "2014", {{"200", {100}}, {"210", {100}}, {"204", {99.998}}},
       {"204:3 Стр.204 графа 3 должна быть равна стр.200- стр.201- стр.202- стр.203 по графе 3(Строка 204=99,998, "
        "Рассчитано =100)"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Placed(c.code, c.year, c.lines), c.texts) << c.what;
}

// The last check traces the medical accrual by month. The base is 3000 - 3 x 1000 = 0 outside the
// three months, and 3000 at 5.1 % gives 153. Less 51 + 51 for the first two months, 51 remains for
// column 6. One person allows half a kopeck, so 51.02 files.
TEST_F(SubsectionRules, RateArithmeticOnTheKnownFigures) {
  struct Case {
    const char* code;
    double accrual;
    Texts texts;
  };
  // At 22 %, 100000 gives 22000, and ten persons at half a kopeck each allow 0.05. So 22000.05
  // passes and 22000.06 files. For code 03 in 2015 the expected accrual is 0.
  const Case cases[] = {
      {"01", 22000.05, {}},
      {"01", 22000.06, {"205:3 Стр.205гр.3 должна быть равна стр.204гр.3*тариф (Указано в РСВ :22000,06, Расчитано: 22000)"}},
      {"03", 22000, {"205:3 Стр.205гр.3 должна быть равна стр.204гр.3*тариф (Указано в РСВ :22000, Расчитано: 0)"}},
  };
  // The last argument of Placed brings in the rate rules; the line rules above run without it, so
  // their cases need no matching accruals.
  for (const Case& c : cases)
    EXPECT_EQ(Placed(c.code, "2015", {{"204", {100000}}, {"207", {10}}, {"205", {c.accrual}}}, true), c.texts)
        << c.code << " " << c.accrual;
  // The medical accrual at 5.1 %, month by month.
  EXPECT_EQ(Placed("01", "2015", {{"213", {3000, 1000, 1000, 1000}}, {"207", {1, 1, 1, 1}}, {"214", {153, 51, 51, 51.02}}},
                   true),
            (Texts{"214:6 Стр.214гр.6=стр.213гр.3*тариф–(стр.213гр.3-стр.213гр.4-стр.213гр.5-стр.213гр.6)* тариф - "
                          "(стр.214гр.4 + стр.214гр.5). (Могут различаться не более чем на значение в 0,5 копейки, "
                          "умноженное на количество застрахованных лиц)(Указано в РСВ :51,02, Расчитано: 51)"}));
}

}  // namespace
}  // namespace rovlak::test
