/*
 * Recomputes accrued contributions from base lines and rates and files a finding where the
 * reported figure is too far off. The period and month checks take the same path: Bases pairs base
 * lines with their rates, CumulativeExpected gives the expected amount, Fill builds the text and
 * Compare decides whether to file. A separate check holds the three months against the period
 * column without using rates. The code reads figures already held by the CalcContext, so the lines
 * must be loaded beforehand.
 */
#include "calc/rsv2010/Accruals.h"

#include <string>
#include <vector>

#include "calc/common/Numbers.h"
#include "engine/core/Helpers.h"
#include "platform/format/format.h"
#include "platform/text/text.h"

namespace rovlak::calc::rsv2010 {
namespace {

// Indexed by the numeric value of AccrualText, so the order must follow the enum: two cohorts,
// funded, medical. The month texts below depend on the same order.
constexpr const char* kPeriodTexts[] = {
    "Неправильный расчет по тарифу: Стр. {K} гр.3= (стр.{B1}гр.3)*тариф для лиц 1966г.р и старше+(стр.{B2}гр.3)*тариф "
    "для лиц 1967г.р и моложе)(значение округляем), текущее значение: ",
    "Неправильный расчет по тарифу: Стр. {K} гр.3= (стр.{B1}гр.3)*тариф для лиц 1967г.р и моложе)(значение округляем), "
    "текущее значение: ",
    "Неправильный расчет по тарифу: Стр. {K} гр.3= (стр.{B1}гр.3)*тариф {P})(значение округляем), текущее значение: ",
};

constexpr const char* kMonthTexts[] = {
    "Неправильный расчет по тарифу: Стр. {K} гр.{c}= ((стр.{B1}гр.3 {L1})*тариф для лиц 1966г.р и старше +(стр.{B2}гр.3 "
    "{L2})*тариф для лиц 1967г.р и моложе) – ((стр.{B1}гр.3 - стр.{B1}гр.4 - стр.{B1}гр.5 - стр.{B1}гр.6)*тариф для лиц "
    "1966г.р и старше + (стр.{B2}гр.3 - стр.{B2}гр.4 - стр.{B2}гр.5 - стр.{B2}гр.6)*тариф для лиц 1967г.р и "
    "моложе)(значение округляем) {E} Полученный результат округляем, текущее значение: ",
    "Неправильный расчет по тарифу: Стр. {K} гр.{c}= ((стр.{B1}гр.3 {L1})*тариф накопительной части для лиц 1967г.р и "
    "моложе) – ((стр.{B1}гр.3 - стр.{B1}гр.4 - стр.{B1}гр.5 - стр.{B1}гр.6)*тариф для лиц 1967г.р и моложе)(значение "
    "округляем) {E} Полученный результат округляем, текущее значение: ",
    // One text in two pieces: the parentheses tell clang the join is meant (-Wstring-concatenation).
    ("Неправильный расчет по тарифу: Стр. {K} гр.{c} = ((стр.{B1} гр.3 {L1})* тариф) – ((стр.{B1}гр.3 - стр.{B1}гр.4 - "
     "стр.{B1}гр.5 - стр.{B1}гр.6)) * тариф (значение округляем) {E} Полученный результат округляем, текущее значение: "),
};

// "-Стр " + line + " гр." + m for each month m in [from, to].
std::string Months(std::string_view line, int from, int to) {
  // Stays empty when from is greater than to, which lets the first and last month drop a clause.
  // For line "210", months 5 to 6 give "-Стр 210 гр.5-Стр 210 гр.6".
  std::string out;
  for (int m = from; m <= to; ++m) out.append("-Стр ").append(line).append(" гр.").append(std::to_string(m));
  return out;
}

std::string Fill(const char* pattern, const AccrualRule& rule, int column) {
  std::string s = text::ReplaceAll(pattern, "{K}", rule.line);
  s = text::ReplaceAll(s, "{B1}", rule.named[0]);
  s = text::ReplaceAll(s, "{B2}", rule.named[1]);
  s = text::ReplaceAll(s, "{P}", rule.bases[0].part);
  s = text::ReplaceAll(s, "{c}", std::to_string(column));
  // The base is cumulative up to the checked month, so the text subtracts the later months: column
  // 4 lists 5 and 6, column 6 lists none.
  s = text::ReplaceAll(s, "{L1}", Months(rule.named[0], column + 1, 6));
  s = text::ReplaceAll(s, "{L2}", Months(rule.named[1], column + 1, 6));
  // Names the accruals of the earlier months, which the text also subtracts: none for column 4,
  // columns 4 and 5 for column 6.
  return text::ReplaceAll(s, "{E}", Months(rule.line, 4, column - 1));
}

std::vector<RateBase> Bases(const CalcContext& calc, const AccrualRule& rule, std::string_view year,
                            std::string_view rateKey) {
  std::vector<RateBase> bases;
  // A base without a line is an unused slot and is skipped, so a rule may rest on one base or two.
  // The bases keep the order of the rule.
  for (const RatedLine& b : rule.bases)
    if (!b.line.empty()) bases.push_back(BaseOf(calc, {b.line}, Rate(calc.ctx, year, rateKey, b.part)));
  return bases;
}

// Files only when the two amounts differ by more than the tolerance. The text must end just before
// the current value, because both amounts are appended to it.
void Compare(const CalcContext& calc, const AccrualRule& rule, int column, double expected, long double tolerance,
             const Finding& finding, const std::string& text) {
  const double reported = calc.Value(rule.line, std::to_string(column));
  if (!AmountsDiffer(reported, expected, tolerance)) return;
  calc.File(finding.At(fmt::StrToIntDef(rule.line, 0), column),
            text + F(reported) + ", ожидаемое значение " + F(expected));
}

}  // namespace

void CheckPeriodAccrual(const CalcContext& calc, const AccrualRule& rule, std::string_view year,
                        std::string_view rateKey, const Finding& finding) {
  // Column 3 covers the whole period, so no earlier month accruals are passed. With 1000 expected,
  // a reported 1003 passes and 1004 is filed.
  const double expected = CumulativeExpected(Bases(calc, rule, year, rateKey), 3, 0, 0);
  Compare(calc, rule, 3, expected, 3, finding, Fill(kPeriodTexts[static_cast<int>(rule.text)], rule, 3));
}

void CheckMonthAccrual(const CalcContext& calc, const AccrualRule& rule, std::string_view year,
                       std::string_view rateKey, int column, const Finding& finding) {
  // The earlier months enter as reported in columns 4 and 5, not as recomputed. The rule's months
  // pointer is dereferenced here, so a rule used for months must have it set.
  const double expected = CumulativeExpected(Bases(calc, rule, year, rateKey), column, calc.Value(rule.line, "4"),
                                             calc.Value(rule.line, "5"), *rule.months);
  Compare(calc, rule, column, expected, 1, finding, Fill(kMonthTexts[static_cast<int>(rule.text)], rule, column));
}

void CheckMonthsWithinPeriod(const CalcContext& calc, std::span<const std::string_view> lines, std::string_view group) {
  for (std::string_view line : lines) {
    // Added as Amount and compared with no tolerance, so one cent too many counts: 100.00 + 100.00
    // + 100.01 against 300.00 is filed. A sum equal to column 3 or below it passes.
    const fmt::Amount months = calc.Figure(line, "4") + calc.Figure(line, "5") + calc.Figure(line, "6");
    if (!AmountExceeds(months, calc.Figure(line, "3"), 0)) continue;
    calc.File(Error30(group, fmt::StrToIntDef(line, 0), 3),
              "Сумма граф 4, 5, 6 в строке " + std::string(line) + " не должна превышать показателя в графе 3 данной строки");
  }
}

}  // namespace rovlak::calc::rsv2010
