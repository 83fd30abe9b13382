// The two RV-3 calculations are one check with a variant each: where the tariff code and the base
// stand, which section-1 lines exist, and which of the closing rules apply.
#include "calc/rv3/Rv3.h"

#include <span>
#include <string>

#include "calc/common/Comparison.h"
#include "calc/common/RateRule.h"
#include "calc/common/Unchecked.h"
#include "engine/address/Address.h"
#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
#include "platform/format/format.h"
#include "platform/text/text.h"
#include "platform/xml/xml.h"
#include "rates/CalcRow.h"

namespace rovlak {
namespace {

using calc::Compare;
using calc::ComparisonRow;
using calc::Error30;

constexpr const char* kGroup = "РВ3Р1";
constexpr const char* kDebtGroup = "РВ3Р3";
constexpr const char* kSection1 = "РасчетПоНачисленнымИуплаченнымВзносам";

// A line of section 1 or of the debt section: an amount under its element, 0 when absent.
struct AmountLine {
  std::string_view line;
  std::string_view path;
};

// A base row in the sums layout: the base section's own children for an empty path.
struct BaseRow {
  std::string_view line;
  std::string_view path;
};

struct Variant {
  calc::CalcProfile profile;
  std::string_view tariffElement;
  std::string_view baseSection;
  std::span<const AmountLine> lines;
  std::span<const BaseRow> baseRows;
  std::string_view rateRow;  // the base of the rate rules
  bool openingRule2010;      // line 100 of a calculation for 2010 is 0
  bool negativeAccrualRule;  // lines 110 to 114 are not negative
  std::span<const ComparisonRow> closingRules;  // section-1 lines against each other
  std::span<const ComparisonRow> baseRules;     // the base rows against each other
  std::string_view debtSection;  // empty: the form has none
};

#define ACCRUED "НачисленоСначалаРасчетногоПериода/"
#define PAID "УплаченоСначалаРасчетногоПериода/"

constexpr AmountLine kFlightCrewLines[] = {
    {"100", "ОстатокВзносовНаНачалоРасчетногоПериода/СуммаВзноса"},
    {"110", ACCRUED "ВсегоСначалаРасчетногоПериода/СуммаВзноса"},
    {"111", ACCRUED "ПоследниеТриМесяца1/СуммаВзноса"},
    {"112", ACCRUED "ПоследниеТриМесяца2/СуммаВзноса"},
    {"113", ACCRUED "ПоследниеТриМесяца3/СуммаВзноса"},
    {"114", ACCRUED "ПоследниеТриМесяцаИтого/СуммаВзноса"},
    {"120", "ДоначисленоСначалаРасчетногоПериода/СуммаВзноса"},
    {"130", "ВсегоКуплате/СуммаВзноса"},
    {"140", PAID "ВсегоСначалаРасчетногоПериода/СуммаВзноса"},
    {"141", PAID "ПоследниеТриМесяца1/СуммаВзноса"},
    {"142", PAID "ПоследниеТриМесяца2/СуммаВзноса"},
    {"143", PAID "ПоследниеТриМесяца3/СуммаВзноса"},
    {"144", PAID "ПоследниеТриМесяцаИтого/СуммаВзноса"},
    {"150", "ОстатокВзносовНаКонецРасчетногоПериода/СуммаВзноса"},
};

constexpr AmountLine kSocialSecurityLines[] = {
    {"100", "ОстатокВзносовНаНачалоРасчетногоПериода/СуммаВзноса"},
    {"110", ACCRUED "ВсегоСначалаРасчетногоПериода/СуммаВзноса"},
    {"111", ACCRUED "ПоследниеТриМесяца1/СуммаВзноса"},
    {"112", ACCRUED "ПоследниеТриМесяца2/СуммаВзноса"},
    {"113", ACCRUED "ПоследниеТриМесяца3/СуммаВзноса"},
    {"114", "ИтогоПоследниеТриМесяца/СуммаВзноса"},
    {"130", "ВсегоКуплатеСначалаРасчетногоПериода/СуммаВзноса"},
    {"140", PAID "ВсегоСначалаРасчетногоПериода/СуммаВзноса"},
    {"141", PAID "ПоследниеТриМесяца1/СуммаВзноса"},
    {"142", PAID "ПоследниеТриМесяца2/СуммаВзноса"},
    {"143", PAID "ПоследниеТриМесяца3/СуммаВзноса"},
    {"150", "ОстатокВзносовНаКонецРасчетногоПериода/СуммаВзноса"},
};

#undef ACCRUED
#undef PAID

constexpr AmountLine kDebtLines[] = {
    {"510", "ОстатокЗадолженностиНаНачалоРасчетногоПериода/СуммаВзноса"},
    {"520", "УплаченоВотчетномПериоде/СуммаВзноса"},
    {"530", "ОстатокЗадолженностиНаКонецРасчетногоПериода/СуммаВзноса"},
};

constexpr BaseRow kFlightCrewBase[] = {{"200", ""}};
constexpr BaseRow kSocialSecurityBase[] = {
    {"200", "СуммаВыплатИиныхВознагражденийНачисленных"},
    {"210", "СуммыНеПодлежащиеОбложениюСтраховымиВзносами"},
    {"220", "БазаДляНачисленияВзносов"},
};

// The expected accruals of lines 110 to 113 from the rate row ({B}), each within 1.
struct RateRuleText {
  int column;  // of the cumulative rule
  std::string_view line;
  std::string_view text;
};
constexpr RateRuleText kRateRules[] = {
    {3, "110",
     "Значение показателя по графе 3 строки 110 должно быть равно произведению показателя графы 3 строки {B} на "
     "дополнительный тариф. Текущее значение: "},
    {4, "111",
     "Стр.111гр.3=(стр.{B}гр.3-стр.{B}гр.5-стр.{B}гр.6)*тариф-(стр.{B}гр.3-стр.{B}гр.4-стр.{B}гр.5-стр.{B}гр.6)*"
     "тариф(значение округляем. Полученный результат округляем. Текущее значение: "},
    {5, "112",
     "Стр.112гр.3=(стр.{B}гр.3-стр.{B}гр.6)*тариф–(стр.{B}гр.3-стр.{B}гр.4-стр.{B}гр.5-стр.{B}гр.6)*тариф(округляем)-"
     "стр.111гр.3. Полученный результат округляем. Текущее значение: "},
    {6, "113",
     "Значение показателя по графе 3 строки 113 должно быть равно произведению показателя графы 6 строки {B} на "
     "дополнительный тариф. Текущее значение: "},
};
constexpr long double kRateTolerance = 1;

constexpr std::string_view kOpening2010Text = "Строка 100 в  Расчете за 2010 год должна быть равна  \"0\" ";
constexpr std::string_view kNegativeText =
    "Все значения Расчета, кроме строк 100,130, 140-144, 150 должны иметь положительное значение";

const ComparisonRow kAccrualCoversMonths{
    {"114", "3"},
    {{+1, {"110", "3"}}},
    Compare::Exceeds,
    0,
    Error30(kGroup, 110, 3),
    "Значение показателя строки 110 «Начислено взносов по дополнительному тарифу с начала расчетного периода» должно "
    "быть больше или равно строки 114 Расчета за последние три месяца отчетного периода"};

#define BALANCE_150                                                                                                 \
  {{"150", "3"}, {{+1, {"130", "3"}}, {-1, {"140", "3"}}}, Compare::Differs, 0.001L, Error30(kGroup, 150, 3),       \
   "Показатель строки 150 «Остаток взносов по дополнительному тарифу, подлежащих уплате на конец отчетного периода» " \
   "должен быть равен разности строк 130 и 140"}
#define MONTHS_WITHIN(row, tolerance)                                                                    \
  {{#row, "3"}, {{+1, {#row, "4"}}, {+1, {#row, "5"}}, {+1, {#row, "6"}}}, Compare::FallsShort, tolerance,  \
   Error30(kGroup, row, 3),                                                                              \
   "Показатель графы 3 строки " #row " Расчета за отчетный период должен быть больше или равен сумме граф " \
   "4-6 строки " #row " Расчета за отчетный период"}
#define BASE_IS_PAYMENTS_LESS_EXEMPT(column)                                                                  \
  {{"220", #column}, {{+1, {"200", #column}}, {-1, {"210", #column}}}, Compare::Differs, 0.001L,             \
   Error30(kGroup, 220, column),                                                                              \
   "Показатель графы {c} строки 220 Расчета должен равнятся разности строк 200 и 210 по указанной графе"}

const ComparisonRow kFlightCrewClosing[] = {
    {{"114", "3"},
     {{+1, {"111", "3"}}, {+1, {"112", "3"}}, {+1, {"113", "3"}}},
     Compare::Differs,
     0.001L,
     Error30(kGroup, 114, 3),
     "Значение показателя строки 114 «Итого» должно быть равно сумме строк 111-113"},
    {{"130", "3"},
     {{+1, {"100", "3"}}, {+1, {"110", "3"}}, {+1, {"120", "3"}}},
     Compare::Differs,
     0.001L,
     Error30(kGroup, 130, 3),
     "Значение показателя строки 130 «Всего к уплате» должно быть равно сумме строк 100, 110 и 120"},
    {{"144", "3"},
     {{+1, {"141", "3"}}, {+1, {"142", "3"}}, {+1, {"143", "3"}}},
     Compare::Differs,
     0.001L,
     Error30(kGroup, 144, 3),
     "Значение показателя строки 144 «Итого» должно быть равно сумме строк 141-143"},
    BALANCE_150,
};

const ComparisonRow kFlightCrewBaseRules[] = {
    // Months adding up in decimal equal column 3 (100000.10 + 200000.20 + 300000.30 against
    // 600000.60); a thousandth of a kopeck over it counts.
    MONTHS_WITHIN(200, 0),
};

const ComparisonRow kSocialSecurityClosing[] = {
    {{"114", "3"},
     {{+1, {"111", "3"}}, {+1, {"112", "3"}}, {+1, {"113", "3"}}},
     Compare::Differs,
     0.001L,
     Error30(kGroup, 114, 3),
     "Значение показателя строки 114 ({s}) «Итого» должно быть равно сумме строк 111-113({x})"},
    {{"130", "3"},
     {{+1, {"100", "3"}}, {+1, {"110", "3"}}},
     Compare::Differs,
     0.001L,
     Error30(kGroup, 130, 3),
     "Значение показателя строки 130 «Всего к уплате» должно быть равно сумме строк 100, 110"},
    {{"140", "3"},
     {{+1, {"141", "3"}}, {+1, {"142", "3"}}, {+1, {"143", "3"}}},
     Compare::FallsShort,
     0.001L,
     Error30(kGroup, 140, 3),
     "Значение показателя строки 140({s}) «Итого» должно быть больше или равно сумме строк 141-143 ({x})"},
    BALANCE_150,
};

const ComparisonRow kSocialSecurityBaseRules[] = {
    MONTHS_WITHIN(200, 0.001L),
    MONTHS_WITHIN(210, 0.001L),
    MONTHS_WITHIN(220, 0.001L),
    BASE_IS_PAYMENTS_LESS_EXEMPT(3),
    BASE_IS_PAYMENTS_LESS_EXEMPT(4),
    BASE_IS_PAYMENTS_LESS_EXEMPT(5),
    BASE_IS_PAYMENTS_LESS_EXEMPT(6),
};

#undef BALANCE_150
#undef MONTHS_WITHIN
#undef BASE_IS_PAYMENTS_LESS_EXEMPT

const ComparisonRow kDebtRule{{"530", "3"},
                              {{+1, {"510", "3"}}, {-1, {"520", "3"}}},
                              Compare::Differs,
                              0.001L,
                              Error30(kDebtGroup, 530, 3),
                              "Строка 530 графа должна быть равна разности строк 510 и 520. Текущее значение: {s}, "
                              "ожидаемое значение: {x}"};

const Variant kFlightCrew{
    {"РАСЧЕТ_ПО_ВЗНОСАМ_ПО_ДОПОЛНИТЕЛЬНОМУ_ТАРИФУ_ЛЭВС"},
    "КодУстановленногоТарифа",
    "РасчетБазыДляНачисленияВзносовПоДополнительномуТарифу",
    kFlightCrewLines,
    kFlightCrewBase,
    "200",
    true,
    false,
    kFlightCrewClosing,
    kFlightCrewBaseRules,
    "СведенияОзадолженностиПоВзносамПоДополнительномуТарифуПоСостояниюНа31.12.2009",
};

const Variant kSocialSecurity{
    {"РАСЧЕТ_ПО_ВЗНОСАМ_НА_ДОПОЛНИТЕЛЬНОЕ_СОЦИАЛЬНОЕ_ОБЕСПЕЧЕНИЕ"},
    "КодТарифа",
    "РасчетБазыДляНачисленияВзносовНаДополнительноеСоциальноеОбеспечение",
    kSocialSecurityLines,
    kSocialSecurityBase,
    "220",
    false,
    true,
    kSocialSecurityClosing,
    kSocialSecurityBaseRules,
    "",
};

// ReportValues[line]["3"] of every line; an absent element or a text that is no number reads 0.
void ReadAmounts(const calc::CalcContext& calc, const xml::Node& section, std::span<const AmountLine> lines) {
  for (const AmountLine& l : lines)
    calc.ctx.ReportValues->Items(l.line)->Items("3")->SetAsAmount(ReadAmount(section.SelectSingleNode(l.path).Text()));
}

// One finding however many of lines 110 to 114 are negative.
void CheckNegativeAccruals(const calc::CalcContext& calc) {
  for (const char* line : {"110", "111", "112", "113", "114"})
    if (calc.Value(line, "3") < 0) {
      calc.File(Error30(kGroup), kNegativeText);
      return;
    }
}

// Line 110 over the period and lines 111 to 113 month by month, every expected amount rounded
// once and kept whole in extended precision: at 14 % a base above 15.3 billion roubles accrues more
// than 2 147 483 647, and no base is too large to check.
void CheckRateRules(const calc::CalcContext& calc, const Variant& v) {
  // The rate is held as a Double, as the table's per cent divided by 100.
  const double rate = static_cast<double>(calc::Rate(calc.ctx, calc.YearText, calc.Text(v.tariffElement), "РВ3"));
  const calc::RateBase base[] = {calc::BaseOf(calc, {v.rateRow}, rate)};
  const double accrued1 = calc.Value("111", "3");
  const double accrued2 = calc.Value("112", "3");
  for (const RateRuleText& rule : kRateRules) {
    const double expected = calc::CumulativeExpected(base, rule.column, accrued1, accrued2, calc::kAllNudged);
    const double reported = calc.Value(rule.line, "3");
    if (!AmountsDiffer(reported, expected, kRateTolerance)) continue;
    calc.File(Error30(kGroup, fmt::StrToIntDef(rule.line, 0), 3),
              text::ReplaceAll(rule.text, "{B}", v.rateRow) + calc::F(reported) +
                  ", ожидаемое значение: " + calc::F(expected));
  }
}

// Whether section 1 accrues anything: lines 110 to 114, which the rate rules check against the base.
bool Accrues(const xml::Node& section1, std::span<const AmountLine> lines) {
  if (!section1) return false;
  for (const AmountLine& l : lines)
    if (l.line >= "110" && l.line <= "114" && calc::HoldsFigures(section1.SelectSingleNode(l.path))) return true;
  return false;
}

void CheckRv3(CheckContext& ctx, const Variant& v, std::string_view Title, std::string_view FileName,
              const xml::Document& Report) {
  calc::CalcContext calc(ctx, v.profile, std::string(FileName), Report);
  calc.Title = Title;
  CheckAddress(ctx, calc.Title, calc.FileName, calc.Select("АдресРегистрации"), 0);

  const xml::Node section1 = calc.Select(kSection1);
  const xml::Node base = calc.Select(v.baseSection);
  // The accruals of section 1 and the base are checked against each other: either alone is checked
  // by no rule. A section 1 that accrues nothing (a debt and its payment) needs no base.
  if (!base && Accrues(section1, v.lines))
    calc.File(calc::Unchecked(kGroup),
              "Раздел 1 не проверен: в расчете отсутствует расчет базы для начисления взносов");
  if (!section1 && calc::HoldsFigures(base))
    calc.File(calc::Unchecked(kGroup),
              "Расчет базы для начисления взносов не проверен: в расчете отсутствует раздел 1");
  // The rules that compare section-1 lines with each other need no base and run without it.
  if (section1) {
    ReadAmounts(calc, section1, v.lines);
    if (v.negativeAccrualRule) CheckNegativeAccruals(calc);
    if (base)
      for (const BaseRow& row : v.baseRows)
        ReadCalcRow(ctx, calc.Title, calc.FileName, row.line, base, row.path, false);
    if (v.openingRule2010 && calc.YearText == "2010" && calc.Value("100", "3") != 0)
      calc.File(Error30(kGroup, 100, 3), kOpening2010Text);
    calc::Evaluate(calc, kAccrualCoversMonths);
    if (base) CheckRateRules(calc, v);
    calc::EvaluateAll(calc, v.closingRules);
    if (base) calc::EvaluateAll(calc, v.baseRules);
  }

  if (v.debtSection.empty()) return;
  if (const xml::Node debt = calc.Select(v.debtSection)) {
    ReadAmounts(calc, debt, kDebtLines);
    calc::Evaluate(calc, kDebtRule);
  }
}

}  // namespace

void CheckFlightCrewCalc(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                         const xml::Document& Report) {
  CheckRv3(ctx, kFlightCrew, Title, FileName, Report);
}

void CheckAddSocialSecurityCalc(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                                const xml::Document& Report) {
  CheckRv3(ctx, kSocialSecurity, Title, FileName, Report);
}

}  // namespace rovlak
