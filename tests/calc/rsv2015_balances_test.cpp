// The balance checks of the 2015 calculation on stores filled directly: the gate, list 2.5 against
// the packs and section 4, subsections 6.4 and 6.7 against section 2, the temporarily staying
// foreigners, line 114 and section 1.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "calc/rsv2014/Run.h"
#include "personal/Stores.h"
#include "tests/calc/BalanceTest.h"

namespace rovlak::test {
namespace {

using Texts = std::vector<std::string>;

// The text stops just before the figure the list declares, so a test can append both figures for
// an exact match or use it as a prefix whatever the figures are. The leading "0:5 " is the place
// of the finding.
const std::string kR1 =
    "0:5 Значение «итого», указанное в графе 4 раздела 2.5.1 должно быть равно количеству "
    "застрахованных лиц, на которых заполнены разделы 6 (Указано в разделе 2.5.1 :";
// This finding prints no figures, so the whole text is compared; the two spaces before its last
// words are part of the match.
const std::string kR12 =
    "0:0 Элемент «Количество застрахованных лиц» должен быть равен значению «итого» графы 4  подраздела 2.5.1";

// The second figure given to Persons is the count declared in list 2.5.1, and the other two agree
// throughout this file, so the declared count alone decides whether the person checks file.
TEST_F(BalanceTest, TheCrossChecksRunWhenList251ListsPacks) {
  // Without a list entry even 5 declared against 3 persons stays silent, which shows that the
  // entry opens the gate and not the difference.
  Open(false);
  Persons(3, 5, 3);
  EXPECT_EQ(Run(), Texts{}) << "no entry: no cross-check";
  // An entry with its persons declared 0, below one half, or absent: the packs' three persons count.
  for (double declared : {0.0, 0.4, 0.5, 0.6}) {
    Open(true);
    Persons(3, declared, 3);
    const Texts found = Run();
    EXPECT_EQ(Starting(found, kR1).size(), 1u) << declared;
    EXPECT_EQ(Starting(found, kR12).size(), 1u) << declared;
  }
}

// The two person checks differ in strictness. 11 against 12 files both, while 10.0001 against 10
// is near enough for the comparison with the packs but not for the title's.
TEST_F(BalanceTest, List251AgainstThePacks) {
  Open(true);
  Persons(12, 11, 12);
  EXPECT_EQ(Run(), (Texts{kR1 + "11, Расчитано по разделам 6: 12)", kR12}));
  Open(true);
  Persons(10, 10.0001, 10);
  EXPECT_EQ(Run(), Texts{kR12}) << "the title count against the list, to the last digit";
  // The contributions of subsection 6.5 may stray from the list's 100 by about half a kopeck:
  // 100.0049 passes and 100.0051 files. The persons are all 1 because the finding on their number
  // has the same "0:5 " prefix and would be counted too.
  for (double s65 : {100.0049, 100.0051}) {
    Open(true);
    Persons(1, 1, 1);
    Set("2.5.1", "3", 100);
    Set("114", "3", 100);
    Section6Store(ctx).Contributions65()->SetAsFloat(s65);
    EXPECT_EQ(Starting(Run(), "0:5 ").size(), s65 > 100.005 ? 1u : 0u) << s65;
  }
}

TEST_F(BalanceTest, List252AgainstSubsection66AndSection4) {
  Open(true);
  Persons(1, 1, 1);
  // List 2.5.2 is left unfilled and reads as 0, so this tiny amount is the whole difference. It is
  // still enough to file, and it is printed unrounded with a decimal comma.
  Section6Store(ctx).Corrections66(5)->SetAsFloat(0.00011);
  // Column 7 is not set, so column 6 less column 7 gives 100 against the list's 0.
  Set("р4итог", "6", 100);
  EXPECT_EQ(Run(), (Texts{"0:4 Значение «Итого» графы 6 равно значению «Итого» графы 5 подраздела 6.6. по всем "
                          "застрахованным лицам, на которых заполнены подразделы 6.6(Указано в разделе 2.5.2:0, "
                          "Расчитано: 0,00011)",
                          "0:5 Значение «Итого» графы 4 равно разности графы 6 и графы 7 по строке «Итого доначислено» "
                          "раздела 4(Указано в разделе 2.5.2 :0, Расчитано по разделу 4: 100)",
                          // section 1 holds no line 120 for section 4's total
                          "120:3 Значение показателя  по графе 3 строки 120 равно  значению, указанному в строке "
                          "«Итого доначислено» графы 6 Раздела 4 (Указано в РСВ :0, Расчитано: 100)"}));
}

TEST_F(BalanceTest, Subsections64And67AgainstSection2) {
  const std::string r14 =
      "401:7 По всем разделам 6 по типу «ИСХОДНАЯ» по всем категориям ЗЛ  значение графы 7 строки 401";
  const std::string r15 =
      "402:7 По всем разделам 6 по типу «ИСХОДНАЯ» по всем категориям ЗЛ  значение графы 7  строки 402";
  for (double s6 : {0.00105, 0.0012}) {
    Open(true);
    Persons(1, 1, 1);
    Section6Store totals(ctx);
    totals.Payments("401", 7)->SetAsFloat(s6);
    totals.Payments("402", 7)->SetAsFloat(s6);
    const Texts found = Run();
    EXPECT_EQ(Starting(found, "401:7 ").size(), s6 > 0.0011 ? 1u : 0u) << s6;
    EXPECT_EQ(Starting(found, "402:7 ").size(), 1u) << s6;
  }
  // R6 to R8 are one-sided: section 6 above line 200 less 201 passes, below it files.
  Open(true);
  Persons(1, 1, 1);
  Section6Store(ctx).Payments("401", 4)->SetAsFloat(500);
  SetSum("200", "4", 400);
  SetSum("210", "4", 400);
  EXPECT_EQ(Starting(Run(), "401:4 "), Texts{});
  // The stores must start empty again here: with the 500 left over from the scenario above, row
  // 401 would still exceed 400 and nothing would be filed. Now 0 stands against 400.
  Open(true);
  Persons(1, 1, 1);
  SetSum("200", "4", 400);
  SetSum("210", "4", 400);
  EXPECT_EQ(Starting(Run(), "401:4 ").size(), 1u);
}

TEST_F(BalanceTest, Tariff03AgainstTheDisabledPersonsCategories) {
  for (const char* tariffs : {"01", "01,03"}) {
    Open(true, "2014");
    Persons(1, 1, 1);
    Fact("ТАРИФЫ", tariffs);
    Set("200_3", "3", 1000);
    Set("200_3", "4", 1000);
    Section6Store totals(ctx);
    // Row 400 goes with column 3: 600 + 400.002 = 1000.002 against 1000, a difference of 0.002
    // that already files. Row 401 goes with column 4: 998.9 against 1000.
    totals.CategoryPayments("ООИ", "400", 4)->SetAsFloat(600);
    totals.CategoryPayments("ВПОИ", "400", 4)->SetAsFloat(400.002);
    totals.CategoryPayments("ООИ", "401", 4)->SetAsFloat(998.9);
    const Texts found = Run();
    const bool block = std::string(tariffs) == "01,03";
    EXPECT_EQ(Starting(found, "200:3 Cумма строк 400").size(), block ? 1u : 0u) << tariffs;
    EXPECT_EQ(Starting(found, "200:4 сумма строк 401").size(), block ? 1u : 0u) << tariffs;
  }
}

// The section 6 row picks the column of subsection 2.4, 700 to 703 giving 3 to 6, and the store's
// column picks the basis code, 4 giving «1» and 5 giving «2». So class О4, row 703, column 4 is
// expected at 243:6 with basis 1.
TEST_F(BalanceTest, Subsection67ByClassAndBasis) {
  Open(true);
  Persons(1, 1, 1);
  Section6Store totals(ctx);
  totals.AdditionalTariff("О4", "700", 4)->SetAsFloat(10);
  totals.AdditionalTariff("В3.1", "701", 5)->SetAsFloat(10);
  totals.AdditionalTariff("В9.9", "701", 4)->SetAsFloat(10);  // no class the rules read
  // This matches the 10 of О4 in row 700, so 243:3 with basis 1 must be missing from the findings.
  SetSum("243_1", "3", 10);
  // In the order class, basis code, row.
  totals.AdditionalTariff("О4", "703", 4)->SetAsFloat(5);
  totals.AdditionalTariff("О4", "701", 5)->SetAsFloat(5);
  totals.AdditionalTariff("В3.4", "700", 4)->SetAsFloat(5);
  // The phrase stands inside the texts and not at their head, so the filter has to match it there.
  const Texts found = Starting(Run(), "подраздела 2.4 с кодом основания");
  Texts placed;
  // Shortens each text to its place and its basis code. The last « opens the basis code and takes
  // two bytes in UTF-8, hence the 2 added to its position. The result shows the order: 243:6 with
  // basis 1 comes before 243:4 with basis 2, although its column is higher.
  for (const std::string& t : found) placed.push_back(t.substr(0, t.find(' ') + 1) + t.substr(t.rfind("«") + 2, 1));
  EXPECT_EQ(placed, (Texts{"243:6 1", "243:4 2", "249:3 1", "267:4 2"}));
  EXPECT_EQ(found.back(), "267:4 По всем разделам 6 значение, указанное в графе 5 строки 701 (711) при наличии кода "
                          "«В3.1» в графе 3  подраздела 6.7, должно быть равно значению, указанному в графе 4 строки "
                          "267 подраздела 2.4 с кодом основания «2» (Указано в РСВ :0, Расчитано: 10)");
}

TEST_F(BalanceTest, TemporarilyStayingForeigners) {
  const auto open = [&] {
    Open(true);
    Persons(1, 1, 1);
    Section6Store totals(ctx);
    totals.CategoryPayments("ВПНР", "401", 4)->SetAsFloat(700);
    totals.CategoryPayments("ВПИТ", "401", 4)->SetAsFloat(500);
    totals.Payments("401", 4)->SetAsFloat(1200.002);
  };
  open();
  SetSum("200", "4", 1200);
  EXPECT_EQ(Starting(Run(), "200:"), Texts{});
  open();
  SetSum("200", "4", 1200.002);
  const Texts found = Starting(Run(), "200:");
  // Stops the test unless there is exactly one finding, since the checks below read the first
  // element.
  ASSERT_EQ(found.size(), 1u) << testing::PrintToString(found);
  EXPECT_TRUE(found[0].starts_with("200:4 При наличии в графе 4 подраздела 6.4")) << found[0];
  EXPECT_TRUE(found[0].ends_with("(Указано в РСВ :1200,002, Расчитано: 1200)")) << found[0];
  // Such payments in every month, every month's difference wrong: the rule for them alone, thrice.
  Open(true);
  Persons(1, 1, 1);
  for (const char* row : {"401", "402", "403"}) {
    Section6Store(ctx).CategoryPayments("ВПЕН", row, 4)->SetAsFloat(100);
    Section6Store(ctx).Payments(row, 4)->SetAsFloat(150);
  }
  for (const char* c : {"4", "5", "6"}) SetSum("200", c, 150);
  Texts months;
  for (const std::string& t : Starting(Run(), "200:")) months.push_back(t.substr(0, t.find(" в графе")));
  EXPECT_EQ(months, (Texts{"200:4 При наличии", "200:5 При наличии", "200:6 При наличии"}));
  // A month without such payments whose lines 200 and 210 differ gets the one rule for it.
  open();
  SetSum("200", "4", 1200);
  SetSum("200", "5", 500);
  Section6Store(ctx).Payments("402", 4)->SetAsFloat(500);
  EXPECT_EQ(Starting(Run(), "200:"),
            (Texts{"200:5 В случае если в разделе 6 с типом «ИСХОДНАЯ» отсутствуют коды категории застрахованного "
                   "лица ВПНР, ВПОИ, ВПЕН, ВПИТ, ВПЭД, ВПХО, ВПСИ показатель строки 200 графы 5 должен быть равен "
                   "показателю строки 210 по той же графе(Строка 200 :500, Строка 210: 0)"}));
}

TEST_F(BalanceTest, Line114AgainstTheDeclaredPersons) {
  const std::string r3 =
      "114:3 При наличии в разделе 1 в строке 114 графы 3 значения больше «0» и номера корректировки "
      "РСВ-1 «000» наличие ненулевых значений в строке «Итого» графы 4 раздела 2.5.1 обязательно.";
  // The number and type of the correction, the persons declared in list 2.5.1, and whether the
  // finding is expected. The text speaks of correction number 000, yet number 1 with type 2 files
  // as well. A declared 0.4 counts as filled, since the rule asks for a value other than zero.
  struct Case {
    int number, type;
    double declared;
    bool files;
  } const cases[] = {{0, 0, 0, true}, {1, 1, 0, false}, {1, 2, 0, true}, {0, 0, 0.4, false}};
  for (const Case& c : cases) {
    Open(false);
    Set("114", "3", 0.01);
    Set("110", "3", 0.01);
    Set("111", "3", 0.01);
    ctx.ReportValues->Items("ТИТУЛ")->Items("СрСпЧисл")->SetAsFloat(1);
    ctx.ReportValues->Items("НомерКорректировки")->SetAsInteger(c.number);
    ctx.ReportValues->Items("Типкорректировки")->SetAsInteger(c.type);
    // A declared 0 is left out of the store altogether, so those cases test a missing figure.
    if (c.declared) Set("2.5.1", "4", c.declared);
    EXPECT_EQ(Starting(Run(), "114:3 ").size(), c.files ? 1u : 0u) << c.number << " " << c.type;
  }
}

TEST_F(BalanceTest, Section1) {
  struct Case {
    const char* what;
    const char* year;
    // Lines not named here stay unset and count as 0 in the sums.
    std::vector<std::pair<std::pair<const char*, const char*>, double>> values;  // line, column, value
    Texts texts;
  };
  const Case cases[] = {
      {"a positive opening balance of 2014",
       "2014",
       {{{"100", "3"}, 0.01}},
       {"100:3 Значение гр.3 стр. 100 за 2014 год должно быть меньше или равно «0».",
        "130:3 Значение показателя  по графе 3 строки 130 равно  сумме показателей графы 3 строк 100,110 и 120(Указано "
        "в "
        "РСВ :0, Расчитано: 0,01)"}},
      {"the same in 2015", "2015", {{{"100", "3"}, 0.00005}}, {}},
      {"accruals without an average headcount",
       "2015",
       {{{"110", "3"}, 0.01}, {{"130", "3"}, 0.01}, {{"150", "3"}, 0.01}, {{"205", "3"}, 0}},
       {"110:3 Если значение гр.3 стр.110 больше «0», то среднесписочная численность больше «0»",
        "110:3 Значение показателя по графе 3 строки 110 равно сумме значений строк 205 и 206 графы 3 подразделов 2.1 "
        "расчета по всем кодам тарифов(Указано в РСВ :0,01, Расчитано: 0)"}},
      {"a balance of 99.998",
       "2015",
       {{{"150", "4"}, 100}, {{"130", "4"}, 100}, {{"140", "4"}, 0.002}},
       {"130:4 Значение показателя  по графе 4 строки 130 равно  сумме показателей графы 4 строк 100, 120(Указано в "
        "РСВ "
        ":100, Расчитано: 0)",
        "150:4 Показатель гр.4 строки 150 \"Остаток страховых взносов, подлежащих уплате на конец отчетного периода\" "
        "равен  разности гр.4 строк 130 и 140 (Указано в РСВ :100, Расчитано: 99,998)"}},
      {"a debt of the insurance part with line 120 of 2015",
       "2015",
       {{{"120", "4"}, 50}, {{"130", "4"}, 50}, {{"140", "4"}, 50.01}, {{"150", "4"}, -0.01}, {{"р4итог", "8"}, 50}},
       {"140:4 Значение стр.140 гр. 4(50,01)  не должно быть больше значения стр.130 гр.4 (50)",
        "150:4 Значение гр.4 строки 150 (-0,01) должно иметь неотрицательное значение, если неотрицательное значение "
        "имеет графа 4 строки 120 (50)"}},
      {"the same of 2014",
       "2014",
       {{{"120", "4"}, 50}, {{"130", "4"}, 50}, {{"140", "4"}, 50.01}, {{"150", "4"}, -0.01}, {{"р4итог", "8"}, 50}},
       {"150:4 Значение гр.4 строки 150 должно иметь неотрицательное значение, если неотрицательное значение имеет "
        "графа 4 "
        "строки 120",
        "140:4 Значение стр.140 гр. 4(50,01)  не должно быть больше значения стр.130 гр.4 (50)"}},
      {"lines 114 and 130 of columns 4 and 5 against no month and not line 110",
       "2015",
       {{{"111", "4"}, 10}, {{"111", "5"}, 10}, {{"110", "4"}, 7}},
       {}},
      {"line 140 above line 130 beyond the tolerance",
       "2015",
       {{{"100", "4"}, 100}, {{"130", "4"}, 100}, {{"140", "4"}, 100.0015}, {{"150", "4"}, -0.0015}},
       {"140:4 Значение стр.140 гр. 4(100,0015)  не должно быть больше значения стр.130 гр.4 (100)"}},
      {"line 121 without section 4",
       "2015",
       {{{"121", "3"}, 5}},
       {"121:3 Значение показателя по графе 3 строки 121 равно значению, указанному в строке «Итого доначислено» графы "
        "7 "
        "раздела 4 (Указано в РСВ :5, Расчитано: 0)"}},
  };
  for (const Case& c : cases) {
    Open(false, c.year);
    for (const auto& [at, v] : c.values) Set(at.first, at.second, v);
    // Comparing the full list also fails a case on an additional finding or a changed order.
    EXPECT_EQ(Run(), c.texts) << c.what;
  }
}

// Line 111 against lines 205 and 206 of the first month over every subsection; column 8 against
// line 214 from 2015 on.
TEST_F(BalanceTest, Section1AgainstSection2) {
  for (const char* year : {"2014", "2015"}) {
    Open(false, year);
    for (const char* line : {"111", "114", "130", "150"}) Set(line, "3", 160);
    Set("150", "3", 160);
    SetSum("205", "4", 150);
    SetSum("206", "4", 10);
    Set("112", "8", 5);
    Set("114", "8", 5);
    Set("130", "8", 5);
    Set("150", "8", 5);
    const Texts found = Run();
    EXPECT_EQ(Starting(found, "111:3 "), Texts{}) << year;
    EXPECT_EQ(Starting(found, "112:8 ").size(), std::string(year) == "2015" ? 1u : 0u) << year;
  }
}

}  // namespace
}  // namespace rovlak::test
