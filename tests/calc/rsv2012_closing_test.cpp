// The closing blocks of the 2012-2013 calculations: section 4 totals, section 5 students and
// section 1 against sections 2 and 4 and against itself.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/calc/Rsv2012Check.h"

namespace rovlak::calc::rsv2012 {
namespace {

// Section 4 below the report root; "[2]" appended to it selects a second section 4.
const std::string kS4 = "/Раздел4СуммыДоначисленныхСтраховыхВзносов";

// The rules are reached in two ways. A test can edit the XML tree and run the whole Check, or call
// Bare, fill the computed values with Set and run Section1Checks alone. Either way Of turns the
// findings into plain strings to compare.
class ClosingRules : public Rsv2012Check {
 public:
  // "line:column caption|text" of one group, optionally only the texts that begin with `prefix`.
  std::vector<std::string> Of(const char* group, const std::string& prefix = "") const {
    // rfind with position 0 can match only at the very start, so this is a "begins with" test, and
    // the empty prefix lets every text of the group through.
    std::vector<std::string> out;
    // The order of the findings is kept and the tests compare whole vectors, so an expected list
    // also fixes the order in which the rules report.
    for (const Filed& f : Findings())
      if (f.group == group && f.text.rfind(prefix, 0) == 0)
        out.push_back(std::to_string(f.line) + ":" + std::to_string(f.column) + " " + f.caption + "|" + f.text);
    return out;
  }
  // A report of the format with its title only; the lines are set by hand.
  void Bare(int year) {
    Rsv2012Report report(year);
    report.subsections.clear();
    // Check also leaves `ctx` and `run` behind, which the tests go on to use.
    Check(report, report.Build());
    // Drops what the title-only report itself produced, so that Of later shows just the findings
    // of the rules called by hand.
    Recreate(ctx->ResultRegistry);
  }
  // Writes past the XML straight into the computed values. The line is any key of that table, so a
  // section 4 total ("р4итог") is set the same way as a line of section 1.
  void Set(const std::string& line, const std::string& column, double v) {
    ctx->ReportValues->Items(line)->Items(column)->SetAsFloat(v);
  }
};

std::string Total4(int column, const std::string& expected, const std::string& current) {
  const std::string c = std::to_string(column);
  return "0:" + c + " ОШИБКА 30|Значение строки \"Итого доначисленно\" раздела 4, графы " + c +
         " должно быть равно сумме графы " + c + " по всем строкам данной таблицы, ожидаемое значение: " + expected +
         ", текущее значение: " + current;
}

// Each case starts from a newly built 2013 report and compares the complete list of group РСВР4,
// so an extra finding fails it just as a missing one does.
TEST_F(ClosingRules, Section4Totals) {
  struct Case {
    const char* name;
    std::function<void(const Rsv2012Report&, XmlTree&)> change;
    std::vector<std::string> found;
  };
  // `n` is an XPath position and counts from 1.
  const auto row = [](const Rsv2012Report& r, int n, const char* element) {
    return r.Root() + kS4 + "/СуммаДоначисленныхВзносовЗаПериод[" + std::to_string(n) +
           "]/СуммаДоначисленныхСтраховыхВзносов/" + element;
  };
  const Case cases[] = {
      {"clean", [](const Rsv2012Report&, XmlTree&) {}, {}},
      {"no period rows", [&](const Rsv2012Report& r, XmlTree& t) {
         // The second row goes first: with row 1 removed, row 2 would become [1] and the path with
         // [2] would find nothing.
         t.Remove(r.Root() + kS4 + "/СуммаДоначисленныхВзносовЗаПериод[2]");
         t.Remove(r.Root() + kS4 + "/СуммаДоначисленныхВзносовЗаПериод[1]");
       },
       {Total4(5, "", "1500"), Total4(6, "", "100"), Total4(7, "", "450"), Total4(10, "", "300")}},
      {"no total row", [&](const Rsv2012Report& r, XmlTree& t) { t.Remove(r.Root() + kS4 + "/ИтогоДоначислено"); },
       {Total4(5, "1500", ""), Total4(6, "100", ""), Total4(7, "450", ""), Total4(10, "300", "")}},
      {"rows of 100.004 and 200.004 against 300.01", [&](const Rsv2012Report& r, XmlTree& t) {
         // 100.004 + 200.004 = 300.008, which is 0.002 away from the 300.01 set below. Rounded to
         // kopecks the two would agree, so the finding shows that the sum is compared unrounded.
         t.Set(row(r, 1, "ОПСстраховаяЧастьПоДопТар1"), "100.004");
         t.Set(row(r, 2, "ОПСстраховаяЧастьПоДопТар1"), "200.004");
         t.Set(r.Root() + kS4 + "/ИтогоДоначислено/ОПСстраховаяЧастьПоДопТар1", "300.01");
       },
       {Total4(8, "300,008", "300,01")}},
      {"... against 300.008", [&](const Rsv2012Report& r, XmlTree& t) {
         // The same rows with their unrounded sum as the total: nothing is reported, although
         // binary holds none of the three amounts exactly.
         t.Set(row(r, 1, "ОПСстраховаяЧастьПоДопТар1"), "100.004");
         t.Set(row(r, 2, "ОПСстраховаяЧастьПоДопТар1"), "200.004");
         t.Set(r.Root() + kS4 + "/ИтогоДоначислено/ОПСстраховаяЧастьПоДопТар1", "300.008");
       },
       {}},
      {"a second section 4: the first one's own subtotal and the grand total after it stand", [&](const Rsv2012Report& r, XmlTree& t) {
         // The sum runs on across sections: the first section's total of 300 and the 5 of this row
         // make the 305 set below. Restarting the sum for each section would report 305 against 5.
         t.Set(r.Root() + kS4 + "[2]/СуммаДоначисленныхВзносовЗаПериод/СуммаДоначисленныхСтраховыхВзносов/"
                                "СтраховыеВзносыОМС",
               "5");
         t.Set(r.Root() + kS4 + "[2]/ИтогоДоначислено/СтраховыеВзносыОМС", "305");
       },
       {}},
  };
  for (const Case& c : cases) {
    Rsv2012Report report(2013);
    report.section4 = true;
    XmlTree t = report.Build();
    c.change(report, t);
    Check(report, t);
    EXPECT_EQ(Of("РСВР4"), c.found) << c.name;
  }
  // Without section 4 nothing is written; the 2012 total row has its own columns and no check.
  Rsv2012Report plain(2013);
  Check(plain, plain.Build());
  EXPECT_FALSE(ctx->ReportValues->Lookup("р4итог"));
  EXPECT_FALSE(ctx->ReportValues->Lookup("р4sum"));
  Rsv2012Report twelve(2012);
  twelve.section4 = true;
  XmlTree t = twelve.Build();
  // In 2012 this element is column 5 of the total row. It is stored as 999, but no sum "р4sum" is
  // kept to compare it with.
  t.Set(twelve.Root() + kS4 + "/ИтогоДоначислено/ОПСнакопительнаяЧасть", "999");
  Check(twelve, t);
  EXPECT_TRUE(Of("РСВР4").empty());
  EXPECT_EQ(Value("р4итог", "5"), 999);
  EXPECT_FALSE(ctx->ReportValues->Lookup("р4sum"));
}

TEST_F(ClosingRules, Section5Students) {
  Rsv2012Report report(2013);
  report.students = 3;
  XmlTree t = report.Build();
  // The third student gets a negative amount, while the total row keeps its figure for three
  // students, the 9000 read below.
  t.Set(report.Root() + "/Раздел5СведенияОВыплатахВпользуОбучающихся/СведенияОбОбучающемся[3]/"
                        "СуммыВыплатИвознаграждений/СуммаПоследние2месяц",
        "-1");
  Check(report, t);
  std::vector<Filed> section5;
  // The default report may bring other findings; the ones about section 5 name a line that starts
  // with "Р5".
  for (const Filed& f : Findings())
    if (f.text.find("Р5") != std::string::npos) section5.push_back(f);
  ASSERT_EQ(section5.size(), 1u);
  // Student lines are keyed from zero, so the third student is Р52, while the heading checked
  // below counts from one and says 3.
  EXPECT_EQ(section5[0].line, 0);
  EXPECT_EQ(section5[0].column, 5);
  EXPECT_EQ(section5[0].text, "Значение строки Р52 графы 5 не должно быть меньше нуля");
  EXPECT_EQ(ctx->ResultRegistry->Items("РСВР1")->Items(1)->Items("ZAGOLOVOK")->AsString(), "Ошибка Раздел 5, №п/п: 3");
  EXPECT_EQ(Value("Р5ИТОГ", "3"), 9000);
  // Without students only the total row is read; without the total row the students still are.
  report.students = 0;
  t = report.Build();
  // Build writes no section 5 without students, so this Set creates the section with nothing but
  // its total row.
  t.Set(report.Root() + "/Раздел5СведенияОВыплатахВпользуОбучающихся/ИтогоВыплат/СуммаВсегоСначалаРасчетногоПериода", "1");
  Check(report, t);
  EXPECT_EQ(Value("Р5ИТОГ", "3"), 1);
  EXPECT_FALSE(ctx->ReportValues->Lookup("Р50"));
  report.students = 2;
  t = report.Build();
  // Now the opposite: students without a total row. The second student must still be reported,
  // under the zero-based key Р51.
  t.Remove(report.Root() + "/Раздел5СведенияОВыплатахВпользуОбучающихся/ИтогоВыплат");
  t.Set(report.Root() + "/Раздел5СведенияОВыплатахВпользуОбучающихся/СведенияОбОбучающемся[2]/"
                        "СуммыВыплатИвознаграждений/СуммаПоследние2месяц",
        "-1");
  Check(report, t);
  std::vector<std::string> texts;
  for (const Filed& f : Findings())
    if (f.text.find("Р5") != std::string::npos) texts.push_back(f.text);
  EXPECT_EQ(texts, std::vector<std::string>{"Значение строки Р51 графы 5 не должно быть меньше нуля"});
  Check(report, report.Build());
  // The report with students was checked just before on purpose: a "Р5ИТОГ" carried over from it
  // into the next Check would be caught here.
  report.students = 0;
  Check(report, report.Build());
  EXPECT_FALSE(ctx->ReportValues->Lookup("Р5ИТОГ"));
}

// Ends where the two amounts begin; the test appends the reported and the calculated one.
const std::string kOpening3 =
    "Значение показателя по графе 3 строки 110 должно быть равно сумме строк 250 и 252 графы 3 Раздела 2 по всем "
    "кодам тарифов(Указано в РСВ :";

TEST_F(ClosingRules, Section1AgainstSection2) {
  // Year and line 100 of the additional tariffs (2013).
  struct Year {
    // Text, because the rule looks at the year as written: " 2013" with a leading space does not
    // switch it on, just as "2014" does not.
    const char* year;
    double column5, column6;
    std::vector<std::string> found;
  };
  // Only amounts above zero are reported: 0.01 and 3 are, -1 is not.
  const Year years[] = {
      {"2013", 0.01, 0, {"100:5 ОШИБКА 30|Строка 100 графы 5,6 в  Расчете за 2013 год должны быть равны \"0\" "}},
      {"2013", 0, 3, {"100:6 ОШИБКА 30|Строка 100 графы 5,6 в  Расчете за 2013 год должны быть равны \"0\" "}},
      {"2013", -1, 0, {}},
      {"2014", 0.01, 0, {}},
      {" 2013", 0.01, 0, {}},
  };
  for (const Year& y : years) {
    Bare(2013);
    // Replaced after Bare, so that the run keeps its 2013 set-up and nothing but the year's text
    // varies.
    run->calc.YearText = y.year;
    Set("100", "5", y.column5);
    Set("100", "6", y.column6);
    Section1Checks(*run);
    EXPECT_EQ(Of("РСВР1", "Строка 100"), y.found) << y.year;
  }
  // Accruals against the totals of section 2: within a rouble.
  for (double reported : {1001.0, 1001.01}) {
    Bare(2013);
    // Section 2 totals lie one level deeper than Set writes, under "sum" of the line and column.
    // 900 + 100 = 1000, so 1001 is exactly one rouble off and passes, while 1001.01 is reported.
    ctx->ReportValues->Items("250")->Items("3")->Items("sum")->SetAsFloat(900);
    ctx->ReportValues->Items("252")->Items("3")->Items("sum")->SetAsFloat(100);
    Set("110", "3", reported);
    Section1Checks(*run);
    const auto found = Of("РСВР1", "Значение показателя по графе");
    if (reported == 1001.0) {
      EXPECT_TRUE(found.empty());
    } else {
      EXPECT_EQ(found, std::vector<std::string>{"110:3 ОШИБКА 30|" + kOpening3 + "1001,01, Расчитано: 1000)"});
    }
  }
  // 2012: twelve comparisons, column 5 against line 276.
  Bare(2012);
  // No section 2 totals are set, so each 7 meets a calculated 0. The other eight comparisons have
  // zero on both sides, which leaves four findings.
  for (const char* line : {"110", "111", "112", "113"}) Set(line, "5", 7);
  Section1Checks(*run);
  const auto found = Of("РСВР1", "Значение показателя по графе");
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[1], "111:5 ОШИБКА 30|Значение показателя по графе 5 строки 111 должно быть равно сумме строк 276 графы "
                      "4  Раздела 2 по всем кодам тарифов(Указано в РСВ :7, Расчитано: 0)");
}

TEST_F(ClosingRules, Section1IdentitiesAndSection4) {
  struct Case {
    const char* name;
    int year;
    std::function<void(ClosingRules&)> setUp;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"months of line 114 in exact kopecks", 2013, [](ClosingRules& t) {
         // Binary holds none of these amounts exactly, yet their sum has to count as equal to
         // 600.60.
         t.Set("111", "4", 100.10);
         t.Set("112", "4", 200.20);
         t.Set("113", "4", 300.30);
         t.Set("114", "4", 600.60);
       }, {}},
      {"line 114 a kopeck above", 2013, [](ClosingRules& t) {
         t.Set("111", "4", 100.10);
         t.Set("112", "4", 200.20);
         t.Set("113", "4", 300.30);
         // One kopeck is enough here, unlike the comparison with section 2, which allows a rouble.
         t.Set("114", "4", 600.61);
       }, {"114:4 ОШИБКА 30|Значение показателя строки 114 графы 4 должно быть равно сумме 4 графы строк: 111, 112, 113"}},
      {"a negative closing balance that matches", 2013, [](ClosingRules& t) {
         t.Set("130", "3", 100);
         t.Set("100", "3", 100);
         t.Set("140", "3", 300);
         t.Set("150", "3", -200);
       }, {}},
      {"line 120 against the wrong section-4 column", 2013, [](ClosingRules& t) {
         t.Set("120", "4", 50);
         t.Set("100", "4", -50);
         t.Set("р4итог", "5", 50);
       },
       {"120:3 ОШИБКА 30|Значение показателя строки 120 графы 3 должно быть равно значению указанному в строке «Итого "
        "доначислено» графы 5 Раздела 4 ",
        "120:4 ОШИБКА 30|Значение показателя строки 120 графы 4 должно быть равно значению указанному в строке «Итого "
        "доначислено» графы 7 Раздела 4 "}},
      {"line 121 without section 4", 2013, [](ClosingRules& t) { t.Set("121", "3", 10); },
       {"121:3 ОШИБКА 30|Значение показателя строки 121 графы 3 должно быть равно значению указанному в строке «Итого "
        "доначислено» графы 6 Раздела 4 "}},
      {"2012: column 4 of line 120 against total column 5", 2012, [](ClosingRules& t) {
         // The same amounts as in the 2013 case above, but in 2012 total column 5 is the partner
         // of column 4, so 50 meets 50.
         t.Set("120", "4", 50);
         t.Set("100", "4", -50);
         t.Set("р4итог", "5", 50);
       }, {}},
  };
  for (const Case& c : cases) {
    Bare(c.year);
    c.setUp(*this);
    Section1Checks(*run);
    EXPECT_EQ(Of("РСВР1", "Значение показателя строки"), c.found) << c.name;
  }
  // At most 26 findings, column by column: 1 for line 121, then five rules in each of five columns.
  Bare(2013);
  for (const char* c : {"3", "4", "5", "6", "7"}) {
    for (const auto& [line, v] : {std::pair{"114", 1}, {"130", 5}, {"120", 1}, {"144", 1}, {"150", 7}}) Set(line, c, v);
  }
  Set("121", "3", 1);
  Section1Checks(*run);
  const auto found = Of("РСВР1", "Значение показателя строки");
  ASSERT_EQ(found.size(), 26u);
  EXPECT_EQ(found[0].substr(0, 5), "121:3");
  EXPECT_EQ(found[1].substr(0, 5), "114:3");
  EXPECT_EQ(found[3].substr(0, 5), "120:3");
  EXPECT_EQ(found[6].substr(0, 5), "114:4");
  EXPECT_EQ(found[25].substr(0, 5), "150:7");
}

}  // namespace
}  // namespace rovlak::calc::rsv2012
