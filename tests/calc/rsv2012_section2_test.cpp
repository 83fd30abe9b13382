// The rules of section 2 of the 2012-2013 calculations: the tariff code's section-3 subsection,
// the column rules of a subsection, the rate arithmetic and subsections 2.2 and 2.3.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/calc/Rsv2012Check.h"

namespace rovlak::calc::rsv2012 {
namespace {

// Starts with a slash because it is appended to report.Root(). Tests put an index such as [2] or a
// child path behind it.
const std::string kSection3 = "/Раздел3РасчетНаПравоПримененияПониженногоТарифа";

// Tests here work in two ways. Some build a whole report, change its tree and hand both to Check.
// Others call Bare, write the lines a rule reads with Set, and call ColumnRules or RateRules on
// *run directly. In both cases the findings come back through Filed2. Fields set by hand, such as
// run->subsectionTariffCode or run->subsectionTolerance, must be set after Bare, because Bare
// performs a check of its own.
class Section2Rules : public Rsv2012Check {
 public:
  // A report of the format with its title only; the test then sets lines by hand and runs rules.
  void Bare(int year) {
    Rsv2012Report report(year);
    // The default subsection would bring its own amounts. Without it a case sets just the lines
    // its rule reads, and the others count as 0.
    report.subsections.clear();
    Check(report, report.Build());
    // Renewed after Check, so that findings of that full check do not mix with those of the rules
    // a test calls next.
    Recreate(ctx->ResultRegistry);
  }
  // The list starts at column 3: {0, 1000} puts 0 in column 3 and 1000 in column 4. Columns beyond
  // the end of the list are left as they were.
  void Set(const std::string& line, std::vector<double> columns) {
    for (std::size_t i = 0; i < columns.size(); ++i)
      ctx->ReportValues->Items(line)->Items(std::to_string(i + 3))->SetAsFloat(columns[i]);
  }
  // Findings of group "РСВР2" whose text begins with `prefix`, as "line:column text".
  std::vector<std::string> Filed2(const std::string& prefix = "") const {
    std::vector<std::string> out;
    // rfind(prefix, 0) can match at position 0 alone, so this is a starts-with test, and the empty
    // default prefix accepts every text of the group. The order of Findings() is kept, which the
    // tests that index the result rely on.
    for (const Filed& f : Findings())
      if (f.group == "РСВР2" && f.text.rfind(prefix, 0) == 0)
        out.push_back(std::to_string(f.line) + ":" + std::to_string(f.column) + " " + f.text);
    return out;
  }
};

// The same wording is expected for 2012 and 2013. The finding belongs to no line, so the cases put
// "0:0 " before it.
const char* const kCode03 = "Если указан код тарифа 03, то должен быть заполнен и раздел 3.1, либо 3.2, либо 3.3";

// Section 3 is stripped from a built report and only the listed subsections are put back, so the
// tariff-code rule sees exactly what the case names. For code 03 one of 3.1, 3.2 and 3.3 is
// enough, while 3.6 does not stand in for the 3.7 that code 12 needs. The two 2012 cases show that
// 3.1 has another element name in that format and that the 2013 name is not accepted there.
TEST_F(Section2Rules, TariffCodeNeedsItsSection3Subsection) {
  struct Case {
    const char* name;
    int year;
    const char* code;
    std::vector<std::string> subsections;  // under the first section-3 element
    std::vector<std::string> found;
  };
  const std::string s33 = "Раздел3_3_ДляОрганизацийУставныйКапиталСостоитИзВкладовОбщОргИнвалидов";
  const Case cases[] = {
      {"03 with only 3.3", 2013, "03", {s33}, {}},
      {"03 without section 3", 2013, "03", {}, {std::string("0:0 ") + kCode03}},
      {"12 with 3.6 but not 3.7", 2013, "12", {"Раздел3_6_ДляОрганизацийПрименяющихУСН"},
       {"0:0 Если указан код тарифа 12, то должен быть заполнен раздел 3.7"}},
      {"06 with 3.4", 2013, "06", {"Раздел3_4_ДляОрганизацийИТ"}, {}},
      {"2012: 03 with its own 3.1", 2012, "03", {"Раздел3_1_СведенияДляПримененияПониженногоТарифа_ФЛ_Инвалиду"}, {}},
      {"2012: 03 with the 2013 name of 3.1", 2012, "03", {"Раздел3_1_СведенияДляПримененияПониженногоТарифа"},
       {std::string("0:0 ") + kCode03}},
  };
  for (const Case& c : cases) {
    Rsv2012Report report(c.year);
    report.subsections[0].code = c.code;
    // One set of rates serves all the codes. Should it not suit a code, the rate findings do not
    // disturb the test, which reads only texts starting with the tariff-code wording.
    report.subsections[0].rates = test::TariffRates{20, 14, 6, 0};
    XmlTree t = report.Build();
    t.Remove(report.Root() + kSection3);  // the builder writes what the code needs
    // Ensure gives the subsection no amounts, so the rule is tested on presence alone. With an
    // empty list nothing is put back and the report has no section 3.
    for (const auto& s : c.subsections) t.Ensure(report.Root() + kSection3 + "/" + s);
    Check(report, t);
    EXPECT_EQ(Filed2("Если указан код тарифа"), c.found) << c.name;
  }
}

TEST_F(Section2Rules, Line334ComesFromTheFirstSection3ElementOnly) {
  for (bool second : {false, true}) {
    Rsv2012Report report(2013);
    report.subsections[0].code = "03";
    XmlTree t = report.Build();
    const std::string s33 = report.Root() + kSection3 + (second ? "[2]" : "[1]") +
                            "/Раздел3_3_ДляОрганизацийУставныйКапиталСостоитИзВкладовОбщОргИнвалидов/ФондОплатыТруда/"
                            "РасчетСумм/СуммаВсегоСначалаРасчетногоПериода";
    // A first element has to exist before the path with [2] can name a second one.
    if (second) t.Ensure(report.Root() + kSection3 + "[1]");
    t.Set(s33, "1000");
    Check(report, t);
    EXPECT_EQ(Value("334", "3"), second ? 0 : 1000);
    EXPECT_TRUE(Filed2("Если указан код тарифа").empty());
  }
}

// The expected tolerances follow 0.005 a person plus 0.001: 100 persons give 0.501 and 200 give
// 1.001. A count of -5 is taken as 0 and leaves 0.001. A count of 1000000000000 is cut to 1000000,
// which gives 5000.001. Codes 01, 52 and 53 together do not count as other tariffs; adding 06 to
// 01 does.
TEST_F(Section2Rules, OtherTariffsAndTheSubsectionTolerance) {
  struct Case {
    std::vector<std::string> codes;
    // Kept as text because it is written into the title's element as it stands, including values
    // that no sensible count would have.
    const char* persons;
    bool other;
    double tolerance;
  };
  const Case cases[] = {
      {{"01", "52", "53"}, "100", false, 0.501},
      {{"01", "06"}, "200", true, 1.001},
      {{"01"}, "-5", false, 0.001},        // a negative count counts none
      {{"01"}, "1000000000000", false, 5000.001},  // and an absurd one no more than a million
  };
  for (const Case& c : cases) {
    Rsv2012Report report(2013);
    report.subsections.clear();
    for (const auto& code : c.codes) report.subsections.push_back(Subsection(code.c_str(), {100, 0, 0, 100}, {}, {1, 1, 1, 1}));
    XmlTree t = report.Build();
    t.Set(report.Root() + "/КоличествоЗЛ", c.persons);
    Check(report, t);
    EXPECT_EQ(ctx->HasOtherTariffs, c.other) << c.persons;
    EXPECT_DOUBLE_EQ(run->subsectionTolerance, c.tolerance) << c.persons;
  }
}

// One rule and one situation. The case is met when the findings that start with prefix equal found
// exactly, in order and wording; an empty found means that the rule must stay quiet.
struct ColumnCase {
  const char* name;
  int year;
  // Receives the fixture, so that a lambda without captures can reach Set, run and doc. It is
  // called after Bare has prepared them.
  std::function<void(Section2Rules&)> setUp;
  // Narrows the comparison to one rule. The sparse lines of a case may break other rules as well,
  // and those findings are left out.
  const char* prefix;  // the rule's text
  std::vector<std::string> found;
};

// ColumnRules is called directly on hand-set lines, so each case can sit just inside or just
// outside a limit. The expected texts print amounts with a decimal comma.
TEST_F(Section2Rules, ColumnRulesOneCaseEach) {
  const ColumnCase cases[] = {
      {"334 within lines 201 to 203 and a rouble", 2013,
       [](Section2Rules& t) {
         // Set by hand because the bare report has no subsection to take a code from. The limit is
         // 201 + 202 + 203 + 1 = 1000 + 0 + 0 + 1, so 1001 is still accepted and 1001.01 in the
         // next case is not.
         t.run->subsectionTariffCode = "03";
         t.Set("201", {1000});
         t.Set("334", {1001});
       },
       "Если код тарифа указан 03", {}},
      {"334 a kopeck beyond", 2013,
       [](Section2Rules& t) {
         t.run->subsectionTariffCode = "03";
         t.Set("201", {1000});
         t.Set("334", {1001.01});
       },
       "Если код тарифа указан 03",
       {"0:0 Если код тарифа указан 03, то значения в строке 334 подраздела 3.3 должно быть не больше суммы показателей "
        "строк 201, 202, 203 (увеличенного на 1 руб) подраздела 2.1 по графе 3"}},
      {"203 rounding to 0 and 271 off by 0.002", 2013,
       [](Section2Rules& t) {
         // 0.4 rounds to 0, which selects the equality 201 + 202 = 271. Here 300 + 200 = 500
         // against 500.002 is filed, while the next case shows that a difference of 0.0005 is not.
         t.Set("203", {0.4});
         t.Set("201", {300});
         t.Set("202", {200});
         t.Set("271", {500.002});
       },
       "Если значение показателя строки 203=0 и не заполнен",
       {"0:0 Если значение показателя строки 203=0 и не заполнен раздел 5, то должно выполняться равенство: стр.201+ "
        "стр.202= стр.271 по графе 3"}},
      {"... and by 0.0005", 2013,
       [](Section2Rules& t) {
         t.Set("203", {0.4});
         t.Set("201", {500});
         t.Set("271", {500.0005});
       },
       "Если значение показателя строки 203", {}},
      {"203 above 0 and 271 within", 2013,
       [](Section2Rules& t) {
         t.Set("203", {100});
         t.Set("201", {500});
         t.Set("271", {600.0005});
       },
       "Если значение показателя строки 203", {}},
      {"203 above 0 and 271 a kopeck above", 2013,
       [](Section2Rules& t) {
         t.Set("203", {100});
         t.Set("201", {500});
         t.Set("271", {600.01});
       },
       "Если значение показателя строки 203",
       {"0:0 Если значение показателя строки 203>0 и не заполнен раздел 5, то  должно выполняться неравенство "
        "стр.201+стр.202+стр.203, больше либо равно значению показателя строки 271 по графе 3"}},
      {"students: 271 below lines 201 and 202", 2013,
       [](Section2Rules& t) {
         t.run->section5Rows = {t.doc->Root()};
         t.Set("201", {500});
         t.Set("271", {400});
       },
       "Если значение показателя строки 203",
       {"0:0 Если значение показателя строки 203=0 и заполнен раздел 5, то должно выполняться равенство: стр "
        "201+стр. 202< стр. 271 по графе 3"}},
      {"students: 271 equal to them", 2013,
       [](Section2Rules& t) {
         t.run->section5Rows = {t.doc->Root()};
         t.Set("201", {500});
         t.Set("271", {500});
       },
       "Если значение показателя строки 203", {}},
      {"students: 203 above 0 and 271 rounding to 0", 2013,
       [](Section2Rules& t) {
         t.run->section5Rows = {t.doc->Root()};
         t.Set("203", {10});
         t.Set("271", {0.4});
       },
       "Если значение показателя строки 203",
       {"0:0 Если значение показателя строки 203>0 и заполнен раздел 5, то значение показателя строки  271 должно "
        "быть больше 0 по графе 3"}},
      {"01: 231 to 233 rounding to 0", 2013,
       [](Section2Rules& t) {
         t.run->subsectionTariffCode = "01";
         t.Set("231", {0.4});
       },
       "Если при указанном коде тарифа", {}},
      {"01: 231 to 233 at 0.6 and 252 at 0.3", 2013,
       [](Section2Rules& t) {
         t.run->subsectionTariffCode = "01";
         t.Set("232", {0.6});
         t.Set("252", {0.3});
       },
       "Если при указанном коде тарифа",
       {"0:0 Если при указанном коде тарифа 01, 52, 53 сумма значений строк 231, 232, 233 больше 0, то и значение в "
        "строке 252 подраздела 2.1 больше 0"}},
      {"240 off by 1.00 within 200 persons", 2013,
       [](Section2Rules& t) {
         t.run->subsectionTolerance = 1.001;
         t.Set("201", {0, 1000});
         t.Set("240", {0, 1001});
       },
       "Значение показателя строки 240", {}},
      {"240 off by 1.01", 2013,
       [](Section2Rules& t) {
         t.run->subsectionTolerance = 1.001;
         t.Set("201", {0, 1000});
         t.Set("240", {0, 1001.01});
       },
       "Значение показателя строки 240",
       {"240:4 Значение показателя строки 240 графы 4 должно быть равно строка 201 плюс строка 203, минус строка 211, "
        "минус строка 213, минус строка 221, минус строка 223, минус строка 231, минус строка 233.(Указано в РСВ "
        ":1001,01, Расчитано: 1000)"}},
      {"241 in 2012", 2012,
       [](Section2Rules& t) {
         t.Set("202", {0, 0, 500});
         t.Set("212", {0, 0, 100});
         t.Set("241", {0, 0, 500});
       },
       "Значение показателя строки 241",
       {"241:5 Значение показателя строки 241 графы 5 должно быть равно: строка 202 минус строка 212, минус строка "
        "222, минус строка 232(Указано в РСВ :500, Расчитано: 400)"}},
      {"275", 2013,
       [](Section2Rules& t) {
         t.Set("271", {0, 0, 0, 100});
         t.Set("275", {0, 0, 0, 90});
       },
       "Значение показателя строки 275",
       {"275:6 Значение показателя строки 275 графы 6 должно быть равно: стр.271-стр.272-стр.273-стр.274 (по "
        "соответствующей графе)(Указано в РСВ :90, Расчитано: 100)"}},
      {"261 at 0 with 231 to 233 at 0.01", 2013,
       [](Section2Rules& t) { t.Set("233", {0.01}); },
       "Если сумма строк 231-233",
       {"261:3 Если сумма строк 231-233 по графе 3 не равна нулю, то и строка 261 3 не должна равняться "
        "нулю(Строка 261=0, Строки 231+232+233=0,01)"}},
      // Sums against zero are exact: amounts that cancel in decimal are zero, not 2,77555756156289E-17.
      {"261 at 0 with 231 to 233 at 0.10, 0.20 and -0.30", 2013,
       [](Section2Rules& t) {
         t.Set("231", {0.10});
         t.Set("232", {0.20});
         t.Set("233", {-0.30});
       },
       "Если сумма строк 231-233", {}},
      {"260 at 0 with accruals", 2013,
       [](Section2Rules& t) { t.Set("251", {0, 0, 5}); },
       "Если сумма строк 250-252",
       {"260:5 Если сумма строк 250-252 по графе 5 не равна нулю, то и строка 260 5 не должна равняться "
        "нулю(Строка 260=0, Строки 250+251+252=5)"}},
      {"260 above the title's count", 2013,
       [](Section2Rules& t) { t.Set("260", {0, 11}); },
       "Стр.260 по графе",
       {"260:4 Стр.260 по графе 4 не может быть больше количества застрахованных лиц, отраженных на титульном листе "}},
      {"2012: 260 at 0 with line 252", 2012,
       [](Section2Rules& t) { t.Set("252", {0, 5}); },
       "Если строка 252",
       {"260:4 Если строка 252 графа 4 не равна нулю, то и строка 260 4 не должна равняться нулю(Строка 260=0, "
        "Строка 252=5)"}},
      {"2012 has no line-271 rules", 2012,
       [](Section2Rules& t) {
         t.Set("201", {500});
         t.Set("271", {400});
       },
       "Если значение показателя строки 203", {}},
  };
  for (const ColumnCase& c : cases) {
    // A fresh run for each case, so that lines, tariff code and section-5 rows set by one case do
    // not reach the next.
    Bare(c.year);
    c.setUp(*this);
    ColumnRules(*run);
    EXPECT_EQ(Filed2(c.prefix), c.found) << c.name;
  }
  // "31SVERKA" is written in both formats, whatever rule 1 finds.
  for (int year : {2013, 2012}) {
    Bare(year);
    run->subsectionTariffCode = "03";
    Set("201", {1000, 1});
    Set("203", {5});
    Set("334", {2000});
    ColumnRules(*run);
    EXPECT_EQ(Value("31SVERKA", "3"), 1005) << year;
    EXPECT_EQ(Value("31SVERKA", "4"), 1) << year;
  }
}

TEST_F(Section2Rules, Line250ByTheCumulativeMethod) {
  const std::string legend =
      ", где т - тариф страховая часть для лиц 1966 года рождения и старше,\tт1- страховая часть для лиц 1967 года "
      "рождения и моложе,т2 - накопительная часть, т3 - применяемый свыше установленного предела величины базы";
  // Column 3: 100000 at 22 % and 50000 at 16 %: 30000; a half rouble passes 100 persons only.
  for (double tolerance : {0.501, 0.001}) {
    Bare(2013);
    run->subsectionTariffCode = "01";
    run->subsectionTolerance = tolerance;
    Set("240", {100000});
    Set("241", {50000});
    Set("250", {30000.5});
    RateRules(*run);
    const auto found = Filed2("Стр.250");
    if (tolerance > 0.5) {
      EXPECT_TRUE(found.empty());
    } else {
      ASSERT_EQ(found.size(), 1u);
      EXPECT_EQ(found[0], "250:3 Стр.250гр.3 должна быть равна стр.240гр.3*т + стр.241гр.3*т1 (Указано в РСВ :30000,5, "
                          "Расчитано: 30000)" + legend);
    }
  }
  // The month chain: 300 / 100 / 100 / 100 gives 22 a month; a month reported low moves the next.
  Bare(2013);
  run->subsectionTariffCode = "01";
  run->subsectionTolerance = 0.001;
  // Columns 4 to 6 are checked on running totals less what the earlier months state. Column 4
  // gives 22 against 20. Column 5 gives 200 * 0.22 - 20 = 24 against 22. Column 6 gives 300 * 0.22
  // - 20 - 22 = 24 against 22. Column 3 is 300 * 0.22 = 66 as stated, so three findings remain.
  Set("240", {300, 100, 100, 100});
  Set("250", {66, 20, 22, 22});
  RateRules(*run);
  const auto found = Filed2("Стр.250");
  // Stops the test on a wrong count, because the lines below index the vector.
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].substr(0, 6), "250:4 ");
  EXPECT_NE(found[0].find("Указано в РСВ :20, Расчитано: 22)"), std::string::npos);
  EXPECT_NE(found[1].find("Указано в РСВ :22, Расчитано: 24)"), std::string::npos);
  EXPECT_EQ(found[2].substr(0, 6), "250:6 ");
  EXPECT_NE(found[2].find("Указано в РСВ :22, Расчитано: 24)"), std::string::npos);
}

// RateRules runs on hand-set lines, and just the line and column of each finding are compared; the
// wording is looked at in the second half of the test.
TEST_F(Section2Rules, Lines251252And276) {
  struct Case {
    const char* name;
    const char* code;
    const char* year;
    std::function<void(Section2Rules&)> setUp;
    std::vector<std::string> found;  // line:column of the rate findings
  };
  const Case cases[] = {
      {"251 off by the tolerance", "01", "2013", [](Section2Rules& t) {
         // The rate is 6 %, so 1000 gives 60. Stated as 60.001 it is off by exactly the tolerance
         // of 0.001 and passes; 60.00101 in the next case is filed.
         t.Set("241", {1000});
         t.Set("251", {60.001});
       }, {}},
      {"251 a hundred-thousandth beyond", "01", "2013", [](Section2Rules& t) {
         t.Set("241", {1000});
         t.Set("251", {60.00101});
       }, {"251:3"}},
      {"no rate above the maximum base: 0, 0, -A4, -(A4 + A5)", "14", "2013", [](Section2Rules& t) {
         t.Set("231", {1000, 100, 100, 100});
         t.Set("252", {0, 5, -5, 0});
       }, {"252:4"}},
      {"a year the table lacks", "01", "2099", [](Section2Rules& t) {
         t.Set("275", {1000});
         t.Set("276", {0.002});
       }, {"276:3"}},
  };
  for (const Case& c : cases) {
    Bare(2013);
    run->subsectionTariffCode = c.code;
    run->subsectionTolerance = 0.001;
    // Replaces the year after Bare has built a 2013 report, so RateRules can be asked for a year
    // without any report of that year.
    run->calc.YearText = c.year;
    c.setUp(*this);
    RateRules(*run);
    std::vector<std::string> found;
    for (const auto& f : Filed2("Стр.2"))
      if (f.rfind("250", 0) != 0) found.push_back(f.substr(0, 5));
    EXPECT_EQ(found, c.found) << c.name;
  }
  // The medical line carries no legend; the funded line's column 5 legend has its own blank.
  Bare(2013);
  run->subsectionTariffCode = "01";
  Set("241", {0, 0, 0});
  Set("251", {0, 0, 1});
  Set("276", {0, 0, 1});
  RateRules(*run);
  const auto found = Filed2("Стр.2");  // columns 5 and 6 of each line
  ASSERT_EQ(found.size(), 4u);
  EXPECT_NE(found[0].find("т2 -  стр.251гр.4 (Указано в РСВ :1, Расчитано: 0),"), std::string::npos);
  EXPECT_NE(found[0].find("\tт1 - страховая"), std::string::npos);
  const std::string end = "(Указано в РСВ :1, Расчитано: 0)";
  // Compares the end of the text, which proves that nothing follows the stated and computed
  // amounts.
  EXPECT_EQ(found[2].substr(found[2].size() - end.size()), end);
}

TEST_F(Section2Rules, TwoSubsectionsEachAtItsOwnRates) {
  Rsv2012Report report(2013);
  report.subsections = {Subsection("01", {1000, 0, 0, 1000}, {}, {1, 1, 1, 1}),
                        Subsection("06", {1000, 0, 0, 1000}, {}, {1, 1, 1, 1})};
  XmlTree t = report.Build();
  // The second subsection accrues at the first one's rate.
  t.Set(report.Row(1, "250") + "/" + Rsv2012Report::SumColumn(3), "220");
  Check(report, t);
  // The whole list is compared, so the first subsection and the month columns of the second must
  // file nothing.
  EXPECT_EQ(Filed2("Стр.2"), (std::vector<std::string>{
                                 "250:3 Стр.250гр.3 должна быть равна стр.240гр.3*т + стр.241гр.3*т1 (Указано в РСВ "
                                 ":220, Расчитано: 80), где т - тариф страховая часть для лиц 1966 года рождения и "
                                 "старше,\tт1- страховая часть для лиц 1967 года рождения и моложе,т2 - накопительная "
                                 "часть, т3 - применяемый свыше установленного предела величины базы"}));
}

// Each case prepares the report before Build and may then change the tree. Headcounts are rounded
// with halves going to the even number, so 0.5 persons count as none and 0.6 as one.
TEST_F(Section2Rules, Subsections22And23) {
  struct Case {
    const char* name;
    std::function<void(Rsv2012Report&)> report;
    std::function<void(const Rsv2012Report&, XmlTree&)> change;
    std::vector<std::string> found;  // line:column and the start of the text
  };
  const auto at = [](const Rsv2012Report& r, int part, const char* row, int c) {
    return r.AdditionalTariff(part) + "/" + row + "/" + (std::string(row).rfind("Количество", 0) == 0
                                                             ? Rsv2012Report::HeadcountColumn(c)
                                                             : Rsv2012Report::SumColumn(c));
  };
  const char* accrued = "НачисленоПоДопТарифу/РасчетСумм";
  const char* persons = "КоличествоФЛПоКоторымСВначисленыПоДопТарифу";
  const auto both = [](Rsv2012Report& r) {
    r.tariff22.emplace();
    r.tariff23.emplace();
  };
  const Case cases[] = {
      {"clean", both, [](const Rsv2012Report&, XmlTree&) {}, {}},
      {"10 persons accept 0.05", both,
       [&](const Rsv2012Report& r, XmlTree& t) {
         // Ten persons allow 10 * 0.005 = 0.05 roubles, so 3600.05 passes against 3600 and 3600.06
         // in the next case does not.
         t.Set(at(r, 1, persons, 3), "10");
         t.Set(at(r, 1, accrued, 3), "3600.05");
       }, {}},
      {"10 persons refuse 0.06", both,
       [&](const Rsv2012Report& r, XmlTree& t) {
         t.Set(at(r, 1, persons, 3), "10");
         t.Set(at(r, 1, accrued, 3), "3600.06");
       }, {"284:3 Стр.284гр.3= стр.283гр.3*тариф  (Указано в РСВ :3600,06, Расчитано: 3600)"}},
      {"persons 0.4 round to none", both, [&](const Rsv2012Report& r, XmlTree& t) { t.Set(at(r, 2, persons, 4), "0.4"); },
       {"295:4 Стр.295 графа 4 должна иметь ненулевое значение при ненулевом значении стр.294 (по соответствующей графе)"}},
      {"persons 0.5 round to none", both, [&](const Rsv2012Report& r, XmlTree& t) { t.Set(at(r, 2, persons, 4), "0.5"); },
       {"295:4 Стр.295 графа 4"}},
      {"persons 0.6 round to one", both, [&](const Rsv2012Report& r, XmlTree& t) { t.Set(at(r, 2, persons, 4), "0.6"); },
       {}},
      {"base identity without subsection 2.1", [](Rsv2012Report& r) {
         r.subsections.clear();
         r.tariff22.emplace();
         r.tariff22->base = {0, 0, 0, 0};
       },
       [&](const Rsv2012Report& r, XmlTree& t) { t.Set(at(r, 1, "БазаДляНачисленияСтраховыхВзносовПоДопТарифу/РасчетСумм", 5), "0.0001"); },
       {"283:5 Значение показателя строки 283 графы 5 должно быть равно: стр.280-стр.281-стр.282 (по соответствующей "
        "графе)(Указано в РСВ :0,0001, Расчитано: 0)"}},
      {"both base rules without subsection 2.1", [](Rsv2012Report& r) {
         r.subsections.clear();
         r.tariff22.emplace();
         r.tariff22->base = {1, 0, 0, 0};
       },
       [](const Rsv2012Report&, XmlTree&) {},
       {"283:3 Сумма значений гр3. стр. 283 и гр.3 стр 293 должна быть меньше или равна сумме значенийгр3. стр. 240 и "
        "гр.3 стр 241. (гр3. стр. 283+гр.3 стр 293:1, гр3. стр. 240 + гр.3 стр 241: 0)",
        "283:3 Сумма значений гр3. стр. 283 и гр.3 стр 293 должна быть меньше или равна сумме значенийгр3. стр. 240 + "
        "гр.3 стр 241 + гр.3 стр 231 + гр.3 стр 232 + гр.3 стр 233 (гр3. стр. 283+гр.3 стр 293:1, гр3. стр. 240 + "
        "гр.3 стр 241 + гр.3 стр 231 + гр.3 стр 232 + гр.3 стр 233: 0)"}},
      {"bases equal to the 2.1 bases and a half", [](Rsv2012Report& r) {
         r.subsections = {Subsection("01", {100, 0, 0, 100}, {200, 0, 0, 200}, {1, 1, 1, 1})};
         r.tariff22.emplace();
         // The limit is 100 + 200 = 300 plus half a rouble, so 300.5 is the largest base accepted.
         r.tariff22->base = {300.5, 0, 0, 300.5};
       },
       [](const Rsv2012Report&, XmlTree&) {}, {}},
      // 300.30 and a half in figures binary puts over it.
      {"bases of kopecks equal to the 2.1 bases and a half", [](Rsv2012Report& r) {
         r.subsections = {Subsection("01", {100.10, 0, 0, 100.10}, {200.20, 0, 0, 200.20}, {1, 1, 1, 1})};
         r.tariff22.emplace();
         r.tariff22->base = {300.80, 0, 0, 300.80};
       },
       [](const Rsv2012Report&, XmlTree&) {}, {}},
      {"a kopeck beyond", [](Rsv2012Report& r) {
         r.subsections = {Subsection("01", {100.10, 0, 0, 100.10}, {200.20, 0, 0, 200.20}, {1, 1, 1, 1})};
         r.tariff22.emplace();
         r.tariff22->base = {300.81, 0, 0, 300.81};
       },
       [](const Rsv2012Report&, XmlTree&) {},
       {"283:3 Сумма значений гр3. стр. 283 и гр.3 стр 293 должна быть меньше или равна сумме значенийгр3. стр. 240 + "
        "гр.3 стр 241 + гр.3 стр 231 + гр.3 стр 232 + гр.3 стр 233 (гр3. стр. 283+гр.3 стр 293:300,81, гр3. стр. 240 + "
        "гр.3 стр 241 + гр.3 стр 231 + гр.3 стр 232 + гр.3 стр 233: 300,3)"}},
      {"codes 01 and 07 together run no base rule", [](Rsv2012Report& r) {
         r.subsections = {Subsection("01", {100, 0, 0, 100}, {}, {1, 1, 1, 1}),
                          Subsection("07", {100, 0, 0, 100}, {}, {1, 1, 1, 1})};
         r.subsections[1].rates = test::TariffRates{20, 14, 6, 0};
         r.tariff22.emplace();
       },
       [](const Rsv2012Report&, XmlTree&) {}, {}},
  };
  for (const Case& c : cases) {
    Rsv2012Report report(2013);
    c.report(report);
    XmlTree t = report.Build();
    c.change(report, t);
    Check(report, t);
    std::vector<std::string> found;
    for (const auto& f : Filed2()) {
      if (f.rfind("28", 0) != 0 && f.rfind("29", 0) != 0) continue;
      bool expected = false;
      for (const auto& e : c.found) expected |= f.rfind(e, 0) == 0;
      // A finding that starts like an expected one becomes "ok", any other keeps its full text so
      // that a failure shows it. The comparison below then also checks the number of findings.
      found.push_back(expected ? f.substr(0, 0) + "ok" : f);
    }
    EXPECT_EQ(found, std::vector<std::string>(c.found.size(), "ok")) << c.name;
  }
}

TEST_F(Section2Rules, TolerancesOfAbsurdCounts) {
  // A negative count files its own rules only; the identities and rates keep their kopeck.
  Rsv2012Report report(2013);
  report.tariff22.emplace();
  XmlTree t = report.Build();
  t.Set(report.Root() + "/КоличествоЗЛ", "-5");
  Check(report, t);
  EXPECT_EQ(Filed2("Стр.260 по графе").size(), 4u);
  EXPECT_EQ(Filed2().size(), 4u);
  // An absurd count bounds the tolerance at a million persons: 10 000 roubles off still file.
  t = report.Build();
  t.Set(report.Root() + "/КоличествоЗЛ", "1000000000000");
  t.Set(report.Row(0, "250") + "/" + Rsv2012Report::SumColumn(3), "142000");
  Check(report, t);
  EXPECT_EQ(Filed2("Стр.250гр.3").size(), 1u);
  // A negative headcount of line 285 files its row finding and leaves line 284 exact.
  t = report.Build();
  t.Set(report.AdditionalTariff(1) + "/КоличествоФЛПоКоторымСВначисленыПоДопТарифу/КоличествоЗЛ_Всего", "-10");
  Check(report, t);
  EXPECT_TRUE(Filed2("Стр.284").empty());
}

}  // namespace
}  // namespace rovlak::calc::rsv2012
