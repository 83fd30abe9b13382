// The 2010-2011 calculation check on the fixture builder's reports: the reduced tariffs of
// section 3, the grounds of section 4, the debt of section 5 and the identities of section 1.
#include <string>
#include <vector>

#include "tests/calc/Rsv2010Fixture.h"

namespace rovlak::calc::rsv2010 {
namespace {

using test::Bases2010;
using test::Rsv2010Report;
using test::XmlTree;

// Adds nothing to Rsv2010Test but a name for this group. The tests take a report from the builder,
// overwrite single cells of section 3 in its tree, run the check and then read findings back by
// group, line and column, or facts by key. An altered cell can break several rules at once, so the
// tests ask for the cell they mean and call ExpectClean only where nothing at all may be filed.
class Rsv2010Sections : public Rsv2010Test {};

TEST_F(Rsv2010Sections, CleanReportsWithEverySectionFileNothing) {
  for (bool shortRoot : {false, true})
    for (int year : {2010, 2011}) {
      SCOPED_TRACE(std::to_string(year) + (shortRoot ? " short" : " full"));
      Check(Full(year, shortRoot));
      ExpectClean();
    }
  // Section 1 from section 3 alone, without section 2.
  Rsv2010Report report = Full();
  // Full also supplies section 3, which stays when the subsections of section 2 are dropped.
  report.subsections.clear();
  Check(report);
  ExpectClean();
}

// --- Section 3 ---

TEST_F(Rsv2010Sections, Section3IsReadOnlyWhenPresentAndOnlyItsFirstNode) {
  Rsv2010Report report;
  report.subsections.push_back({});
  report.subsections.back().code = "03";
  Check(report);
  EXPECT_EQ(ctx->ReportValues->Lookup("300"), nullptr);
  EXPECT_EQ(Fact("300")->AsFloat(), 150000);  // as section 2 left it
  EXPECT_EQ(Fact("300SVERKA")->AsFloat(), 150000);

  report.disabled = Bases2010{};
  XmlTree t = report.Build();
  // A second section 3 with a negative total. It must leave no trace: the run stays clean and the
  // facts hold only the first node's amounts.
  t.Set(report.Root() + "/РасчетСтраховыхВзносовПоПониженномуТарифу[2]/РасчетПоВыплатамРаботникамИнвалидам/"
                        "ВыплатыИвознаграждения_Всего/РасчетСумм/СуммаВсегоСначалаРасчетногоПериода",
        "-1");
  Check(report, t);
  ExpectClean();
  // 150000 from the subsection with code 03 plus 150000 from section 3.
  EXPECT_EQ(Fact("300")->AsFloat(), 300000);
  EXPECT_EQ(Fact("310")->AsFloat(), 0);
  EXPECT_EQ(Fact("320SVERKA")->AsFloat(), 300000);
}

TEST_F(Rsv2010Sections, PaymentsOfDisabledWithinHalfARoublePerRecord) {
  const std::string i1 =
      "Значение показателя строки 300 графы 4 должно быть равно сумме 4 графы строк: 301 и 302 (допускается "
      "погрешность 50коп на каждую заполненную строку в разделе 4.1)";
  struct Case {
    int workers;
    const char* l300;
    const char* l301;
    const char* l302;
    bool files;
  };
  // Two records allow 2 * 0.50 = 1.00: a difference of 0.40 passes and 1.01 is filed. Without
  // records the same 0.40 is filed, and so is 0.0005. The row with 0.10 and 0.20 still has to
  // pass, although their binary sum is not exactly 0.30.
  const Case cases[] = {
      {2, "1000.40", "500", "500", false}, {2, "1001.01", "500", "500", true}, {0, "1000.40", "500", "500", true},
      {0, "0.30", "0.10", "0.20", false},  {0, "100.0005", "100", "0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.l300) + " with " + std::to_string(c.workers) + " records");
    Rsv2010Report report = Full();
    report.disabledWorkers = c.workers;
    XmlTree t = report.Build();
    Set3(t, report, "300", 4, c.l300);
    Set3(t, report, "301", 4, c.l301);
    Set3(t, report, "302", 4, c.l302);
    Check(report, t);
    EXPECT_EQ(Texts("РСВР3", 300, 4), c.files ? std::vector<std::string>{i1} : std::vector<std::string>{});
  }
}

TEST_F(Rsv2010Sections, IdentitiesOfSection3) {
  struct Case {
    const char* line;
    const char* value;
    int column;
    std::string text;  // empty: no finding
  };
  const Case cases[] = {
      {"310", "0.0005", 3, ""},
      {"310", "0.002", 3, "Значение показателя строки 310 графы 3 должно быть равно сумме 3 графы строк: 311 и 312"},
      {"371", "45000.01", 5, "Значение показателя строки 371 графы 5 должно быть равно разности 5 графы строк: 352, 362, 365"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " " + c.value);
    Rsv2010Report report = Full();
    XmlTree t = report.Build();
    Set3(t, report, c.line, c.column, c.value);
    Check(report, t);
    const int line = std::stoi(c.line);
    EXPECT_EQ(Texts("РСВР3", line, c.column), c.text.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.text});
  }
}

TEST_F(Rsv2010Sections, ContributionsOfDisabledOverThePeriod) {
  // 100000 * 14 % + 50000 * 8 % = 18000.
  for (const char* reported : {"18003", "18003.01"}) {
    SCOPED_TRACE(reported);
    Rsv2010Report report = Full();
    XmlTree t = report.Build();
    Set3(t, report, "341", 3, reported);
    Check(report, t);
    const auto f = At("РСВР2", 341, 3);
    // A deviation of exactly 3 roubles from 18000 passes, and one kopeck more is filed.
    ASSERT_EQ(f.size(), std::string(reported) == "18003" ? 0u : 1u);
    if (f.empty()) continue;
    EXPECT_EQ(f[0].caption, "30");
    EXPECT_EQ(f[0].text,
              "Неправильный расчет по тарифу: Стр. 341 гр.3= (стр.320гр.3)*тариф для лиц 1966г.р и старше+(стр.321гр.3)*"
              "тариф для лиц 1967г.р и моложе)(значение округляем), текущее значение: 18003,01, ожидаемое значение 18000");
  }
}

TEST_F(Rsv2010Sections, MonthRulesOfSection3) {
  Rsv2010Report report = Full();
  XmlTree t = report.Build();
  // Month 1 is the contribution up to its end less the contribution before the quarter: 80000 * 14
  // % + 40000 * 8 % = 14400, less 70000 * 14 % + 35000 * 8 % = 12600, gives 1800.
  Set3(t, report, "341", 4, "1");
  Set3(t, report, "394", 6, "2");  // 2010 ЕНВД rates of the medical funds are 0
  Check(report, t);
  // The text is compared whole. Column 4 has no earlier months to subtract, which leaves two
  // spaces before the closing words, where column 6 names columns 4 and 5.
  EXPECT_EQ(Texts("РСВР2", 341, 4),
            std::vector<std::string>{
                "Неправильный расчет по тарифу: Стр. 341 гр.4= ((стр.320гр.3 -Стр 320 гр.5-Стр 320 гр.6)*тариф для лиц "
                "1966г.р и старше +(стр.321гр.3 -Стр 321 гр.5-Стр 321 гр.6)*тариф для лиц 1967г.р и моложе) – "
                "((стр.320гр.3 - стр.320гр.4 - стр.320гр.5 - стр.320гр.6)*тариф для лиц 1966г.р и старше + (стр.321гр.3 "
                "- стр.321гр.4 - стр.321гр.5 - стр.321гр.6)*тариф для лиц 1967г.р и моложе)(значение округляем)  "
                "Полученный результат округляем, текущее значение: 1, ожидаемое значение 1800"});
  EXPECT_EQ(Texts("РСВР2", 394, 6),
            std::vector<std::string>{
                "Неправильный расчет по тарифу: Стр. 394 гр.6 = ((стр.380 гр.3 )* тариф) – ((стр.380гр.3 - стр.380гр.4 - "
                "стр.380гр.5 - стр.380гр.6)) * тариф (значение округляем) -Стр 394 гр.4-Стр 394 гр.5 Полученный "
                "результат округляем, текущее значение: 2, ожидаемое значение 0"});
}

TEST_F(Rsv2010Sections, HalvesOfTheMonthRulesOfSection3) {
  // Month 2 of line 341 comes to 16200 - 12600 = 3600 less the first month; line 343 of 2010 has
  // no rate, so its second month is minus the first.
  struct Case {
    const char* first341;
    const char* first343;
    const char* expected341;
    const char* expected343;
  };
  const Case cases[] = {{"3602.5", "2.5", "-3", "-2"}, {"3597.5", "-2.5", "3", "3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first341);
    Rsv2010Report report = Full();
    XmlTree t = report.Build();
    Set3(t, report, "341", 4, c.first341);
    Set3(t, report, "343", 4, c.first343);
    // 10 is far from each expected value, so a finding is sure to be filed and its text shows how
    // the expected value was rounded.
    Set3(t, report, "341", 5, "10");
    Set3(t, report, "343", 5, "10");
    Check(report, t);
    for (const auto& [line, expected] : {std::pair{341, c.expected341}, std::pair{343, c.expected343}}) {
      const auto f = Texts("РСВР2", line, 5);
      ASSERT_EQ(f.size(), 1u) << line;
      EXPECT_NE(f[0].find(std::string(", ожидаемое значение ") + expected), std::string::npos) << f[0];
    }
  }
}

TEST_F(Rsv2010Sections, EnvdTablesAfter2010UnderEitherRoot) {
  const std::string e1 =
      "Разделы \"РасчетПоВыплатамРаботникамЕНВД\" и \"НачисленоСтраховыхВзносовВпользуРаботниковЕНВД\" должны "
      "отсутствовать в отчетном периоде позже 2010 г.";
  for (bool shortRoot : {false, true}) {
    SCOPED_TRACE(shortRoot ? "short" : "full");
    Rsv2010Report report = Full(2011, shortRoot);
    // Gives the report its ЕНВД tables, which are what the 2011 rule objects to.
    report.envd = Bases2010{};
    XmlTree t = report.Build();
    Set3(t, report, "350", 4, "1");       // an identity that is not checked
    Set3(t, report, "391", 4, "7");       // a month rule that is not checked
    Set3(t, report, "360", 3, "-1");      // still read
    Set3(t, report, "393", 6, "100000");  // still checked against column 3
    Set3(t, report, "394", 6, "100000");  // line 394 is not
    Check(report, t);
    const auto e = At("РСВР3", 0, 0);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].text, e1);
    EXPECT_EQ(e[0].level, "10");
    EXPECT_EQ(e[0].caption, "");
    EXPECT_TRUE(At("РСВР3", 350, 4).empty());
    EXPECT_TRUE(At("РСВР2", 391, 4).empty());
    EXPECT_FALSE(At("РСВР1", 360, 3).empty());
    EXPECT_EQ(Texts("РСВР3", 393, 3),
              std::vector<std::string>{"Сумма граф 4, 5, 6 в строке 393 не должна превышать показателя в графе 3 данной строки"});
    EXPECT_TRUE(At("РСВР3", 394, 3).empty());
    EXPECT_EQ(At("РСВР1", 394, 3).size(), 1u);
    // Counts the whole group, so no rate or month rule has filed anything on another line either.
    EXPECT_EQ(Count("РСВР2"), 0);
  }
  // In 2010 the same figures are checked.
  Rsv2010Report report = Full(2010);
  XmlTree t = report.Build();
  Set3(t, report, "350", 4, "1");
  Check(report, t);
  EXPECT_TRUE(At("РСВР3", 0, 0).empty());
  // The same figure that passed unchecked in 2011 now breaks its identity.
  EXPECT_EQ(At("РСВР3", 350, 4).size(), 1u);
}

TEST_F(Rsv2010Sections, MonthsAboveThePeriodOfSection3) {
  Rsv2010Report report = Full();
  XmlTree t = report.Build();
  Set3(t, report, "310", 3, "100");
  // 3 * 33.3335 = 100.0005, which is 0.0005 above column 3. The rule of section 3 files that,
  // while the row reader lets it pass.
  for (int c = 4; c <= 6; ++c) Set3(t, report, "310", c, "33.3335");
  Check(report, t);
  EXPECT_EQ(Texts("РСВР3", 310, 3).back(),
            "Сумма граф 4, 5, 6 в строке 310 не должна превышать показателя в графе 3 данной строки");
  EXPECT_TRUE(At("РСВР1", 310, 3).empty());  // within the reader's tolerance
}

}  // namespace
}  // namespace rovlak::calc::rsv2010
