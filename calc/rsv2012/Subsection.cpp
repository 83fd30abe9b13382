// The rules of one section-2.1 subsection before its rate arithmetic: the section-3 subsection its
// tariff code needs, the record of other tariffs, the subsection tolerance, line 334, and the
// column pass over the subsection's lines.
#include <algorithm>
#include <string>

#include "calc/common/Comparison.h"
#include "calc/rsv2012/Run.h"
#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
#include "platform/format/format.h"
#include "rates/CalcRow.h"

namespace rovlak::calc::rsv2012 {
namespace {

constexpr std::string_view kSection3 = "Раздел3РасчетНаПравоПримененияПониженногоТарифа";
constexpr std::string_view kSubsection33 = "Раздел3_3_ДляОрганизацийУставныйКапиталСостоитИзВкладовОбщОргИнвалидов";

// Stands for the format's own name of subsection 3.1.
constexpr std::string_view kSubsection31 = "3.1";

// What a tariff code demands of section 3. TariffCodeRules files the message once if none of the
// named subsections is there.
struct PresenceRule {
  std::string_view code;
  // Unused places stay empty and have to be skipped when searching, since an empty name would make
  // a path that ends at section 3 itself.
  std::string_view subsections[3];  // any one of them will do
  std::string_view message;
};

// A code matches one rule; for "03" any of the three subsections will do.
constexpr PresenceRule kPresenceRules[] = {
    {"03", {kSubsection31, "Раздел3_2_ДляОбщественныхОрганизацийИнвалидов", kSubsection33},
     "Если указан код тарифа 03, то должен быть заполнен и раздел 3.1, либо 3.2, либо 3.3"},
    {"06", {"Раздел3_4_ДляОрганизацийИТ"}, "Если указан код тарифа 06, то должен быть заполнен раздел 3.4"},
    {"09", {"Раздел3_5_ДляОрганизацийСМИ"}, "Если указан код тарифа 09, то должен быть заполнен раздел 3.5"},
    {"07", {"Раздел3_6_ДляОрганизацийПрименяющихУСН"}, "Если указан код тарифа 07, то должен быть заполнен раздел 3.6"},
    {"12", {"Раздел3_7_ДляНекоммерческихОрганизацийПрименяющихУСН"},
     "Если указан код тарифа 12, то должен быть заполнен раздел 3.7"},
    {"14", {"Раздел3_8_ДляОрганизацийОказывающихИнжиниринговыеУслуги"},
     "Если указан код тарифа 14, то должен быть заполнен раздел 3.8"},
};

// Builds the path of a subsection under section 3 and asks whether the report has it. The "3.1"
// marker is no element name, so it is swapped for the name in the profile before the path is used.
bool Section3Has(const Run& run, std::string_view subsection) {
  std::string path(kSection3);
  path.append("/").append(subsection == kSubsection31 ? run.profile.section31Element : subsection);
  return run.calc.Has(path);
}

// CheckColumnRule receives this whole array with an index, not a single name, so positions matter:
// index 0 is column 3.
constexpr std::string_view kColumns[] = {"3", "4", "5", "6"};

const ColumnRule kBase240{
    "240",
    {{+1, "201"}, {+1, "203"}, {-1, "211"}, {-1, "213"}, {-1, "221"}, {-1, "223"}, {-1, "231"}, {-1, "233"}},
    "Значение показателя строки 240 графы {c} должно быть равно строка 201 плюс строка 203, минус строка 211, минус "
    "строка 213, минус строка 221, минус строка 223, минус строка 231, минус строка 233.(Указано в РСВ :{s}, "
    "Расчитано: {x})"};
const ColumnRule kBase241{
    "241",
    {{+1, "202"}, {-1, "212"}, {-1, "222"}, {-1, "232"}},
    "Значение показателя строки 241 графы {c} должно быть равно: строка 202 минус строка 212, минус строка 222, минус "
    "строка 232(Указано в РСВ :{s}, Расчитано: {x})"};
const ColumnRule kBase275{
    "275",
    {{+1, "271"}, {-1, "272"}, {-1, "273"}, {-1, "274"}},
    "Значение показателя строки 275 графы {c} должно быть равно: стр.271-стр.272-стр.273-стр.274 (по соответствующей "
    "графе)(Указано в РСВ :{s}, Расчитано: {x})"};
const ColumnRule kPersons261{
    "261",
    {{+1, "231"}, {+1, "232"}, {+1, "233"}},
    "Если сумма строк 231-233 по графе {c} не равна нулю, то и строка 261 {c} не должна равняться нулю(Строка 261={s}, "
    "Строки 231+232+233={x})",
    Compare::ZeroAgainstNonZero};
const ColumnRule kPersons260{
    "260",
    {{+1, "250"}, {+1, "251"}, {+1, "252"}},
    "Если сумма строк 250-252 по графе {c} не равна нулю, то и строка 260 {c} не должна равняться нулю(Строка 260={s}, "
    "Строки 250+251+252={x})",
    Compare::ZeroAgainstNonZero};
const ColumnRule kPersons260Line252{
    "260",
    {{+1, "252"}},
    "Если строка 252 графа {c} не равна нулю, то и строка 260 {c} не должна равняться нулю(Строка 260={s}, Строка 252={x})",
    Compare::ZeroAgainstNonZero};
// Lines 201 to 203 against line 271: without section 5 they match it (with foreigners' pay, 271
// is not above them); with section 5 the students' payments stand in 271 beside them.
const ColumnRule kNoStudentsEqual{
    "271",
    {{+1, "201"}, {+1, "202"}},
    "Если значение показателя строки 203=0 и не заполнен раздел 5, то должно выполняться равенство: стр.201+ стр.202= "
    "стр.271 по графе {c}",
    Compare::Differs,
    true};
// Only an excess of 271 is a finding: with 201 = 100, 202 = 50 and 203 = 30, a 271 of 180 or less
// passes and 181 does not.
const ColumnRule kNoStudentsNotAbove{
    "271",
    {{+1, "201"}, {+1, "202"}, {+1, "203"}},
    "Если значение показателя строки 203>0 и не заполнен раздел 5, то  должно выполняться неравенство "
    "стр.201+стр.202+стр.203, больше либо равно значению показателя строки 271 по графе {c}",
    Compare::Exceeds,
    true};
const ColumnRule kStudentsBelow{
    "271",
    {{+1, "201"}, {+1, "202"}},
    "Если значение показателя строки 203=0 и заполнен раздел 5, то должно выполняться равенство: стр 201+стр. 202< стр. "
    "271 по графе {c}",
    Compare::FallsShort,
    true};

// Carries no line or column; rules that can point to a cell add them through At.
const Finding kFinding = Error30("РСВР2");
// Well below one kopeck, so it absorbs noise in the comparison without hiding a real difference.
constexpr long double kLineTolerance = 0.001L;

// Whole units decide whether a line counts as filled: 0.3 becomes 0 and is treated as empty.
double Round(double x) { return static_cast<double>(RoundWhole(x)); }

void ColumnPass(Run& run, std::size_t i) {
  const CalcContext& calc = run.calc;
  const std::string_view c = kColumns[i];
  const auto v = [&](std::string_view line) { return calc.Value(line, c); };
  const auto f = [&](std::string_view line) { return calc.Figure(line, c); };
  const auto check = [&](const ColumnRule& rule, long double tolerance) {
    CheckColumnRule(calc, rule, kColumns, i, kFinding, tolerance);
  };
  const long double t = run.subsectionTolerance;
  const std::string column(c);
  // The profile's list settles both which rules apply to the format and the order in which their
  // findings appear.
  for (const ColumnRuleSet rule : run.profile.columnRules) {
    switch (rule) {
      case ColumnRuleSet::Sverka:
      case ColumnRuleSet::SverkaAgainst334: {
        // Leaves the switch only; the loop goes on to the column's next rule.
        if (run.subsectionTariffCode != "03") break;
        const fmt::Amount sum = f("201") + f("202") + f("203");
        // Set, not added: a later subsection with code 03 replaces the sums of an earlier one.
        calc.ctx.ReportValues->Items("31SVERKA")->Items(c)->SetAsAmount(sum);
        if (rule == ColumnRuleSet::SverkaAgainst334 && AmountExceeds(f("334"), sum + fmt::Amount::Whole(1), 0.0001L)) {
          calc.File(kFinding,
                    "Если код тарифа указан 03, то значения в строке 334 подраздела 3.3 должно быть не больше суммы "
                    "показателей строк 201, 202, 203 (увеличенного на 1 руб) подраздела 2.1 по графе " +
                        column);
        }
        break;
      }
      case ColumnRuleSet::Line271: {
        const double line203 = Round(v("203"));
        // Rows of section 5 decide this, not the section's element, so an element without student
        // rows counts as no students.
        const bool students = !run.section5Rows.empty();
        if (line203 == 0) check(students ? kStudentsBelow : kNoStudentsEqual, kLineTolerance);
        if (line203 > 0 && !students) check(kNoStudentsNotAbove, kLineTolerance);
        // With both foreigners' pay and students there is no sum to compare with, so 271 need only
        // be positive after rounding.
        if (line203 > 0 && students && Round(v("271")) <= 0) {
          calc.File(kFinding,
                    "Если значение показателя строки 203>0 и заполнен раздел 5, то значение показателя строки  271 "
                    "должно быть больше 0 по графе " +
                        column);
        }
        break;
      }
      case ColumnRuleSet::Line252: {
        const bool general = run.subsectionTariffCode == "01" || run.subsectionTariffCode == "52" ||
                             run.subsectionTariffCode == "53";
        // The three lines are added as amounts before rounding, so 0.3 in each gives 0.9 and
        // counts as 1; rounding them one by one would give 0.
        const double above = Round((f("231") + f("232") + f("233")).ToDouble());
        if (general && above > 0 && Round(v("252")) <= 0) {
          calc.File(kFinding,
                    "Если при указанном коде тарифа 01, 52, 53 сумма значений строк 231, 232, 233 больше 0, то и "
                    "значение в строке 252 подраздела 2.1 больше 0");
        }
        break;
      }
      case ColumnRuleSet::Base240:
        check(kBase240, t);
        break;
      case ColumnRuleSet::Base241:
        check(kBase241, t);
        break;
      case ColumnRuleSet::Persons261:
        // Zero tolerance, because the persons rules ask whether a line is zero and not how far it
        // is from a sum.
        check(kPersons261, 0);
        break;
      case ColumnRuleSet::Persons260:
        check(kPersons260, 0);
        break;
      case ColumnRuleSet::Persons260Line252:
        check(kPersons260Line252, 0);
        break;
      case ColumnRuleSet::Persons260Title:
        // The count as the title gives it, not as the tolerance takes it.
        if (AmountExceeds(v("260"), calc.ctx.PackageFacts->Items("РСВ")->Items("КоличествоЗЛ")->AsFloat(), kLineTolerance)) {
          calc.File(kFinding.At(260, fmt::StrToIntDef(c, 0)),
                    "Стр.260 по графе " + column +
                        " не может быть больше количества застрахованных лиц, отраженных на титульном листе ");
        }
        break;
      case ColumnRuleSet::Base275:
        check(kBase275, t);
        break;
    }
  }
}

}  // namespace

// Keeps a headcount within 0 and the maximum, so a negative count cannot make a tolerance negative
// and an absurdly large one cannot make it swallow real differences. The additional tariffs use it
// too.
long double PersonsForTolerance(double count) { return std::clamp<long double>(count, 0, kMaxPersonsForTolerance); }

void TariffCodeRules(Run& run) {
  const CalcContext& calc = run.calc;
  const std::string& code = run.subsectionTariffCode;
  // A code without an entry, such as 01, passes through with no demand on section 3.
  for (const PresenceRule& rule : kPresenceRules) {
    if (rule.code != code) continue;
    const bool present = std::any_of(std::begin(rule.subsections), std::end(rule.subsections),
                                     [&](std::string_view s) { return !s.empty() && Section3Has(run, s); });
    if (!present) calc.File(kFinding, rule.message);
  }
  // Only ever raised here, never cleared, so a single subsection outside 01, 52 and 53 marks the
  // whole calculation.
  if (code != "01" && code != "52" && code != "53") calc.ctx.HasOtherTariffs = true;
  const double persons = calc.ctx.PackageFacts->Items("РСВ")->Items("КоличествоЗЛ")->AsFloat();
  // Half a kopeck for each person plus a thousandth: 200 persons allow 1.001, and a headcount of 0
  // still leaves 0.001.
  run.subsectionTolerance = static_cast<double>(PersonsForTolerance(persons) * 0.005L + 0.001L);
  if (run.profile.line334 && !run.section3.empty() && run.section3.front().SelectSingleNode(std::string(kSubsection33))) {
    ReadCalcRow(calc.ctx, calc.Title, calc.FileName, "334", run.section3.front(),
                std::string(kSubsection33) + "/ФондОплатыТруда/РасчетСумм", true);
  }
}

// Finishes all rules of one column before the next, so the findings are grouped by column.
void ColumnRules(Run& run) {
  for (std::size_t i = 0; i < std::size(kColumns); ++i) ColumnPass(run, i);
}

}  // namespace rovlak::calc::rsv2012
