// The RSV-2 calculation in its 2014 format: title page, section 1 (lines 100 to 150), section 2
// (members with the fixed payments of the minimum wage) and section 3 (members with four amounts).
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "calc/common/Comparison.h"
#include "calc/common/Numbers.h"
#include "calc/common/Unchecked.h"
#include "calc/rsv2/Rsv2.h"
#include "calc/rsv2/Rsv2Common.h"
#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
#include "engine/core/Registry.h"
#include "platform/format/format.h"
#include "platform/xml/xml.h"

namespace rovlak {
namespace {

using namespace rsv2;

// Joined with a short number by RuleId, so "2.1" becomes "ВСЗЛ.РСВ-2-2014.1.2.1".
constexpr const char* kRulePrefix = "ВСЗЛ.РСВ-2-2014.1.";

// Section-1 columns 3 to 6.
constexpr const char* kSection1Amounts[] = {"СуммаОПС", "СуммаСЧ", "СуммаНЧ", "СуммаОМС"};

// One amount of a member row and its column; the fixed payment it must equal, when it has one.
struct Amount {
  const char* element;
  int column;
  // When null, the amount is only summed and held to the section total, as with every amount of
  // section 3. When set, the lead-in must be set too, because CheckMembers passes both on.
  const char* rate = nullptr;  // part of the fixed payment's rate
  const char* leadIn = nullptr;
};

constexpr Amount kSection2Amounts[] = {
    {"СуммаОПС", 7, "ЗЮК",
     "Неправильно указаны взносы на ОПС (МРОТ x тариф x М + МРОТ x тариф / Кн x Дн + МРОТ x тариф / Ко x До).  "
     "Текущее значение: "},
    {"СуммаОМС", 8, "ОМС",
     "Неправильно указаны взносы на ОМС (МРОТ x тариф x М + МРОТ x тариф / Кн x Дн + МРОТ x тариф / Ко x До).  "
     "Текущее значение: "},
};
// Columns 7 to 10 carry the same amounts in the same order as columns 3 to 6 of section 1.
// CheckSection1 relies on that offset of 4.
constexpr Amount kSection3Amounts[] = {{"СуммаОПС", 7}, {"СуммаСЧ", 8}, {"СуммаНЧ", 9}, {"СуммаОМС", 10}};

// Sections 2 and 3 differ in their amounts, their keys and the numbers of their rules.
struct MemberSection {
  const char* name;  // "2" or "3"
  const char* members;
  // Ends with a slash because the element name of an amount is appended to it directly.
  const char* totalPath;
  // Key under which the stated totals are stored; sumLine is the key for the sums over the
  // members. The two must differ, or a sum would be compared with itself.
  const char* totalLine;
  const char* sumLine;
  const char* periodRule;
  const char* totalRule;
  std::span<const Amount> amounts;
};
// For column 7 the stated total is kept under "Р2_ИТОГ" and the member sum under "Р2_SUM", both
// with column key "7".
constexpr MemberSection kSection2{"2", "Раздел2/ЧленКФХ", "Раздел2/Итого/", "Р2_ИТОГ", "Р2_SUM", "3.2", "3.3",
                                  kSection2Amounts};
constexpr MemberSection kSection3{"3", "Раздел3/ЧленКФХ", "Раздел3/Итого/", "Р3_ИТОГ", "Р3_SUM", "4.2", "4.3",
                                  kSection3Amounts};

constexpr calc::CalcProfile kProfile{"РСВ2_2014", "КалендарныйГод", true};

std::string RuleId(std::string_view number) { return kRulePrefix + std::string(number); }

// Tail of a message with both figures. It brings no separator of its own, so it follows the last
// word of the text directly.
std::string Current(const fmt::Amount& current, const fmt::Amount& expected) {
  return "Текущее значение: " + calc::F(current) + ", ожидаемое значение: " + calc::F(expected);
}

// Applies the rules of one report in the 2014 format. The methods exchange figures through the
// context's stored lines, addressed by a line key and a column key, so each line has to be stored
// before a rule reads it.
class FarmCheck2014 {
 public:
  explicit FarmCheck2014(const calc::CalcContext& calc) : calc_(calc), ctx_(calc.ctx) {}

  // ReadSection1AndTotals must come before the checks after it: CheckSection1 needs both section
  // totals as well as its own lines, and CheckMembers compares its sums with those stored totals.
  void Run() {
    CheckTitle();
    ReadSection1AndTotals();
    CheckSection1();
    CheckMembers(kSection2);
    CheckMembers(kSection3);
  }

 private:
  // The rules of this check carry identifiers, which reach no protocol.
  void Rule(const calc::Finding& f, std::string_view Title, const std::string& text, const std::string& ruleId) {
    AddErrorWithRuleId(ctx_, f.line, f.column, Title, calc_.FileName, f.group, f.caption, text, "", f.level, ruleId);
  }
  // Shorthand for findings about the report as a whole, filed under its title; findings about one
  // member pass their own heading to the overload above.
  void Rule(int Line, int Column, const std::string& text, const std::string& ruleId) {
    Rule(calc::Error30("РСВ2Р1", Line, Column), calc_.Title, text, ruleId);
  }

  void CheckTitle() {
    // An element that is present but holds no number falls back to 0 and is filed like a written
    // 0. An absent element is not filed by this rule.
    if (calc_.Has("ЧленовКФХ") && fmt::StrToIntDef(calc_.Text("ЧленовКФХ"), 0) == 0)
      Rule({"РСВ2Р1", "ОШИБКА 20", "20"}, calc_.Title,
           "В элементе \"Количество членов фермерских хозяйств\" должно быть указано количество отличное от нуля",
           RuleId("1.1"));
    // Types other than 1 and 2, a missing one included, meet none of the rules below. Type 1 must
    // repeat the payer's name and carry no proxy document; type 2 must carry one.
    const int confirmer = fmt::StrToIntDef(calc_.Text("ПодтверждениеСведений/ТипПодтверждающего"), 0);
    const bool proxy = calc_.Has("ПодтверждениеСведений/Доверенность");
    if (confirmer == 1) {
      // All three parts have to match as text; one differing part is enough, and the finding is
      // filed once for the whole name.
      bool sameName = true;
      for (const char* part : {"Фамилия", "Имя", "Отчество"})
        sameName = sameName && calc_.Text(std::string("ФИО/") + part) ==
                                   calc_.Text(std::string("ПодтверждениеСведений/ФИОПодтверждающего/") + part);
      if (!sameName)
        Rule(0, 0,
             "При значении элемента 'Тип Подтверждающего' блока 'Подтверждение сведений' равном 1, элемент 'ФИО "
             "Подтверждающего' должен совпадать с элементом 'ФИО'",
             RuleId("1.2"));
      if (proxy)
        Rule(0, 0,
             "При значении элемента 'Тип Подтверждающего' блока 'Подтверждение сведений' равном 1, блок "
             "'Доверенность' должен отсутствовать",
             RuleId("1.3"));
    } else if (confirmer == 2 && !proxy) {
      Rule(0, 0,
           "При значении элемента 'Тип Подтверждающего' блока 'Подтверждение сведений' равном 2, блок "
           "'Доверенность' должен присутствовать",
           RuleId("1.4"));
    }
  }

  // Stores the stated figures of section 1 and of both total rows, so that the rules can address
  // them by line and column without going back to the document.
  void ReadSection1AndTotals() {
    // A later row with the same code overwrites an earlier one; a row without a code is passed over.
    bool uncodedFiled = false;
    for (const xml::Node& row : calc_.SelectAll("Раздел1/СтрокаРаздела")) {
      const xml::Node code = row.SelectSingleNode("КодСтроки");
      if (!code) {
        // Files one finding however many rows lack a code. A row whose figures are all 0 is passed
        // over silently and leaves the flag unset, so a later row with figures is still reported.
        if (!uncodedFiled && calc::HoldsFigures(row)) {
          uncodedFiled = true;
          calc_.File(calc::Unchecked("РСВ2Р1"), "Строка раздела 1 не проверена: в строке не указан код строки");
        }
        continue;
      }
      const std::string line = code.Text();
      // Column 3 takes the first entry of kSection1Amounts and column 6 the fourth, so the array
      // must stay in column order.
      for (int column = 3; column <= 6; ++column)
        Stored(ctx_, line, ColumnKey(column))->SetAsAmount(AmountOf(row, kSection1Amounts[column - 3]));
    }
    // For the first amount of section 2 the path becomes "Раздел2/Итого/СуммаОПС" and the figure
    // is stored under "Р2_ИТОГ", column "7".
    for (const MemberSection* section : {&kSection2, &kSection3})
      for (const Amount& a : section->amounts)
        Stored(ctx_, section->totalLine, ColumnKey(a.column))
            ->SetAsAmount(AmountOf(calc_.root, std::string(section->totalPath) + a.element));
  }

  static fmt::Amount AmountOf(const xml::Node& node, std::string_view path) {
    return ReadAmount(node.SelectSingleNode(path).Text());
  }

  fmt::Amount V(std::string_view line, std::string_view column) const { return calc_.Figure(line, column); }
  // Adds in fmt::Amount without passing through a double. Differences use it as well, by passing a
  // negated term.
  static fmt::Amount Sum(std::initializer_list<fmt::Amount> figures) {
    fmt::Amount sum;
    for (const fmt::Amount& f : figures) sum += f;
    return sum;
  }

  // A stated figure that differs from the computed one by more than the tolerance.
  bool Differs(const fmt::Amount& stated, const fmt::Amount& computed, long double tolerance) const {
    return calc::Fails(calc::Compare::Differs, stated, computed, tolerance);
  }

  void CheckSection1() {
    for (int column = 3; column <= 6; ++column) {
      const std::string_view c = ColumnKey(column);
      const fmt::Amount due = V("130", c);
      const fmt::Amount sum = Sum({V("100", c), V("110", c), V("120", c)});
      if (Differs(due, sum, 0.0001L))
        Rule(130, column,
             "Значение показателей строки 130 'Всего к уплате' по всем графам равен сумме показателей строк 100, 110 "
             "и 120 по каждой графе соответственно" + Current(due, sum),
             RuleId("2.1"));
      const fmt::Amount rest = V("150", c);
      const fmt::Amount difference = Sum({due, -V("140", c)});
      if (Differs(rest, difference, 0.0001L))
        Rule(150, column,
             "Показатель строки 150 'Остаток задолженности на конец расчетного периода' равен разности строк 130 и "
             "140 по каждой графе соответственно" + Current(rest, difference),
             RuleId("2.2"));
      // Section 3 holds the matching amounts four columns further on: column 3 is held to 7 and
      // column 6 to 10. The rule number follows the column, giving 2.3 to 2.6, which is why the
      // next fixed number is 2.7.
      const std::string_view total = ColumnKey(column + 4);
      if (Differs(V("120", c), V("Р3_ИТОГ", total), 0.0001L))
        Rule(120, column,
             "Значение графы " + std::string(c) + " строки 120 должно равняться графе " + std::string(total) +
                 " строки 'Итого' Раздела 3" + Current(V("120", c), V("Р3_ИТОГ", total)),
             RuleId("2." + std::string(c)));
    }
    // Only column 4 has its payments capped by the amount due; this method sets no such cap for
    // the other columns.
    if (calc::Fails(calc::Compare::Exceeds, V("140", "4"), V("130", "4"), 0.0001L))
      Rule(140, 4,
           "Значение графы 4 строки 140 должно быть не больше значения графы 4 строки 130" +
               Current(V("140", "4"), V("130", "4")),
           RuleId("2.7"));
    // Absence is tested as a zero amount, so a written 0 passes. One finding under column 4 covers
    // both columns, even when only column 5 is filled.
    if (Differs(V("110", "4"), fmt::Amount(), 0.00001L) || Differs(V("110", "5"), fmt::Amount(), 0.00001L))
      Rule(110, 4, "Значения граф 4 и 5 строки 110 должны отсутствовать", RuleId("2.8"));
    // Section 2 has just two amounts, so the fixed offset used for section 3 does not apply:
    // column 3 pairs with 7 here, and column 6 with 8 below.
    if (Differs(V("110", "3"), V("Р2_ИТОГ", "7"), 0.0001L))
      Rule(110, 3,
           "Значение графы 3 строки 110 должно равняться графе 7 строки 'итого' Раздела 2" +
               Current(V("110", "3"), V("Р2_ИТОГ", "7")),
           RuleId("2.9"));
    if (Differs(V("110", "6"), V("Р2_ИТОГ", "8"), 0.0001L))
      Rule(110, 6,
           "Значение графы 6 строки 110 должно равняться графе 8 строки 'итого' Раздела 2" +
               Current(V("110", "6"), V("Р2_ИТОГ", "8")),
           RuleId("2.10"));
  }

  // Serves both member sections, with the descriptor supplying paths, keys, columns and rule
  // numbers. It checks each member while summing the amounts, then holds the sums to the stated
  // totals.
  void CheckMembers(const MemberSection& section) {
    std::vector<RunningTotal> sums;
    // Entry i of sums belongs to entry i of the section's amounts. Each running total is tied to a
    // stored line, which is where the closing loop reads the sum.
    for (const Amount& a : section.amounts) sums.emplace_back(Stored(ctx_, section.sumLine, ColumnKey(a.column)));
    const double minWage = RateFigure(ctx_.RateTable, {"MROT", calc_.YearText});
    std::vector<double> rates;
    // Amounts without a rate still get a 0, which keeps the positions aligned with the amounts;
    // that 0 is never used, as the payment check is skipped for them.
    for (const Amount& a : section.amounts)
      rates.push_back(a.rate ? RateFigure(ctx_.RateTable, {calc_.YearText, "01РСВ2", a.rate}) : 0);
    // Counts members from 1 within the section. The number goes into the heading, so a member with
    // no name can still be found.
    int k = 0;
    for (const xml::Node& member : calc_.SelectAll(section.members)) {
      ++k;
      // A date that is absent, like one that does not read, is the zero date: the result of a member
      // never depends on the members before it.
      const double S = YmdDate(member.SelectSingleNode("НачалоПериода").Text());
      const double E = YmdDate(member.SelectSingleNode("КонецПериода").Text());
      const std::string surname = member.SelectSingleNode("ФИО/Фамилия").Text();
      const std::string name = member.SelectSingleNode("ФИО/Имя").Text();
      const std::string patronymic = member.SelectSingleNode("ФИО/Отчество").Text();
      const std::string heading =
          calc_.Title + " №" + std::to_string(k) + " " + surname + " " + name + " " + patronymic;
      // One filled part is enough to pass. This finding has an empty rule identifier.
      if (surname.empty() && name.empty() && patronymic.empty())
        Rule(calc::Error30("РСВ2Р1", 0, 5), heading,
             "Должна быть заполнена хотя бы одна из граф \"Фамилия\", \"Имя\", \"Отчество\"", "");
      const PeriodQuantities q = MeasurePeriod(S, E);
      // Equal dates are filed as well as reversed ones, so a member with both dates absent is
      // reported here, both being the zero date. The amounts are still checked and summed
      // afterwards.
      if (S >= E)
        Rule(calc::Error30("РСВ2Р1", 0, 5), heading,
             std::string("Значение графы 6 раздела ") + section.name + " должно быть больше значния графы 5 раздела " +
                 section.name,
             RuleId(section.periodRule));
      for (std::size_t i = 0; i < section.amounts.size(); ++i) {
        const Amount& a = section.amounts[i];
        fmt::Amount actual;
        // A missing element adds nothing to the sum and leaves the amount at zero, and that zero
        // is still compared with the fixed payment where the amount has a rate.
        if (const xml::Node node = member.SelectSingleNode(a.element)) {
          actual = ReadAmount(node.Text());
          sums[i].Add(actual);
        }
        if (a.rate)
          CheckFixedPayment(calc_, heading, a.column, a.leadIn, actual.ToDouble(),
                            FixedAmount(rates[i], minWage, q, 1, kForm2014));
      }
    }
    // Runs after the member loop because the sums are complete only then. Each column is compared
    // separately, so one section can give several findings under the same rule number.
    for (const Amount& a : section.amounts) {
      const std::string_view c = ColumnKey(a.column);
      const fmt::Amount total = V(section.totalLine, c);
      const fmt::Amount sum = V(section.sumLine, c);
      if (Differs(total, sum, 0.0001L))
        Rule(0, a.column,
             "Значение показателя строки 'Итого' графы " + std::string(c) + " раздела " + section.name +
                 " должно быть равно сумме начисленных страховых взносов по соответствующей графеИтого: " +
                 calc::F(total) + ", Сумма по строкам: " + calc::F(sum),
             RuleId(section.totalRule));
    }
  }

  const calc::CalcContext& calc_;
  CheckContext& ctx_;
};

}  // namespace

// Sets the title before Run, since every finding is filed under it or under a heading that begins
// with it. The local calc lives through the whole run, as the check only refers to it.
void CheckFarmCalc2014(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                       const xml::Document& Report) {
  calc::CalcContext calc(ctx, kProfile, std::string(FileName), Report);
  calc.Title = Title;
  FarmCheck2014(calc).Run();
}

}  // namespace rovlak
