// The RSV-2 calculation of payers without payments to individuals (2010 format), one report per
// case: a consistent report with one figure changed, and the findings it must give.
#include <functional>

#include "calc/rsv2/Rsv2.h"
#include "tests/calc/Rsv2Reports.h"
#include "tests/calc/Rsv2TestSupport.h"

namespace rovlak::test::rsv2 {
namespace {

// Quoted inside the texts of Rule5 and Rule67, so a change here moves both. Worked on 2010: the
// whole year expects 10392 for columns 3 and 4 together, which is 866 a month, and a broken month
// counts by its days. 10 to 20 March is 11 of 31 days, 866 x 11 / 31 = 307.29.
const std::string kFormula = "МРОТ x тариф x М + МРОТ x тариф / Кн x Дн + МРОТ x тариф / Ко x До";
// Findings are compared as exact text, so the doubled space and the trailing space belong to the
// expected message.
const std::string kPeriodText =
    "Дата начала и окончания предпринимательской или иной профессиональной деятельности должны быть в пределах  "
    "расчетного периода ";

// Columns 3 and 4 are held against one expected sum, and the finding is filed on column 3 even
// when column 4 is the wrong one. With column 3 at 7274.43 and column 4 at 3117.60 the current
// value reads 10392,03. Amounts are passed as text because the message writes a decimal comma and
// drops trailing zeros.
Finding Rule5(const std::string& current, const std::string& expected) {
  return Error("РСВ2Р1", 110, 3,
               "Неправильный расчет по тарифу Строка 110 графа 3 + Строка 110 графа 4 = " + kFormula +
                   ". Текущее значение: " + current + ", ожидаемое значение: " + expected);
}
// Columns 5 and 6 are compared singly, so the column is both the place of the finding and part of
// its text.
Finding Rule67(int column, const std::string& current, const std::string& expected) {
  return Error("РСВ2Р1", 110, column,
               "Неправильный расчет по тарифу Строка 110 графа " + std::to_string(column) + " = " + kFormula +
                   ". Текущее значение: " + current + ", ожидаемое значение: " + expected);
}
// Names no line or column. The same finding answers a period outside the year, a malformed date
// and a year that is no number.
const Finding kRule4 = Error("РСВ2Р2", 0, 0, kPeriodText);
const Finding kNoPeriod{"РСВ2Р1", 110, 0,
                        "Строка 110 не проверена: в расчете не указан период предпринимательской или иной "
                        "профессиональной деятельности",
                        "Ошибка ", "40"};

using Periods = std::vector<SelfEmployedReport::Period>;

// One row of the table: change is applied to a fresh report before its dependent figures are
// worked out, and findings must match in number, order and text.
struct Case {
  const char* what;
  std::function<void(SelfEmployedReport&)> change;
  std::vector<Finding> findings;
  // -1 means "not compared", which leaves 0 free as a real expectation, as in the year without
  // rates. t6 is compared only together with t5, so a row that names t6 has to name t5.
  double t34 = -1, t5 = -1, t6 = -1;  // period totals, when the case names them
};

class SelfEmployedTest : public Rsv2Test {};

TEST_F(SelfEmployedTest, Rules) {
  const Case cases[] = {
      {"a whole year of 2010, line 110 as the periods give it", [](SelfEmployedReport&) {}, {}, 10392, 571.56, 1039.2},
      {"line 110 column 3 three kopecks over",
       [](SelfEmployedReport& r) { r.fig.Pin("110.3", "7274.43"); },
       {Rule5("10392,03", "10392")}},
      {"line 110 column 5 two thousandths over",
       [](SelfEmployedReport& r) { r.fig.Pin("110.5", "571.562"); },
       {Rule67(5, "571,562", "571,56")}},
      {"a year without rates expects 0",
       [](SelfEmployedReport& r) {
         // The period moves with the year, otherwise the period rule would file too. Without rates
         // the expected amount is 0, so a single kopeck in column 6 is enough for a finding.
         r.year = "2016";
         r.periods = {{"01.01.2016", "31.12.2016"}};
         r.fig.Pin("110.6", "0.01");
       },
       {Rule67(6, "0,01", "0")}, 0, 0, 0},
      {"one period inside one month",
       [](SelfEmployedReport& r) { r.periods = {{"10.03.2010", "20.03.2010"}}; }, {}, 307.29, 16.9, 30.73},
      {"from the middle of July", [](SelfEmployedReport& r) { r.periods = {{"15.07.2010", "31.12.2010"}}; }, {},
       4804.9},
      {"two periods, each rounded before it is added",
       [](SelfEmployedReport& r) { r.periods = {{"01.01.2010", "31.03.2010"}, {"01.07.2010", "31.12.2010"}}; }, {},
       7794},
      {"December 2009 to January 2010 leaves the year and counts two months",
       [](SelfEmployedReport& r) { r.periods = {{"01.12.2009", "31.01.2010"}}; }, {kRule4}, 1732},
      {"a start date that is no date",
       [](SelfEmployedReport& r) { r.periods = {{"1.1.10", "31.12.2010"}}; }, {kRule4}},
      {"a year that is no whole number fails every period and the rest runs",
       [](SelfEmployedReport& r) {
         // The debt figure is pinned one rouble off so that its finding proves the later sections
         // are still checked after the year has failed.
         r.year = "20x0";
         r.fig.Pin("530.3", "101");
       },
       {kRule4,
        Error("РСВ2Р3", 530, 3,
              "Строка 530 графа 3 должна быть равна разности строк 510 и 520 по данной графе.Текущее значение:101,"
              "ожидаемое значение: 100")}},
      {"the rates of 2011",
       [](SelfEmployedReport& r) {
         // Against 2010 the total of columns 3 and 4 rises from 10392 to 13509.6 and column 5 from
         // 571.56 to 1610.76, while column 6 stays at 1039.2.
         r.year = "2011";
         r.periods = {{"01.01.2011", "31.12.2011"}};
       },
       {}, 13509.6, 1610.76, 1039.2},
      {"line 100 in 2010",
       [](SelfEmployedReport& r) { r.fig.Pin("100.4", "5"); },
       {Error("РСВ2Р1", 100, 4, "Строка 100 графа 4 в Расчете за 2010 год должна быть равна \"0\" ")}},
      {"line 100 in 2011",
       [](SelfEmployedReport& r) {
         r.year = "2011";
         r.periods = {{"01.01.2011", "31.12.2011"}};
         r.fig.Pin("100.4", "5");
       },
       {}},
      {"line 130 within 0.001",
       [](SelfEmployedReport& r) {
         r.fig.Pin("120.3", "0");
         r.fig.Pin("130.3", "7274.4005");
       },
       {}},
      {"line 130 a kopeck over",
       [](SelfEmployedReport& r) {
         r.fig.Pin("120.3", "0");
         r.fig.Pin("130.3", "7274.41");
       },
       {Error("РСВ2Р1", 130, 3,
              "Строка 130 графа 3 должна быть равна сумме строк 100, 110 и 120 по данной графе. Текущее значение: "
              "7274,41, ожидаемое значение: 7274,4")}},
      {"line 150 half a rouble over",
       [](SelfEmployedReport& r) {
         r.fig.Pin("120.3", "-6274.4");
         r.fig.Pin("130.3", "1000");
         r.fig.Pin("140.3", "400");
         r.fig.Pin("150.3", "600.5");
       },
       {Error("РСВ2Р1", 150, 3,
              "Значение показателя строки 150 графы 3 должно быть равно строка 130 графа 3 - строка 140 графа 3. "
              "Текущее значение: 600,5, ожидаемое значение: 600")}},
      {"a negative line 110 gets the reader's finding besides rule 5",
       [](SelfEmployedReport& r) { r.fig.Pin("110.4", "-1"); },
       {Error("РСВР1", 110, 4, "Значение строки 110 графы 4 не должно быть меньше нуля"), Rule5("7273,4", "10392")}},
      {"a negative line 120 is allowed", [](SelfEmployedReport& r) { r.fig.Pin("120.3", "-5"); }, {}},
      {"member total a kopeck over",
       [](SelfEmployedReport& r) { r.fig.Pin("total.3", "1500.01"); },
       {Error("РСВ2Р2", 0, 3,
              "Значение показателя строки «Итого» графы 3 должно быть равно сумме  начисленных взносов по "
              "соответствующей графе по списку. Текущее значение:1500,01,ожидаемое значение: 1500")}},
      {"line 530 of a report without members",
       [](SelfEmployedReport& r) {
         // A report without members must still reach the debt section; 51 against 50 shows that it
         // does.
         r.members = 0;
         r.fig.Pin("530.4", "51");
       },
       {Error("РСВ2Р3", 530, 4,
              "Строка 530 графа 4 должна быть равна разности строк 510 и 520 по данной графе.Текущее значение:51,"
              "ожидаемое значение: 50")}},
      {"without periods line 110 holds nothing to check", [](SelfEmployedReport& r) { r.periods.clear(); }, {}},
      {"line 110 without periods is not checked",
       [](SelfEmployedReport& r) {
         r.periods.clear();
         r.fig.Pin("110.6", "1039.2");
       },
       {kNoPeriod}},
      {"without a data section nothing is recomputed and the debt is still checked",
       [](SelfEmployedReport& r) {
         r.dataSection = false;
         r.fig.Pin("530.3", "99");
       },
       {kNoPeriod, Error("РСВ2Р3", 530, 3,
              "Строка 530 графа 3 должна быть равна разности строк 510 и 520 по данной графе.Текущее значение:99,"
              "ожидаемое значение: 100")}},
      {"without section 1 the periods are held against 0",
       [](SelfEmployedReport& r) { r.section1 = false; },
       {Rule5("0", "10392"), Rule67(5, "0", "571,56"), Rule67(6, "0", "1039,2")}},
      {"without a debt section", [](SelfEmployedReport& r) { r.debt = false; }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SelfEmployedReport r;
    c.change(r);
    // Has to follow the change, so that figures depending on a pinned one agree with it and the
    // case breaks no further rule.
    r.Derive();
    EXPECT_EQ(Check(CheckSelfEmployedCalc2010, InPack(r.Root())), c.findings);
    // Stored totals are read after Check, which leaves them behind. The comparison is exact, so
    // the total must already be rounded: 866 x 17 / 31 + 5 x 866 is 4804.903 before rounding and
    // 4804.9 after. It also runs for cases that expect findings.
    if (c.t34 >= 0) {
      EXPECT_EQ(Stored("110", "34", "SUM"), c.t34);
    }
    if (c.t5 >= 0) {
      EXPECT_EQ(Stored("110", "5", "SUM"), c.t5);
      EXPECT_EQ(Stored("110", "6", "SUM"), c.t6);
    }
  }
}

// Reads back what a check of an unchanged report leaves in the store: single figures under their
// line and column, and running totals under the extra key SUM.
TEST_F(SelfEmployedTest, StoresTheFiguresItRead) {
  SelfEmployedReport r;
  Check(CheckSelfEmployedCalc2010, InPack(r.Root()));
  EXPECT_EQ(Stored("110", "3"), 7274.4);
  EXPECT_EQ(Stored("KFH", "3"), 500);  // the member read last
  // The total over the members, where the plain key above keeps just one member's 500.
  EXPECT_EQ(Stored("KFH", "3", "SUM"), 1500);
  EXPECT_EQ(Stored("KFHSUM", "6"), 300);
  EXPECT_EQ(Stored("520", "4"), 50);
  EXPECT_EQ(ctx->ReportRootPath,
            "//ФайлЗЮК/ПачкаВходящихДокументов/РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_НЕ_ПРОИЗВОДЯЩИМИ_"
            "ВЫПЛАТЫ_ФЛ/");
}

}  // namespace
}  // namespace rovlak::test::rsv2
