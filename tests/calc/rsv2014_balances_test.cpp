// The balance checks of the 2014 calculation on stores filled directly: the gate and its blocks in
// their order, list 2.5, subsections 6.4 and 6.7, the temporarily staying foreigners and section 1;
// and what the 2014 profile does differently from the 2015 one on the same stores.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/calc/BalanceTest.h"

namespace rovlak::test {
namespace {

using Texts = std::vector<std::string>;

// Adds to the shared balance fixture a way to open stores under the 2014 profile and a filter on
// the findings. The format argument stays 2014 while the report's year may vary, so a report of
// 2013 or 2015 can be put through the 2014 rules.
class Balance2014 : public BalanceTest {
 protected:
  // The year is passed as text because its spelling is under test too: "02014" must act as 2014.
  // `listed` says whether list 2.5.1 lists a pack, which opens the gate to the cross-checks.
  void Open2014(bool listed, const char* year = "2014") { Open(listed, year, 2014); }
  // The findings of those that begin with `prefix` ("line:column " of the finding).
  Texts At(const std::string& prefix) {
    Texts out;
    for (const std::string& t : Run())
      if (t.starts_with(prefix)) out.push_back(t);
    return out;
  }
};

// Stops just before the figures, so that a test appends the declared and the counted number, as in
// "12, Расчитано по разделам 6: 11)".
const std::string kRule1 =
    "0:5 Значение «итого», указанное в графе 4 раздела 2.5.1 должно быть равно количеству застрахованных лиц, на "
    "которых заполнены разделы 6 (Указано в разделе 2.5.1 :";
const std::string kRule10 =
    "0:0 Элемент «Количество застрахованных лиц» должен быть равен значению «итого» графы 4  подраздела 2.5.1";
const std::string kOpening2014 = "100:3 Значение гр.3 стр. 100 за 2014 год должно быть меньше или равно «0».";
const std::string kPaid144 =
    "144:5 Значение показателя  по графе 5 строки 144 равно  сумме показателей графы 5 строк 141, 142, 143(Указано в "
    "РСВ :1, Расчитано: 0)";

// The cross-checks run when list 2.5.1 lists a pack, whatever its declared total; section 1 always.
TEST_F(Balance2014, TheGateAndTheBlocksOutsideIt) {
  for (bool listed : {false, true}) {
    Open2014(listed);
    // The arguments are the title's number of persons, the total declared in list 2.5.1 and the
    // number counted in sections 6. Here 0 is declared against 3 on both sides, which breaks the
    // first rule and the tenth, and shows that a declared 0 does not close the gate.
    Persons(3, 0, 3);
    for (const char* line : {"100", "130", "150"}) Set(line, "3", 0.01);
    Set("144", "5", 1);
    const Texts expected =
        listed ? Texts{kRule1 + "0, Расчитано по разделам 6: 3)", kRule10, kOpening2014, kPaid144}
               : Texts{kOpening2014, kPaid144};
    EXPECT_EQ(Run(), expected) << listed;
  }
}

// One finding of each block, in the order of the blocks.
TEST_F(Balance2014, BlocksInTheirOrder) {
  // The list has to be open here, since most of the expected places belong to cross-checks behind
  // the gate.
  Open2014(true);
  Persons(3, 2, 3);
  Section6Store totals(ctx);
  // Subsection 6.6 holds 1 while list 2.5.2 is left empty, which gives the finding at 0:4. The two
  // single roubles after it have no counterpart in section 2 and give 400:4 and 223:3.
  totals.Corrections66(3)->SetAsFloat(1);
  totals.Payments("400", 4)->SetAsFloat(1);
  totals.AdditionalTariff("НЕТ", "700", 4)->SetAsFloat(1);
  SetSum("200", "5", 5);
  totals.Payments("402", 4)->SetAsFloat(5);
  Set("100", "4", -1);
  Set("130", "4", -1);
  Set("150", "4", -1);
  Texts places;
  // Cuts each finding at its first space, leaving the "line:column" part.
  for (const std::string& t : Run()) places.push_back(t.substr(0, t.find(' ')));
  // The vectors are compared in order, so moving a block fails the test even when the findings
  // stay the same. The title's count at 0:0 comes after subsections 6.4 and 6.7, although the
  // number at 0:5 opens the list.
  EXPECT_EQ(places, (Texts{"0:5", "0:4", "400:4", "223:3", "0:0", "200:5", "100:4", "140:4"}));
}

TEST_F(Balance2014, List25AgainstThePacksAndSection4) {
  Open2014(true);
  Persons(12, 12, 12);
  EXPECT_EQ(Run(), Texts{});
  // Opening again starts from empty stores; the expectations of each part would not hold with the
  // figures of the part before.
  Open2014(true);
  Persons(12, 12, 11);
  EXPECT_EQ(Run(), Texts{kRule1 + "12, Расчитано по разделам 6: 11)"});

  // The two values stand on either side of half a kopeck from the declared 1000: 0.004 off passes
  // and 0.006 off files.
  for (double s65 : {1000.004, 1000.006}) {
    Open2014(true);
    Persons(1, 1, 1);
    Set("2.5.1", "3", 1000);
    Set("114", "3", 1000);
    Set("111", "3", 1000);
    SetSum("205", "4", 1000);
    Section6Store(ctx).Contributions65()->SetAsFloat(s65);
    const Texts expected =
        s65 < 1000.005 ? Texts{}
                       : Texts{"0:5 Значение «итого», указанное в графе 3 равно сумме значений, указанных  в подразделе "
                               "6.5 с типом сведений «исходная» по всем разделам 6(Указано в разделе 2.5.1 :1000, "
                               "Расчитано по разделам 6.5: 1000,006)"};
    EXPECT_EQ(Run(), expected) << s65;
  }

  // List 2.5.2 in agreement with subsection 6.6 and not with section 4: one warning.
  Open2014(true);
  Persons(1, 1, 1);
  // Column 6 less column 7 of section 4 is 0 - 0 here, against 100 in the list. The finding is
  // placed at 0:5 although its text speaks of column 4, so the place cannot be derived from the
  // text.
  Set("2.5.2", "4", 100);
  Section6Store(ctx).Corrections66(3)->SetAsFloat(100);
  EXPECT_EQ(Run(), Texts{"0:5 Значение «Итого» графы 4 равно разности графы 6 и графы 7 по строке «Итого доначислено» "
                         "раздела 4(Указано в разделе 2.5.2 :100, Расчитано по разделу 4: 0)"});
  const std::vector<Finding> found = Findings(ctx);
  // An assertion that ends the test, since the lines below index the first finding.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].group, "РСВР1");
  EXPECT_EQ(found[0].caption, "20");
  EXPECT_EQ(found[0].level, "20");
}

TEST_F(Balance2014, Subsection64AgainstSection21) {
  // Line 200 of tariff 03 in month 1 against the disabled persons' categories (ООИ and ВЖОИ), within
  // a rouble: 2 048.01 against 2 047.01 is a rouble in decimals, a little more in binary.
  struct Case {
    const char* tariffs;
    // The two payments are summed before the comparison, which is one-sided: 500 against 498.9 is
    // 1.1 short and files, while 500 against 700 passes. Without 03 among the tariffs the same
    // 498.9 raises nothing.
    double line200, disabled, disabledOther;
    const char* shown;  // the figures of the finding's text, when it files
  } const cases[] = {
      {"01,03", 500, 499.5, 0, nullptr},
      {"01,03", 500, 498.9, 0, "500, Расчитано: 498,9"},
      {"01,03", 500, 700, 0, nullptr},
      {"01", 500, 498.9, 0, nullptr},
      {"01,03", 2048.01, 1024.50, 1022.51, nullptr},
      {"01,03", 2048.01, 1024.50, 1022.50, "2048,01, Расчитано: 2047"},
  };
  for (const Case& c : cases) {
    Open2014(true);
    Persons(1, 1, 1);
    Fact("ТАРИФЫ", c.tariffs);
    Set("200_3", "4", c.line200);
    Section6Store(ctx).CategoryPayments("ООИ", "401", 4)->SetAsFloat(c.disabled);
    Section6Store(ctx).CategoryPayments("ВЖОИ", "401", 4)->SetAsFloat(c.disabledOther);
    // The null test must come first: a std::string built from a null pointer is undefined, and the
    // conditional evaluates just the branch it takes.
    const Texts expected =
        c.shown ? Texts{"200:4 сумма строк 401 графы 4 подраздела 6.4 по всем разделам 6 по типу «ИСХОДНАЯ» с  кодом "
                        "категории застрахованного лица ООИ или ВЖОИ или ВПОИ должны быть равны строке 200 графы 4 "
                        "подраздела 2.1 с кодом тарифа 03(Указано в РСВ :" + std::string(c.shown) + ")"}
                : Texts{};
    EXPECT_EQ(Run(), expected) << c.tariffs << " " << c.disabled;
  }
  // Months above the base: row 401 allows 0.0011, row 402 0.001.
  Open2014(true);
  Persons(1, 1, 1);
  // 0.00105 lies between the two allowances: row 401 passes because it is below 0.0011, row 402
  // files because it is above 0.001. Section 2.1 stays empty, so the payment itself is the
  // difference.
  Section6Store(ctx).Payments("401", 7)->SetAsFloat(0.00105);
  Section6Store(ctx).Payments("402", 7)->SetAsFloat(0.00105);
  const Texts found = Run();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].starts_with("402:7 ")) << found[0];
}

TEST_F(Balance2014, Subsection67ByClass) {
  for (double line267 : {10.0, 0.0}) {
    Open2014(true);
    Persons(1, 1, 1);
    Section6Store(ctx).AdditionalTariff("В3.1", "701", 5)->SetAsFloat(10);
    SetSum("267_2", "4", line267);
    const Texts expected =
        line267 > 0 ? Texts{}
                    : Texts{"267:4 По всем разделам 6 значение, указанное в графе 5 строки 701 (711) при наличии кода "
                            "«В3.1» в графе 3  подраздела 6.7, должно быть равно значению, указанному в графе 4 строки "
                            "267 подраздела 2.4 с кодом основания «2» (Указано в РСВ :0, Расчитано: 10)"};
    EXPECT_EQ(Run(), expected) << line267;
  }
}

TEST_F(Balance2014, TemporarilyStayingForeigners) {
  for (double line210 : {700.0, 650.0}) {
    Open2014(true);
    Persons(1, 1, 1);
    Section6Store totals(ctx);
    totals.CategoryPayments("ВПНР", "401", 4)->SetAsFloat(200);
    totals.CategoryPayments("ВПИТ", "401", 4)->SetAsFloat(100);
    totals.Payments("401", 4)->SetAsFloat(1000);
    SetSum("200", "4", 1000);
    SetSum("210", "4", line210);
    const Texts expected =
        line210 == 700 ? Texts{}
                       : Texts{"200:4 При наличии в графе 4 подраздела 6.4 раздела 6 с типом «ИСХОДНАЯ» кодов категории "
                               "застрахованного лица ВПНР, ВПОИ, ВПЕН, ВПИТ, ВПЭД, ВПХО, ВПСИ должно соблюдаться "
                               "соотношение: строка 200 минус строка 210 графы 4 подраздела 2.1 по всем кодам тарифов  "
                               "равно сумма строк по 1 месяцу графы 4 по всем подразделам 6.4 с кодами категории "
                               "застрахованного лица ВПНР, ВПОИ, ВПЕН, ВПИТ, ВПЭД, ВПХО, ВПСИ(Указано в РСВ :350, "
                               "Расчитано: 300)"};
    EXPECT_EQ(Run(), expected) << line210;
    if (line210 == 650) {
      EXPECT_EQ(Findings(ctx).at(0).level, "20");
    }
  }
  // Without such payments a month whose lines 200 and 210 differ gets the rule for it alone.
  Open2014(true);
  Persons(1, 1, 1);
  SetSum("200", "5", 5);
  Section6Store(ctx).Payments("402", 4)->SetAsFloat(5);
  EXPECT_EQ(Run(), Texts{"200:5 В случае если в разделе 6 с типом «ИСХОДНАЯ» отсутствуют коды категории "
                         "застрахованного лица ВПНР, ВПОИ, ВПЕН, ВПИТ, ВПЭД, ВПХО, ВПСИ показатель строки 200 графы 5 "
                         "должен быть равен показателю строки 210 по той же графе(Строка 200 :5, Строка 210: 0)"});
}

// Section 1 by the report's year: each case sets its figures and expects the findings at the place
// it names.
TEST_F(Balance2014, Section1ByYear) {
  struct Case {
    const char* what;
    const char* year;
    std::vector<std::pair<std::pair<const char*, const char*>, double>> values;  // line, column, value
    std::vector<std::pair<std::pair<const char*, const char*>, double>> sums;    // line, column, total
    // A prefix for At. The cases fill just the figures their rule needs, so findings at other
    // lines may appear and are left out of the comparison.
    std::string at;
    Texts texts;
  };
  const std::string k140 = "140:4 Значение стр.140 гр. 4(";
  const Case cases[] = {
      {"an opening balance within 0.0001", "2014", {{{"100", "3"}, 0.00005}}, {}, "100:", {}},
      {"a positive opening balance of 2014", "2014", {{{"100", "3"}, 0.01}}, {}, "100:", {kOpening2014}},
      {"the same in 2015", "2015", {{{"100", "3"}, 0.01}}, {}, "100:", {}},
      {"the year read as a number", "02014", {{{"100", "3"}, 0.01}}, {}, "100:", {kOpening2014}},
      {"a negative insurance part", "2015", {{{"100", "4"}, -1}}, {}, "100:",
       {"100:4 Значение гр.4 стр. 100 не может быть меньше «0»."}},
      {"a negative insurance part of 2013", "2013", {{{"100", "4"}, -1}}, {}, "100:",
       {"100:4 Значение гр.4 стр. 100 не может быть меньше «0».",
        "100:4 Значение гр.4 и гр. 5 стр. 100 за периоды 2010-2013 гг. год должны больше или равно «0»."}},
      {"accruals without an average headcount", "2014", {{{"110", "3"}, 5000}}, {}, "110:3 Если",
       {"110:3 Если значение гр.3 стр.110 больше «0», то среднесписочная численность больше «0»"}},
      {"line 111 within 0.001 of lines 205 and 206", "2014", {{{"111", "3"}, 1000}}, {{{"205", "4"}, 1000.0004}},
       "111:3", {}},
      {"line 111 beyond it", "2014", {{{"111", "3"}, 1000.01}}, {{{"205", "4"}, 1000.0004}}, "111:3",
       {"111:3 Значение показателя по графе 3 строки 111 равно сумме значений строк 205 и 206 графы 4 подразделов 2.1 "
        "расчета по всем кодам тарифов(Указано в РСВ :1000,01, Расчитано: 1000,0004)"}},
      {"medical accruals of 2014 against line 215", "2014", {{{"112", "8"}, 5}}, {{{"214", "5"}, 5}}, "112:8",
       {"112:8 Значение показателя по графе 8 строки 112 равно сумме значений строк 215 графы 5 подраздела 2.1 "
        "расчета по всем кодам тарифов(Указано в РСВ :5, Расчитано: 0)"}},
      {"of 2015 against line 215 named 214", "2015", {{{"112", "8"}, 5}}, {{{"214", "5"}, 5}}, "112:8",
       {"112:8 Значение показателя по графе 8 строки 112 равно сумме значений строк 214 графы 5 подраздела 2.1 "
        "расчета по всем кодам тарифов(Указано в РСВ :5, Расчитано: 0)"}},
      {"three months adding up", "2014",
       {{{"111", "7"}, 100.10}, {{"112", "7"}, 200.20}, {{"113", "7"}, 300.30}, {{"114", "7"}, 600.60}}, {}, "114:",
       {}},
      {"three months not adding up", "2014",
       {{{"111", "7"}, 100.10}, {{"112", "7"}, 200.20}, {{"113", "7"}, 300.30}, {{"114", "7"}, 600.70}}, {}, "114:",
       {"114:7 Значение показателя  по графе 7 строки 114 равно  сумме показателей графы 7 строк 111,112 и 113(Указано "
        "в РСВ :600,7, Расчитано: 600,6)"}},
      {"line 130 of the insurance part without line 110", "2014",
       {{{"100", "4"}, 500}, {{"110", "4"}, 300}, {{"130", "4"}, 500}, {{"150", "4"}, 500}}, {}, "130:", {}},
      {"line 130 of the insurance part with line 110", "2014",
       {{{"100", "4"}, 500}, {{"110", "4"}, 300}, {{"130", "4"}, 800}, {{"150", "4"}, 800}}, {}, "130:",
       {"130:4 Значение показателя  по графе 4 строки 130 равно  сумме показателей графы 4 строк 100, 120(Указано в "
        "РСВ :800, Расчитано: 500)"}},
      {"a negative closing balance", "2014", {{{"130", "3"}, 10}, {{"140", "3"}, 20}, {{"150", "3"}, -10}}, {},
       "150:", {}},
      {"a debt of the insurance part with line 120 of 2014", "2014",
       {{{"120", "4"}, 10}, {{"130", "4"}, 10}, {{"140", "4"}, 15}, {{"150", "4"}, -5}}, {}, "150:4",
       {"150:4 Значение гр.4 строки 150 должно иметь неотрицательное значение, если неотрицательное значение имеет "
        "графа 4 строки 120"}},
      {"of 2015: the rule with the figures alone", "2015",
       {{{"120", "4"}, 10}, {{"130", "4"}, 10}, {{"140", "4"}, 15}, {{"150", "4"}, -5}}, {}, "150:4",
       {"150:4 Значение гр.4 строки 150 (-5) должно иметь неотрицательное значение, если неотрицательное значение "
        "имеет графа 4 строки 120 (10)"}},
      {"payments of 2014 above the opening balance", "2014", {{{"140", "4"}, 1000}, {{"100", "4"}, 900}}, {}, "140:",
       {k140 + "1000)  не должно быть больше значения стр.100 гр.4 (900)"}},
      {"payments of 2015 within the balance payable", "2015",
       {{{"140", "4"}, 1000}, {{"100", "4"}, 900}, {{"120", "4"}, 200}, {{"130", "4"}, 50}}, {}, "140:", {}},
      {"payments of 2015 above it", "2015",
       {{{"140", "4"}, 1050.01}, {{"100", "4"}, 900}, {{"120", "4"}, 200}, {{"130", "4"}, 50}}, {}, "140:",
       {k140 + "1050,01)  не должно быть больше значения определенного по следующей формуле:  стр.100 гр.4+стр.120 "
               "гр.4-стр.130 гр.4 (1050)"}},
      {"line 120 against the rows of section 4", "2014",
       {{{"120", "6"}, 100}, {{"р4sum_1", "13"}, 30}, {{"р4sum", "11"}, 70}, {{"р4итог", "11"}, 5}}, {}, "120:", {}},
  };
  // No pack is listed, so the cross-checks stay shut and section 1 is tested by itself.
  for (const Case& c : cases) {
    Open2014(false, c.year);
    for (const auto& [at, v] : c.values) Set(at.first, at.second, v);
    for (const auto& [at, v] : c.sums) SetSum(at.first, at.second, v);
    EXPECT_EQ(At(c.at), c.texts) << c.what;
  }
  // Their captions and levels.
  Open2014(false, "2014");
  Set("140", "4", 1000);
  Set("110", "3", 5000);
  // Called for its effect: Findings below reads what this run filed.
  Run();
  Texts levels;
  for (const Finding& f : Findings(ctx))
    if (f.line == 140 || (f.line == 110 && f.text.starts_with("Если"))) levels.push_back(f.caption + "/" + f.level);
  EXPECT_EQ(levels, (Texts{"10/10", "20/20"}));
  Open2014(false, "2015");
  Set("140", "4", 1000);
  Run();
  levels.clear();
  for (const Finding& f : Findings(ctx))
    if (f.line == 140) levels.push_back(f.caption + "/" + f.level);
  EXPECT_EQ(levels, Texts{"30/30"});
}

// The two profiles on the same stores differ in these rules alone: the rule on line 114 (2015),
// the medical accruals of column 8 (2015: line 214 from 2015; 2014: line 215 in every year) and
// the payments of line 140 (2015: against line 130; 2014: against line 100, or from 2015 against
// lines 100 + 120 - 130).
TEST_F(Balance2014, TheProfilesDifferInTheirOwnRulesAlone) {
  // Both profiles get their figures from this one place, so a difference in findings can come from
  // the rules alone. It must be called after Open.
  const auto fill = [&] {
    Persons(2, 2, 3);
    Set("114", "3", 100);
    Set("110", "8", 5);
    SetSum("214", "3", 5);
    Set("140", "4", 1000);
    Set("100", "4", 900);
    Set("130", "4", 2000);
    Set("150", "3", 7);
  };
  struct Case {
    const char* year;
    Texts only2014;
  };
  const std::string line114 =
      "114:3 При наличии в разделе 1 в строке 114 графы 3 значения больше «0» и номера корректировки РСВ-1 «000» "
      "наличие ненулевых значений в строке «Итого» графы 4 раздела 2.5.1 обязательно.";
  const auto medical = [](const char* line) {
    return "110:8 Значение показателя по графе 8 строки 110 равно сумме значений строк " + std::string(line) +
           " графы 3 подраздела 2.1 расчета по всем кодам тарифов(Указано в РСВ :5, Расчитано: 0)";
  };
  const Case cases[] = {
      {"2014", {medical("215"), "140:4 Значение стр.140 гр. 4(1000)  не должно быть больше значения стр.100 гр.4 (900)"}},
      {"2015",
       {medical("214"),
        "140:4 Значение стр.140 гр. 4(1000)  не должно быть больше значения определенного по следующей формуле:  "
        "стр.100 гр.4+стр.120 гр.4-стр.130 гр.4 (-1100)"}},
  };
  for (const Case& c : cases) {
    Texts found[2];
    for (int format : {2014, 2015}) {
      Open(true, c.year, format);
      fill();
      // Has to follow fill, where Persons declares 2.
      Set("2.5.1", "4", 0);  // declared none: the 2015 rule on line 114 asks for them
      found[format - 2014] = Run();
      // std::set_difference needs both ranges sorted, so the order of filing is given up here.
      std::sort(found[format - 2014].begin(), found[format - 2014].end());
    }
    Texts only2014, only2015;
    std::set_difference(found[0].begin(), found[0].end(), found[1].begin(), found[1].end(),
                        std::back_inserter(only2014));
    std::set_difference(found[1].begin(), found[1].end(), found[0].begin(), found[0].end(),
                        std::back_inserter(only2015));
    EXPECT_EQ(only2015, Texts{line114}) << c.year;
    Texts expected2014 = c.only2014;
    std::sort(expected2014.begin(), expected2014.end());
    EXPECT_EQ(only2014, expected2014) << c.year;
    // Guards against an empty proof: at least one finding must be common to both profiles, or the
    // differences would say nothing about the shared rules.
    EXPECT_GT(found[0].size(), only2014.size()) << "the shared rules file alike";
  }
}

}  // namespace
}  // namespace rovlak::test
