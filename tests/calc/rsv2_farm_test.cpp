// The RSV-2 calculation of the heads of farm households: members' fixed contributions by year,
// section 1 and the totals of section 2.
#include <functional>

#include "calc/rsv2/Rsv2.h"
#include "tests/calc/Rsv2Reports.h"
#include "tests/calc/Rsv2TestSupport.h"

namespace rovlak::test::rsv2 {
namespace {

const std::string kMember = " СНИЛС:123-456-789 64 ФИО: ИВАНОВ ИВАН ИВАНОВИЧ";
const std::string kFormula = "(МРОТ x тариф x М + МРОТ x тариф / Кн x Дн + МРОТ x тариф / Ко x До)";

// `doubled` puts "2*" in front of the formula, which the expected texts carry for years before
// 2014.
Finding Funded(bool doubled, const std::string& amounts) {
  return Error("РСВ2Р2", 0, 8,
               "Неправильно указаны взносы на накопительную часть " + std::string(doubled ? "2*" : "") + kFormula +
                   ".  Текущее значение: " + amounts,
               kMember);
}
// Needs its own text beside Funded: here the full stop stands before the formula, there after it.
Finding Insurance(bool doubled, const std::string& amounts) {
  return Error("РСВ2Р2", 0, 7,
               "Неправильно указаны взносы на страховую часть. " + std::string(doubled ? "2*" : "") + kFormula +
                   " Текущее значение: " + amounts,
               kMember);
}
Finding Medical(const std::string& amounts) {
  return Error("РСВ2Р2", 0, 9, "Неправильно указаны взносы на ОМС. " + kFormula + " Текущее значение: " + amounts,
               kMember);
}
Finding Total(int line, int column, int sectionColumn) {
  const std::string against = line == 0 ? "строке итого по той же графе."
                                        : "графе " + std::to_string(column) + " строки 110 раздела 1.";
  return Error("РСВ2Р1", line, column,
               "Сумма строк по графе " + std::to_string(sectionColumn) + " раздела 2 РСВ-2 должна быть равна " + against);
}

class FarmTest : public Rsv2Test {};

// The figures of the year, pinned as the member's amounts: they pass, and each amount two
// thousandths over files its own finding with both amounts in the money form.
TEST_F(FarmTest, MemberAmountsOfTheYear) {
  struct Amount {
    const char* figure;  // empty: the amount is left out
    const char* money;   // its money form
  };
  // In 2012 the funded and insurance parts add up to the second case's single amount: 6639.84 +
  // 22132.80 = 28772.64. For 15 March to 20 October the months April to September count in full,
  // and March and October give 17/31 and 20/31. With 22132.80 / 12 = 1844.40 a month that is
  // 1844.40 x (6 + 37/31) = 13267.78.
  struct Case {
    const char* year;
    const char* start;
    const char* end;
    Amount funded, insurance, medical;
  } const cases[] = {
      {"2012", "01.01.2012", "31.12.2012", {"6639.84", "6\u00A0639,84"}, {"22132.80", "22\u00A0132,80"},
       {"2821.93", "2\u00A0821,93"}},
      // Without a funded part the insurance part carries the whole pension rate.
      {"2012", "01.01.2012", "31.12.2012", {"0", ""}, {"28772.64", "28\u00A0772,64"}, {"2821.93", "2\u00A0821,93"}},
      {"2012", "15.03.2012", "20.10.2012", {"3980.33", "3\u00A0980,33"}, {"13267.78", "13\u00A0267,78"},
       {"1691.64", "1\u00A0691,64"}},
      // From 2014 on the pension part is not doubled.
      {"2014", "10.05.2014", "20.05.2014", {"", ""}, {"512.40", "512,40"}, {"100.51", "100,51"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.year) + " " + c.start + " funded " + c.funded.figure);
    // Plain string order is enough, as the years all have four digits.
    const bool doubled = std::string(c.year) < "2014";
    // Pins all three amounts and then moves one of them, so the other two stay correct and a
    // finding can only come from the moved figure. Derive runs afterwards to let the totals and
    // section 1 follow it.
    const auto check = [&](const std::string& figure, const char* delta) {
      FarmReport r(c.year, 1);
      r.members[0].start = c.start;
      r.members[0].end = c.end;
      r.fig.Pin("m1.funded", c.funded.figure);
      r.fig.Pin("m1.insurance", c.insurance.figure);
      r.fig.Pin("m1.medical", c.medical.figure);
      r.fig.Pin(figure, WriteMicro(r.fig.Get(figure) + ReadMicro(delta)));
      r.Derive();
      return Check(CheckFarmCalc, InPack(r.Root()));
    };
    EXPECT_EQ(check("m1.insurance", "0"), std::vector<Finding>{});
    EXPECT_EQ(check("m1.insurance", "0.0009"), std::vector<Finding>{});
    // A shift of 0.002 disappears when rounded to kopecks, so the stated and the expected amount
    // read the same in the message.
    const auto both = [](const Amount& a) { return std::string(a.money) + ", ожидаемое значение: " + a.money; };
    EXPECT_EQ(check("m1.insurance", "0.002"), std::vector<Finding>{Insurance(doubled, both(c.insurance))});
    EXPECT_EQ(check("m1.medical", "0.002"), std::vector<Finding>{Medical(both(c.medical))});
    // An empty money form marks the cases without a funded part. Adding 0.002 to their 0 or blank
    // would make the funded amount positive and so change which rate the insurance part is held
    // to.
    if (*c.funded.money) {
      EXPECT_EQ(check("m1.funded", "0.002"), std::vector<Finding>{Funded(doubled, both(c.funded))});
    }
  }
}

struct Case {
  const char* what;
  std::function<void(FarmReport&)> change;
  std::vector<Finding> findings;
};

TEST_F(FarmTest, Rules) {
  const Case cases[] = {
      {"a clean report", [](FarmReport&) {}, {}},
      {"no members and totals of 0", [](FarmReport& r) { r.members.clear(); }, {}},
      {"a funded amount below 0: no funded rule, the whole rate on the insurance part, the sum still counts it",
       [](FarmReport& r) { r.fig.Pin("m1.funded", "-5"); }, {}},
      {"2013 has no funded rate: a positive funded amount is held against 0",
       [](FarmReport& r) {
         // The year and the members' dates have to move together, or the period finding would come
         // up in place of the funded one.
         r.year = "2013";
         for (auto& m : r.members) {
           m.start = "01.01.2013";
           m.end = "31.12.2013";
         }
         r.fig.Pin("m1.funded", "100");
       },
       {Funded(true, "100,00, ожидаемое значение: 0,00")}},
      {"a member outside the year gets the period finding under the check's title",
       [](FarmReport& r) { r.members[1].start = "01.12.2011"; },
       {Error("РСВ2Р2", 0, 0,
              "Дата начала и окончания предпринимательской или иной профессиональной деятельности должны быть в "
              "пределах  расчетного периода ")}},
      {"totals within 0.02", [](FarmReport& r) { r.fig.Pin("total.7", WriteMicro(r.fig.Get("total.7") + 19000)); },
       {}},
      {"totals beyond 0.02", [](FarmReport& r) { r.fig.Pin("total.8", WriteMicro(r.fig.Get("total.8") + 21000)); },
       {Total(0, 8, 8)}},
      {"line 110 beyond 0.02 from the members",
       [](FarmReport& r) { r.fig.Pin("110.5", WriteMicro(r.fig.Get("110.5") - 21000)); }, {Total(110, 5, 9)}},
      {"without section 1 line 110 reads 0", [](FarmReport& r) { r.section1 = false; },
       {Total(110, 3, 7), Total(110, 4, 8), Total(110, 5, 9)}},
      {"line 145 above line 140 by less than 0.001",
       [](FarmReport& r) { r.fig.Pin("145.3", WriteMicro(r.fig.Get("140.3") + 900)); }, {}},
      {"line 145 above line 140",
       [](FarmReport& r) { r.fig.Pin("145.3", "44265.602"); },
       {Error("РСВ2Р1", 140, 3,
              "Строка 140 графа 3 должна быть больше или равна строке 145 по данной графе. Текущие значение: "
              "стр.140: 44265,6, стр.145: 44\u00A0265,60")}},
      {"line 130 of section 1",
       [](FarmReport& r) { r.fig.Pin("130.4", WriteMicro(r.fig.Get("130.4") + 2000)); },
       {Error("РСВ2Р1", 130, 4,
              "Строка 130 графа 4 должна быть равна сумме строк 100, 110 и 120 по данной графе. Текущее значение: "
              "13329,682, ожидаемое значение: 13329,68")}},
      {"a negative line 145", [](FarmReport& r) { r.fig.Pin("145.5", "-1"); },
       {Error("РСВР1", 145, 5, "Значение строки 145 графы 5 не должно быть меньше нуля")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new report for each case, since the changes remove members, drop section 1 or pin figures
    // that must not carry over to the next case.
    FarmReport r;
    c.change(r);
    r.Derive();
    EXPECT_EQ(Check(CheckFarmCalc, InPack(r.Root())), c.findings);
  }
}

}  // namespace
}  // namespace rovlak::test::rsv2
