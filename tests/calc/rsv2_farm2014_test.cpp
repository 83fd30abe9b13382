// The RSV-2 calculation in its 2014 format: title rules, section 1 by line code, the members of
// sections 2 and 3 with the fixed payments of section 2, and the totals.
#include <functional>

#include "calc/rsv2/Rsv2.h"
#include "tests/calc/Rsv2Reports.h"
#include "tests/calc/Rsv2TestSupport.h"

namespace rovlak::test::rsv2 {
namespace {

// The leading blank is part of the value: the heading starts with "Ошибка ", so two blanks stand
// before the number sign. The number is the member's place in its section.
const std::string kMember1 = " №1 СИДОРОВ СИДОР СИДОРОВИЧ";
const std::string kFormula = "(МРОТ x тариф x М + МРОТ x тариф / Кн x Дн + МРОТ x тариф / Ко x До)";

// `amounts` brings the whole tail: the stated amount, ", ожидаемое значение: " and the expected
// amount, in the money form with a no-break space between thousands. The texts are compared
// character by character.
Finding Pension(const std::string& amounts, const std::string& member = kMember1) {
  return Error("РСВ2Р2", 0, 7, "Неправильно указаны взносы на ОПС " + kFormula + ".  Текущее значение: " + amounts,
               member);
}
Finding Medical(const std::string& amounts) {
  return Error("РСВ2Р2", 0, 8, "Неправильно указаны взносы на ОМС " + kFormula + ".  Текущее значение: " + amounts,
               kMember1);
}
// Sections 2 and 3 share the text but for the section number. A start equal to the end files it as
// well as a later start. The spelling "значния" is part of the compared text.
Finding Order(int section, const std::string& member = kMember1) {
  const std::string s = std::to_string(section);
  return Error("РСВ2Р1", 0, 5, "Значение графы 6 раздела " + s + " должно быть больше значния графы 5 раздела " + s,
               member);
}
// Rules count from 2: 2 picks texts[0] and 4 picks texts[2]. A number outside 2 to 4 would read
// beyond the array.
Finding Confirmer(int rule) {
  const char* const texts[] = {
      "При значении элемента 'Тип Подтверждающего' блока 'Подтверждение сведений' равном 1, элемент 'ФИО "
      "Подтверждающего' должен совпадать с элементом 'ФИО'",
      "При значении элемента 'Тип Подтверждающего' блока 'Подтверждение сведений' равном 1, блок 'Доверенность' "
      "должен отсутствовать",
      "При значении элемента 'Тип Подтверждающего' блока 'Подтверждение сведений' равном 2, блок 'Доверенность' "
      "должен присутствовать"};
  return Error("РСВ2Р1", 0, 0, texts[rule - 2]);
}
const Finding kNoMembers{"РСВ2Р1", 0, 0,
                         "В элементе \"Количество членов фермерских хозяйств\" должно быть указано количество отличное "
                         "от нуля",
                         "Предупреждение ", "20"};

class Farm2014Test : public Rsv2Test {};

// The year's amount gives the monthly one, 17328.48 / 12 = 1444.04. A part month counts its days,
// both ends included, over the length of that month: 10 to 20 March is 11 of 31 days, 1444.04 x 11
// / 31 = 512.40. From 15 March to the end of the year it is nine full months and 17 of 31 days,
// 12996.36 + 791.89 = 13788.25. Column 8 follows in the same way from 3399.05.
TEST_F(Farm2014Test, FixedPaymentsOfSection2) {
  struct Case {
    const char* start;
    const char* end;
    const char* pension;
    const char* medical;
  } const cases[] = {
      {"2014-01-01", "2014-12-31", "17328.48", "3399.05"},
      {"2014-03-10", "2014-03-20", "512.4", "100.51"},
      {"2014-03-15", "2014-12-31", "13788.25", "2704.62"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    // Both amounts are pinned before the shift, because the shift reads the pinned value through
    // Get and then pins the figure again. Derive comes last so that the totals follow the shifted
    // amount; the total rule then stays silent and only the payment rule can answer.
    const auto check = [&](const char* figure, const char* delta) {
      Farm2014Report r(1, 1);
      r.section2[0].start = c.start;
      r.section2[0].end = c.end;
      r.fig.Pin("s2.1.7", c.pension);
      r.fig.Pin("s2.1.8", c.medical);
      r.fig.Pin(figure, WriteMicro(r.fig.Get(figure) + ReadMicro(delta)));
      r.Derive();
      return Check(CheckFarmCalc2014, UnderFile(r.Root()));
    };
    EXPECT_EQ(check("s2.1.7", "0.0005"), std::vector<Finding>{});
    EXPECT_EQ(check("s2.1.8", "-0.0005"), std::vector<Finding>{});
    // The limit lies between 0.0005 and 0.002. Only the number of findings is held here; the full
    // texts follow after the loop.
    EXPECT_EQ(check("s2.1.7", "0.002").size(), 1u);
    EXPECT_EQ(check("s2.1.8", "-0.002").size(), 1u);
  }
  // Both amounts in the money form, grouped.
  Farm2014Report r(1, 1);
  // 17328.482 is 0.002 above the expected amount and 3399.048 is 0.002 below it. The comparison
  // sees the difference, but the text rounds to kopecks, so both sides of each message show the
  // same amount.
  r.fig.Pin("s2.1.7", "17328.482");
  r.fig.Pin("s2.1.8", "3399.048");
  r.Derive();
  EXPECT_EQ(Check(CheckFarmCalc2014, UnderFile(r.Root())),
            (std::vector<Finding>{Pension("17\u00A0328,48, ожидаемое значение: 17\u00A0328,48"),
                                  Medical("3\u00A0399,05, ожидаемое значение: 3\u00A0399,05")}));
}

struct Case {
  const char* what;
  std::function<void(Farm2014Report&)> change;
  std::vector<Finding> findings;
};

// Raw XML for one row of section 1, which bypasses the pinned figures: this is how a case can
// leave out a line code or repeat one.
std::string Row(const std::string& inner) { return "<СтрокаРаздела>" + inner + "</СтрокаРаздела>"; }

TEST_F(Farm2014Test, Rules) {
  const Case cases[] = {
      {"a clean report", [](Farm2014Report&) {}, {}},
      {"a report without rows, members and totals",
       [](Farm2014Report& r) {
         r.section2.clear();
         r.section3.clear();
         r.rowCodes.clear();
         // Blank and not "0": a blank count is passed over, while "0" would file kNoMembers.
         r.fig.Pin("members", "");
       },
       {}},
      // Title.
      {"no members counted", [](Farm2014Report& r) { r.fig.Pin("members", "0"); }, {kNoMembers}},
      {"a member count that is no number", [](Farm2014Report& r) { r.fig.Pin("members", "x"); }, {kNoMembers}},
      {"no member count", [](Farm2014Report& r) { r.fig.Pin("members", ""); }, {}},
      {"the payer confirms under a name that differs in letter case",
       [](Farm2014Report& r) { r.confirmerName[0] = "Петров"; }, {Confirmer(2)}},
      {"the payer confirms, neither name given",
       [](Farm2014Report& r) {
         // Both arrays decay to pointers in the list, so the writes reach the report itself and
         // not copies. Two blank names count as equal, and rule 2 stays silent.
         for (auto* n : {r.payer, r.confirmerName}) n[0] = n[1] = n[2] = "";
       },
       {}},
      {"the payer confirms with a power of attorney", [](Farm2014Report& r) { r.proxy = true; }, {Confirmer(3)}},
      {"a representative without a power of attorney", [](Farm2014Report& r) { r.fig.Pin("confirmer", "2"); },
       {Confirmer(4)}},
      {"a representative with one", [](Farm2014Report& r) {
         r.fig.Pin("confirmer", "2");
         r.proxy = true;
       },
       {}},
      {"another confirmer type", [](Farm2014Report& r) {
         // Type 3 is held to neither the name nor the power of attorney: the surname now differs
         // from the payer's, which under type 1 would file rule 2.
         r.fig.Pin("confirmer", "3");
         r.confirmerName[0] = "";
       },
       {}},
      {"no confirmer type", [](Farm2014Report& r) {
         r.fig.Pin("confirmer", "");
         r.proxy = true;
       },
       {}},
      // Section 1.
      {"rows 100 to 120 without 130",
       [](Farm2014Report& r) { r.rowCodes = {"100", "110", "120"}; },
       {Error("РСВ2Р1", 130, 3,
              "Значение показателей строки 130 'Всего к уплате' по всем графам равен сумме показателей строк 100, 110 "
              "и 120 по каждой графе соответственноТекущее значение: 0, ожидаемое значение: 35706,96"),
        Error("РСВ2Р1", 130, 4,
              "Значение показателей строки 130 'Всего к уплате' по всем графам равен сумме показателей строк 100, 110 "
              "и 120 по каждой графе соответственноТекущее значение: 0, ожидаемое значение: 650"),
        Error("РСВ2Р1", 130, 5,
              "Значение показателей строки 130 'Всего к уплате' по всем графам равен сумме показателей строк 100, 110 "
              "и 120 по каждой графе соответственноТекущее значение: 0, ожидаемое значение: 350"),
        Error("РСВ2Р1", 130, 6,
              "Значение показателей строки 130 'Всего к уплате' по всем графам равен сумме показателей строк 100, 110 "
              "и 120 по каждой графе соответственноТекущее значение: 0, ожидаемое значение: 6948,1")}},
      {"line 150", [](Farm2014Report& r) { r.fig.Pin("150.5", "349.9998"); },
       {Error("РСВ2Р1", 150, 5,
              "Показатель строки 150 'Остаток задолженности на конец расчетного периода' равен разности строк 130 и "
              "140 по каждой графе соответственноТекущее значение: 349,9998, ожидаемое значение: 350")}},
      {"line 120 against the section 3 total", [](Farm2014Report& r) { r.fig.Pin("120.6", "100.0002"); },
       {Error("РСВ2Р1", 120, 6,
              "Значение графы 6 строки 120 должно равняться графе 10 строки 'Итого' Раздела 3Текущее значение: "
              "100,0002, ожидаемое значение: 100")}},
      {"line 140 above line 130 by 0.00005", [](Farm2014Report& r) { r.fig.Pin("140.4", "650.00005"); }, {}},
      {"line 140 above line 130 by 0.0002", [](Farm2014Report& r) { r.fig.Pin("140.4", "650.0002"); },
       {Error("РСВ2Р1", 140, 4,
              "Значение графы 4 строки 140 должно быть не больше значения графы 4 строки 130Текущее значение: "
              "650,0002, ожидаемое значение: 650")}},
      {"line 110 column 4 of 0.000005", [](Farm2014Report& r) { r.fig.Pin("110.4", "0.000005"); }, {}},
      {"line 110 columns 4 and 5 both filled",
       [](Farm2014Report& r) {
         // 0.00002 counts as filled while the 0.000005 of the case above does not, so the limit
         // lies between them. Two filled columns still give one finding, filed under column 4.
         r.fig.Pin("110.4", "0.00002");
         r.fig.Pin("110.5", "7");
       },
       {Error("РСВ2Р1", 110, 4, "Значения граф 4 и 5 строки 110 должны отсутствовать")}},
      {"line 110 column 3 against the section 2 total", [](Farm2014Report& r) { r.fig.Pin("110.3", "34656.97"); },
       {Error("РСВ2Р1", 110, 3,
              "Значение графы 3 строки 110 должно равняться графе 7 строки 'итого' Раздела 2Текущее значение: "
              "34656,97, ожидаемое значение: 34656,96")}},
      {"line 110 column 6 against the section 2 total", [](Farm2014Report& r) { r.fig.Pin("110.6", "0"); },
       {Error("РСВ2Р1", 110, 6,
              "Значение графы 6 строки 110 должно равняться графе 8 строки 'итого' Раздела 2Текущее значение: 0, "
              "ожидаемое значение: 6798,1")}},
      {"a row without a line code is passed over, its figures reported unchecked",
       [](Farm2014Report& r) { r.rowsBefore = Row("<СуммаОПС>5</СуммаОПС>"); },
       {{"РСВ2Р1", 0, 0, "Строка раздела 1 не проверена: в строке не указан код строки", "Ошибка ", "40"}}},
      {"a row of zeros without a line code is passed over",
       [](Farm2014Report& r) { r.rowsBefore = Row("<СуммаОПС>0</СуммаОПС>"); }, {}},
      {"a repeated line code: the earlier row is overwritten",
       [](Farm2014Report& r) { r.rowsBefore = Row("<КодСтроки>150</КодСтроки><СуммаСЧ>1</СуммаСЧ>"); }, {}},
      {"a repeated line code: the later row stands",
       [](Farm2014Report& r) {
         // The later row replaces the whole earlier one, not just the columns it names. It carries
         // 1050, 650 and 350 for columns 3 to 5 but no column 6, which then reads 0 instead of
         // keeping the derived 150.
         r.rowsAfter = Row("<КодСтроки>150</КодСтроки><СуммаОПС>1050</СуммаОПС><СуммаСЧ>650</СуммаСЧ>"
                           "<СуммаНЧ>350</СуммаНЧ>");
       },
       {Error("РСВ2Р1", 150, 6,
              "Показатель строки 150 'Остаток задолженности на конец расчетного периода' равен разности строк 130 и "
              "140 по каждой графе соответственноТекущее значение: 0, ожидаемое значение: 150")}},
      // Members and totals.
      {"a member of section 2 without a name",
       [](Farm2014Report& r) { r.section2[0].surname = r.section2[0].name = r.section2[0].patronymic = ""; },
       {Error("РСВ2Р1", 0, 5, "Должна быть заполнена хотя бы одна из граф \"Фамилия\", \"Имя\", \"Отчество\"",
              " №1   ")}},
      {"a member of section 3 with a surname only",
       [](Farm2014Report& r) { r.section3[0].name = r.section3[0].patronymic = ""; }, {}},
      {"a member of section 2 starting on its last day",
       [](Farm2014Report& r) { r.section2[0].start = r.section2[0].end = "2014-03-10"; }, {Order(2)}},
      {"a member of section 3 ending before it starts",
       [](Farm2014Report& r) { r.section3[0].end = "2013-12-31"; }, {Order(3)}},
      {"a member without dates after one with dates is measured from the zero date",
       [](Farm2014Report& r) { r.section2[1].start = r.section2[1].end = ""; },
       {Order(2, " №2 СИДОРОВ СИДОР СИДОРОВИЧ")}},
      {"a member without dates first", [](Farm2014Report& r) { r.section2[0].start = r.section2[0].end = ""; },
       {Order(2)}},
      {"a member without a start after one with another start",
       [](Farm2014Report& r) {
         // Only the start is blank here and the end date stays. With both dates blank the cases
         // above expect Order(2); with the end kept, nothing is filed.
         r.section2[0].start = "2014-03-15";
         r.section2[1].start = "";
       },
       {}},
      {"the section 2 total", [](Farm2014Report& r) { r.fig.Pin("s2.total.8", "6798.1002"); },
       {Error("РСВ2Р1", 0, 8,
              "Значение показателя строки 'Итого' графы 8 раздела 2 должно быть равно сумме начисленных страховых "
              "взносов по соответствующей графеИтого: 6798,1002, Сумма по строкам: 6798,1")}},
      {"the section 3 total", [](Farm2014Report& r) { r.fig.Pin("s3.total.10", "99.9998"); },
       {Error("РСВ2Р1", 0, 10,
              "Значение показателя строки 'Итого' графы 10 раздела 3 должно быть равно сумме начисленных страховых "
              "взносов по соответствующей графеИтого: 99,9998, Сумма по строкам: 100")}},
      {"a section 3 amount left out",
       [](Farm2014Report& r) {
         // The amount left out enters the row sum as 0. The total needs its own pin, because
         // Derive would otherwise add up the same blank and agree with the check.
         r.fig.Pin("s3.1.9", "");
         r.fig.Pin("s3.total.9", "300");
       },
       {Error("РСВ2Р1", 0, 9,
              "Значение показателя строки 'Итого' графы 9 раздела 3 должно быть равно сумме начисленных страховых "
              "взносов по соответствующей графеИтого: 300, Сумма по строкам: 0")}},
      {"a section 2 amount left out is held as 0",
       [](Farm2014Report& r) {
         // The second member alone makes up the pinned total, 0 + 17328.48, so the total rule
         // holds and only the payment rule objects.
         r.fig.Pin("s2.1.7", "");
         r.fig.Pin("s2.total.7", "17328.48");
       },
       {Pension("0,00, ожидаемое значение: 17\u00A0328,48")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Farm2014Report r;
    c.change(r);
    // Derive has to follow the change: it works out the figures that are not pinned, so a pinned
    // figure stays wrong while the sums and differences that depend on it come out right. Run
    // earlier, it would leave old totals behind and add findings of other rules.
    r.Derive();
    EXPECT_EQ(Check(CheckFarmCalc2014, UnderFile(r.Root())), c.findings);
  }
}

// Ten members of 0.1 after one of 2^40: added as Doubles the sum would drift by about 0.001 from
// the stated total.
TEST_F(Farm2014Test, MemberSumsDoNotDrift) {
  // No member in section 2, eleven in section 3. Near 2^40 a double moves in steps of 2^-12, about
  // 0.000244, so each 0.1 would go in as 410 steps, 0.100098. Ten of them make 1.00098, and an
  // error of 0.00098 is enough for a finding: the total rule above already objects to 0.0002.
  Farm2014Report r(0, 11);
  r.fig.Pin("s3.1.7", "1099511627776");
  for (int i = 2; i <= 11; ++i) r.fig.Pin("s3." + std::to_string(i) + ".7", "0.1");
  r.Derive();
  // Holds the report's own total first: if the test data drifted in the same way as the check, the
  // two would agree and the next line would prove nothing.
  EXPECT_EQ(r.fig.Text("s3.total.7"), "1099511627777.00");
  EXPECT_EQ(Check(CheckFarmCalc2014, UnderFile(r.Root())), std::vector<Finding>{});
}

}  // namespace
}  // namespace rovlak::test::rsv2
