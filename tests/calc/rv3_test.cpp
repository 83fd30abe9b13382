// The RV-3 checks on consistent reports: each case pins the figures that break one rule (or keep
// it just within its tolerance) and expects exactly the findings of that rule.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "calc/rv3/Rv3.h"
#include "tests/calc/Rsv2TestSupport.h"
#include "tests/calc/Rv3Report.h"

namespace rovlak::test::rv3 {
namespace {

using rsv2::Finding;

// Runs the RV-3 checks directly on a report's text and compares the findings, without the file and
// protocol around them. The tests share one pattern: build a consistent Rv3Report for a form, year
// and code, pin the figures that matter, call Derive() so the dependent figures follow, then
// compare the result of Check with the exact list expected.
class Rv3Test : public rsv2::Rsv2Test {
 protected:
  // Names the finding groups these tests work with: РВ3Р1 for sections 1 and the base, РВ3Р3 for
  // the debt and РСВР1 for the row reader. It is set in the constructor so that it holds before a
  // test body runs its first check.
  Rv3Test() { groups = {"РВ3Р1", "РВ3Р3", "РСВР1"}; }

  // Picks the check that belongs to the report's form. This overload hides the one in the base
  // class, so the inherited Check has to be called by its qualified name.
  std::vector<Finding> Check(const Rv3Report& r) {
    return Rsv2Test::Check(r.kind == Kind::FlightCrew ? &CheckFlightCrewCalc : &CheckAddSocialSecurityCalc, r.File());
  }
};

// For the РВ3Р1 group alone; findings of the debt section and of the row reader carry another
// group and are written out.
Finding E(int line, int column, std::string text) { return rsv2::Error("РВ3Р1", line, column, std::move(text)); }

// Both amounts are text in the form the message prints: decimal comma, no trailing zeros, as in
// "14001,01" and "14000".
std::string Values(const std::string& current, const std::string& expected) {
  return "Текущее значение: " + current + ", ожидаемое значение: " + expected;
}

// The rate rules of lines 110 to 113 on base row `row`.
Finding Rule3(const std::string& row, const std::string& current, const std::string& expected) {
  return E(110, 3,
           "Значение показателя по графе 3 строки 110 должно быть равно произведению показателя графы 3 строки " + row +
               " на дополнительный тариф. " + Values(current, expected));
}
Finding Rule4(const std::string& r, const std::string& current, const std::string& expected) {
  return E(111, 3,
           "Стр.111гр.3=(стр." + r + "гр.3-стр." + r + "гр.5-стр." + r + "гр.6)*тариф-(стр." + r + "гр.3-стр." + r +
               "гр.4-стр." + r + "гр.5-стр." + r + "гр.6)*тариф(значение округляем. Полученный результат округляем. " +
               Values(current, expected));
}
Finding Rule5(const std::string& r, const std::string& current, const std::string& expected) {
  return E(112, 3,
           "Стр.112гр.3=(стр." + r + "гр.3-стр." + r + "гр.6)*тариф–(стр." + r + "гр.3-стр." + r + "гр.4-стр." + r +
               "гр.5-стр." + r + "гр.6)*тариф(округляем)-стр.111гр.3. Полученный результат округляем. " +
               Values(current, expected));
}
// The text speaks of a plain product of column 6, but the expected amount is what the period
// leaves after the months already stated: 140000 - 56000 - 14000 - 28000 = 42000. The two agree on
// a consistent report and part when there is no rate.
Finding Rule6(const std::string& row, const std::string& current, const std::string& expected) {
  return E(113, 3,
           "Значение показателя по графе 3 строки 113 должно быть равно произведению показателя графы 6 строки " + row +
               " на дополнительный тариф. " + Values(current, expected));
}

// Rules common to both forms are run over this list. The base row differs between them, 200 for
// flight crews and 220 for social security, so tests ask RateRow() for it.
constexpr Kind kKinds[] = {Kind::FlightCrew, Kind::SocialSecurity};

// Expected when section 1 is present but the base section is missing, so there is nothing to
// compute the accruals from. It names no line or column.
const Finding kNoBase{"РВ3Р1", 0, 0, "Раздел 1 не проверен: в расчете отсутствует расчет базы для начисления взносов",
                      "Ошибка ", "40"};
// The reverse case: a base section with no section 1 beside it.
const Finding kNoSection1{"РВ3Р1", 0, 0,
                          "Расчет базы для начисления взносов не проверен: в расчете отсутствует раздел 1", "Ошибка ",
                          "40"};

std::string NameOf(Kind kind) { return kind == Kind::FlightCrew ? "flight crews" : "social security"; }

// The baseline for the other tests: 18 combinations of form, year and code must file nothing.
// Derive() is not called, so a newly built report has to be consistent by itself.
TEST_F(Rv3Test, CleanReportsFileNothing) {
  for (Kind kind : kKinds)
    for (const char* year : {"2010", "2011", "2016"})
      for (const char* code : {"01", "21", "22"}) {
        SCOPED_TRACE(NameOf(kind) + " " + year + " " + code);
        EXPECT_EQ(Check(Rv3Report(kind, year, code)), std::vector<Finding>{});
      }
}

// Line 110 two roubles over base x rate shows the rate of each year and code.
TEST_F(Rv3Test, AdditionalRateByYearAndCode) {
  struct Case {
    const char* year;
    const char* code;
    // The whole-rouble accrual on that base: at 14 % it is 140000.084, so 140000, and at 6.7 % it
    // is 67000.04, so 67000. The lower rate needs both code 22 and a year from 2011 on.
    const char* expected;  // base 1000000.60
  } const cases[] = {
      {"2010", "01", "140000"}, {"2010", "22", "140000"}, {"2011", "01", "140000"}, {"2011", "21", "140000"},
      {"2011", "22", "67000"},  {"2012", "22", "67000"},  {"2016", "22", "67000"},
  };
  for (Kind kind : kKinds)
    for (const Case& c : cases) {
      SCOPED_TRACE(NameOf(kind) + " " + c.year + " " + c.code);
      Rv3Report r(kind, c.year, c.code);
      // Two roubles, because a difference of one is still accepted. The finding then prints the
      // expected amount and with it reveals the rate used.
      const std::string stated = std::to_string(std::stoi(c.expected) + 2);
      r.fig.Pin("110", stated);
      r.Derive();
      EXPECT_EQ(Check(r), (std::vector<Finding>{Rule3(r.RateRow(), stated, c.expected)}));
    }
}

// Without a rate for the year every expected amount is 0 less the months already stated.
TEST_F(Rv3Test, YearWithoutRateExpectsNothingAccrued) {
  for (Kind kind : kKinds) {
    SCOPED_TRACE(NameOf(kind));
    Rv3Report r(kind, "2011");
    r.year = "2009";
    const std::string b = r.RateRow();
    EXPECT_EQ(Check(r), (std::vector<Finding>{Rule3(b, "140000", "0"), Rule4(b, "14000", "0"),
                                              Rule5(b, "28000", "-14000"), Rule6(b, "42000", "-42000")}));
  }
}

TEST_F(Rv3Test, OpeningBalanceOf2010) {
  const Finding rule1 = E(100, 3, "Строка 100 в  Расчете за 2010 год должна быть равна  \"0\" ");
  struct Case {
    Kind kind;
    const char* year;
    std::vector<Finding> expected;
  } const cases[] = {
      {Kind::FlightCrew, "2010", {rule1}},
      {Kind::FlightCrew, "2011", {}},
      {Kind::SocialSecurity, "2010", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(NameOf(c.kind) + " " + c.year);
    Rv3Report r(c.kind, c.year);
    r.fig.Pin("100", "500");
    r.Derive();
    EXPECT_EQ(Check(r), c.expected);
  }
}

// 110 = 1000 (base 7142.86 at 14 %, nothing before the quarter); line 113 half a rouble over its
// rule's 440 makes 114 = 1000.5.
TEST_F(Rv3Test, LastThreeMonthsWithinThePeriod) {
  const Finding rule2 = E(110, 3,
                          "Значение показателя строки 110 «Начислено взносов по дополнительному тарифу с начала "
                          "расчетного периода» должно быть больше или равно строки 114 Расчета за последние три "
                          "месяца отчетного периода");
  for (Kind kind : kKinds)
    for (const char* line113 : {"440", "440.5"}) {
      SCOPED_TRACE(NameOf(kind) + " " + line113);
      Rv3Report r(kind);
      const std::string b = r.RateRow();
      r.fig.Pin(b + ".3", "7142.86");
      r.fig.Pin(b + ".4", "2000");
      r.fig.Pin(b + ".5", "2000");
      r.fig.Pin(b + ".6", "3142.86");
      r.fig.Pin("113", line113);
      r.fig.Pin("140", "1000.5");
      r.Derive();
      ASSERT_EQ(r.fig.Text("110"), "1000.00");
      EXPECT_EQ(Check(r), std::string(line113) == "440" ? std::vector<Finding>{} : std::vector<Finding>{rule2});
    }
}

TEST_F(Rv3Test, PeriodAccrualWithinOneRouble) {
  for (Kind kind : kKinds)
    for (const char* stated : {"14001", "14001.01", "13999"}) {
      SCOPED_TRACE(NameOf(kind) + " " + stated);
      Rv3Report r(kind);
      const std::string b = r.RateRow();
      r.fig.Pin(b + ".3", "100000");
      for (const char* c : {".4", ".5", ".6"}) r.fig.Pin(b + c, "0");
      r.fig.Pin("110", stated);
      r.Derive();
      const std::vector<Finding> filed = Check(r);
      if (std::string(stated) == "14001.01") {
        EXPECT_EQ(filed, (std::vector<Finding>{Rule3(b, "14001,01", "14000")}));
      } else {
        EXPECT_EQ(filed, std::vector<Finding>{});
      }
    }
}

// 20 000 000 000 at 14 %: 2 800 000 000 for the period, beyond a signed 32-bit number.
TEST_F(Rv3Test, LargeBaseKeepsItsWholeAccrual) {
  for (Kind kind : kKinds) {
    SCOPED_TRACE(NameOf(kind));
    Rv3Report r(kind, "2011", "01");
    const std::string b = r.RateRow();
    r.fig.Pin(b + ".3", "20000000000");
    for (const char* c : {".4", ".5", ".6"}) r.fig.Pin(b + c, "5000000000");
    r.Derive();
    // Makes sure the report itself holds the full amount; a figure cut to 32 bits here would make
    // the clean result below meaningless.
    ASSERT_EQ(r.fig.Text("110"), "2800000000.00");
    EXPECT_EQ(Check(r), std::vector<Finding>{});
    // Two roubles under, the opposite side of the tolerance, and the message must still print both
    // large amounts in full.
    r.fig.Pin("110", "2799999998");
    r.Derive();
    EXPECT_EQ(Check(r), (std::vector<Finding>{Rule3(b, "2799999998", "2800000000")}));
  }
}

// Flight crews: months adding up in decimal to column 3 are equal; 0.0005 over it files here while
// the row reader's tolerance of 0.001 keeps it silent.
TEST_F(Rv3Test, FlightCrewBaseMonthsAgainstThePeriod) {
  const Finding rule11 = E(200, 3,
                           "Показатель графы 3 строки 200 Расчета за отчетный период должен быть больше или равен "
                           "сумме граф 4-6 строки 200 Расчета за отчетный период");
  struct Case {
    const char* column3;
    std::vector<Finding> expected;
  } const cases[] = {{"600000.60", {}}, {"600000.5995", {rule11}}};
  // In binary floating point 0.1 + 0.2 + 0.3 comes out slightly above 0.6. The first case would be
  // at risk of a false finding from such a sum, because this rule allows no tolerance at all.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column3);
    Rv3Report r(Kind::FlightCrew);
    r.fig.Pin("200.3", c.column3);
    r.fig.Pin("200.4", "100000.10");
    r.fig.Pin("200.5", "200000.20");
    r.fig.Pin("200.6", "300000.30");
    r.Derive();
    EXPECT_EQ(Check(r), c.expected);
  }
}

// Social security: rows 200, 210 and 220 each within 0.001; row 210 stays the difference of the
// other two by moving row 220's column 3 with it.
TEST_F(Rv3Test, SocialSecurityBaseRowsAgainstThePeriod) {
  // The reader and the form's own rule compare the same figures, so a shortfall of 0.002 gives two
  // findings, the reader's first.
  const Finding reader{"РСВР1", 210, 3,
                       "Значение строки 210 графы \"Всего с начала расчетного периода\" (4999,998) должно быть больше "
                       "или равно сумме граф за 1,2,3 месяцы (5000) по данной строке.",
                       "Ошибка ", "30"};
  const Finding rule11b = E(210, 3,
                            "Показатель графы 3 строки 210 Расчета за отчетный период должен быть больше или равен "
                            "сумме граф 4-6 строки 210 Расчета за отчетный период");
  struct Case {
    // The pairs keep row 200 at 1005000.60: 4999.9995 + 1000000.6005 and 4999.998 + 1000000.602.
    // Moving row 210 alone would break the identity between the three rows and add an unrelated
    // finding. The months of row 210 add up to 5000, which column 3 misses by 0.0005 and by 0.002.
    const char* row210;
    const char* row220;
    std::vector<Finding> expected;
  } const cases[] = {
      {"4999.9995", "1000000.6005", {}},
      {"4999.998", "1000000.602", {reader, rule11b}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row210);
    Rv3Report r(Kind::SocialSecurity);
    r.fig.Pin("210.3", c.row210);
    r.fig.Pin("220.3", c.row220);
    r.Derive();
    // Proves that the two pinned rows still add up to the unchanged row 200.
    ASSERT_EQ(r.fig.Text("200.3"), "1005000.60");
    EXPECT_EQ(Check(r), c.expected);
  }
}

// 1000 - 100 = 900 is expected in column 5 and 905 is stated. The three rows are pinned in that
// column so that none can be adjusted, and the finding must name column 5 and no other.
TEST_F(Rv3Test, BaseIsPaymentsLessExemptColumnByColumn) {
  Rv3Report r(Kind::SocialSecurity);
  r.fig.Pin("200.5", "1000");
  r.fig.Pin("210.5", "100");
  r.fig.Pin("220.5", "905");
  r.Derive();
  EXPECT_EQ(Check(r), (std::vector<Finding>{E(220, 5,
                                               "Показатель графы 5 строки 220 Расчета должен равнятся разности строк "
                                               "200 и 210 по указанной графе")}));
}

TEST_F(Rv3Test, SectionOneIdentities) {
  struct Case {
    const char* what;
    Kind kind;
    std::function<void(Rv3Report&)> change;
    std::vector<Finding> expected;
  } const cases[] = {
      {"flight: 114 against 111-113", Kind::FlightCrew, [](Rv3Report& r) { r.fig.Pin("114", "84000.002"); },
       {E(114, 3, "Значение показателя строки 114 «Итого» должно быть равно сумме строк 111-113")}},
      {"flight: 114 within 0.001", Kind::FlightCrew, [](Rv3Report& r) { r.fig.Pin("114", "84000.0009"); }, {}},
      {"social: 114 with its figures", Kind::SocialSecurity, [](Rv3Report& r) { r.fig.Pin("114", "84000.002"); },
       {E(114, 3,
          "Значение показателя строки 114 (84000,002) «Итого» должно быть равно сумме строк 111-113(84000)")}},
      {"flight: without lines 100 and 120", Kind::FlightCrew,
       [](Rv3Report& r) {
         r.fig.Pin("100", "");
         r.fig.Pin("120", "");
       },
       {}},
      {"flight: 130 counting a charge that is absent", Kind::FlightCrew,
       [](Rv3Report& r) {
         r.fig.Pin("120", "");
         r.fig.Pin("130", "141750");
       },
       {E(130, 3, "Значение показателя строки 130 «Всего к уплате» должно быть равно сумме строк 100, 110 и 120")}},
      {"social: without line 130", Kind::SocialSecurity, [](Rv3Report& r) { r.fig.Pin("130", ""); },
       {E(130, 3, "Значение показателя строки 130 «Всего к уплате» должно быть равно сумме строк 100, 110")}},
      {"flight: 144 against 141-143", Kind::FlightCrew, [](Rv3Report& r) { r.fig.Pin("144", "84001"); },
       {E(144, 3, "Значение показателя строки 144 «Итого» должно быть равно сумме строк 141-143")}},
      {"social: 141-143 within 0.001 over 140", Kind::SocialSecurity,
       [](Rv3Report& r) {
         // 50 + 50.0009 = 100.0009, which is over 100 by less than the tolerance.
         r.fig.Pin("140", "100");
         r.fig.Pin("141", "50");
         r.fig.Pin("142", "50.0009");
         r.fig.Pin("143", "0");
       },
       {}},
      {"social: 141-143 over 140", Kind::SocialSecurity,
       [](Rv3Report& r) {
         r.fig.Pin("140", "100");
         r.fig.Pin("141", "50");
         r.fig.Pin("142", "50.002");
         r.fig.Pin("143", "0");
       },
       {E(140, 3, "Значение показателя строки 140(100) «Итого» должно быть больше или равно сумме строк 141-143 "
                  "(100,002)")}},
      {"social: 140 above 141-143", Kind::SocialSecurity, [](Rv3Report& r) { r.fig.Pin("140", "999999"); }, {}},
  };
  const std::string rule10 =
      "Показатель строки 150 «Остаток взносов по дополнительному тарифу, подлежащих уплате на конец отчетного "
      "периода» должен быть равен разности строк 130 и 140";
  // Kept out of the table because the rule and its text are the same for both forms.
  for (Kind kind : kKinds) {
    SCOPED_TRACE(NameOf(kind) + ": 150 against 130 - 140");
    Rv3Report r(kind);
    r.fig.Pin("150", "1");
    r.Derive();
    EXPECT_EQ(Check(r), (std::vector<Finding>{E(150, 3, rule10)}));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rv3Report r(c.kind);
    c.change(r);
    r.Derive();
    EXPECT_EQ(Check(r), c.expected);
  }
}

// One finding however many accrual lines are negative; the later rules still run.
TEST_F(Rv3Test, NegativeAccruals) {
  Rv3Report r(Kind::SocialSecurity);
  r.fig.Pin("111", "-5");
  r.fig.Pin("113", "-7");
  r.Derive();
  EXPECT_EQ(Check(r), (std::vector<Finding>{
                          E(0, 0,
                            "Все значения Расчета, кроме строк 100,130, 140-144, 150 должны иметь положительное "
                            "значение"),
                          Rule4("220", "-5", "14000"), Rule6("220", "-7", "42000")}));
  // The flight crews' form has no such rule.
  Rv3Report flight(Kind::FlightCrew);
  flight.fig.Pin("111", "-5");
  flight.Derive();
  EXPECT_EQ(Check(flight), (std::vector<Finding>{Rule4("200", "-5", "14000")}));
}

TEST_F(Rv3Test, DebtAsOfTheEndOf2009) {
  // Written out in full because it belongs to the group РВ3Р3, which E() does not produce.
  const Finding debt{"РВ3Р3", 530, 3,
                     "Строка 530 графа должна быть равна разности строк 510 и 520. Текущее значение: 301, ожидаемое "
                     "значение: 300",
                     "Ошибка ", "30"};
  struct Case {
    const char* what;
    std::function<void(Rv3Report&)> change;
    std::vector<Finding> expected;
  } const cases[] = {
      {"500 - 200 = 300", [](Rv3Report&) {}, {}},
      {"530 = 301", [](Rv3Report& r) { r.fig.Pin("530", "301"); }, {debt}},
      {"no debt section", [](Rv3Report& r) { r.debt = false; }, {}},
      // Without section 1 the debt is still checked, and the base is reported unchecked.
      {"no section 1",
       [](Rv3Report& r) {
         // The pinned 301 is needed in both cases without a section: an error in the debt is the
         // sign that its rule was still reached.
         r.section1 = false;
         r.fig.Pin("530", "301");
       },
       {kNoSection1, debt}},
      {"no base section",
       [](Rv3Report& r) {
         // Section 1 stays but has no base to be held against, so kNoBase stands in for its rules
         // and the debt finding follows it.
         r.baseSection = false;
         r.fig.Pin("530", "301");
       },
       {kNoBase, debt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rv3Report r(Kind::FlightCrew);
    c.change(r);
    r.Derive();
    EXPECT_EQ(Check(r), c.expected);
  }
}

// Either section alone is checked by no rule: it is reported unchecked when it holds a figure.
TEST_F(Rv3Test, SocialSecurityWithEitherSectionAloneIsReportedUnchecked) {
  for (bool section1 : {false, true}) {
    SCOPED_TRACE(section1 ? "no base section" : "no section 1");
    Rv3Report r(Kind::SocialSecurity);
    r.section1 = section1;
    // Exactly one of the two sections is present in either round.
    r.baseSection = !section1;
    // A negative month is a fault that reading the row would report. When the base stands alone,
    // kNoSection1 as the sole finding shows that the row was passed over.
    r.fig.Pin("220.4", "-1");
    r.Derive();
    EXPECT_EQ(Check(r), std::vector<Finding>{section1 ? kNoBase : kNoSection1});
  }
}

// Only the first section of each kind is read: a faulty second one files nothing, a faulty first
// one files although a clean one follows.
TEST_F(Rv3Test, FirstSectionOfEachKindIsRead) {
  for (Kind kind : kKinds) {
    SCOPED_TRACE(NameOf(kind));
    Rv3Report faulty(kind);
    // One fault for each section: the accrual, the base, whose column 3 falls below its months,
    // and the debt. Whichever second section were read by mistake would then show up.
    faulty.fig.Pin("110", "1");
    faulty.fig.Pin(faulty.RateRow() + ".3", "1");
    faulty.fig.Pin("530", "1");
    faulty.Derive();
    Rv3Report clean(kind);
    // The faulty sections follow the clean ones, so the report holds two of each kind and must
    // still come out clean.
    clean.tail = faulty.Sections();
    EXPECT_EQ(Check(clean), std::vector<Finding>{});
    // The order is now reversed. Which findings come is left open; it is enough that the clean
    // sections behind do not hide the faulty ones in front.
    faulty.tail = Rv3Report(kind).Sections();
    EXPECT_FALSE(Check(faulty).empty());
  }
}

}  // namespace
}  // namespace rovlak::test::rv3
