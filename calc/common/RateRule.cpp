/*
 * Recomputes an accrual line from its bases and rates and files a finding for each column that is
 * off. Callers obtain fractions from Rate and bases from BaseOf, then pass them with tolerances to
 * CheckCumulativeRate, which asks CumulativeExpected for each column. Products stay in extended
 * precision until the expected figure is returned as a Double, except where the rounding policy
 * narrows them earlier.
 */
#include "calc/common/RateRule.h"

#include <algorithm>
#include <string>

#include "calc/common/Numbers.h"
#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
#include "platform/format/format.h"

namespace rovlak::calc {

// A rate stored as 22 comes back as 0.22. A key missing at any level ends in 0, which makes the
// expected accrual on that base 0 as well.
long double Rate(const CheckContext& ctx, std::string_view year, std::string_view code, std::string_view part) {
  MultiArrayPtr node = ctx.RateTable->Lookup(year);
  if (node) node = node->Lookup(code);
  if (node && !part.empty()) node = node->Lookup(part);
  return node ? static_cast<long double>(node->AsFloat()) / 100 : 0;
}

RateBase BaseOf(const CalcContext& calc, std::initializer_list<std::string_view> lines, long double rate) {
  static constexpr const char* kColumns[] = {"3", "4", "5", "6"};
  RateBase base{{}, rate};
  for (int i = 0; i < 4; ++i) {
    fmt::Amount sum;
    // The lines are added as exact decimals and converted once per column, so no binary error
    // builds up in the sum.
    for (std::string_view line : lines) sum += calc.Figure(line, kColumns[i]);
    base.columns[i] = sum.ToLongDouble();
  }
  return base;
}

namespace {

// The base from the start of the period through the month of `column` (3: the whole period).
long double Through(const RateBase& b, int column) {
  // Index 0 is column 3, so c[2] and c[3] are columns 5 and 6. For columns 600, 100, 100, 100 the
  // base is 400 through column 4, 500 through column 5 and 600 through column 6.
  const auto& c = b.columns;
  switch (column) {
    case 4:
      return c[0] - c[2] - c[3];
    case 5:
      return c[0] - c[3];
    default:
      return c[0];
  }
}

long double Before(const RateBase& b) { return b.columns[0] - b.columns[1] - b.columns[2] - b.columns[3]; }

long double Apply(long double (*round)(long double), long double x) { return round ? round(x) : x; }

}  // namespace

double CumulativeExpected(std::span<const RateBase> bases, int column, double a4, double a5,
                          const MonthRounding& rounding) {
  long double through = 0;
  for (const RateBase& b : bases) through += Through(b, column) * b.rate;
  // Column 3 leaves before the Double narrowing and the month rounding, so just the period
  // rounding applies to it.
  if (column == 3) return static_cast<double>(Apply(rounding.period, through));
  if (rounding.throughAsDouble) through = static_cast<double>(through);
  long double before = 0;
  for (const RateBase& b : bases) before += Before(b) * b.rate;
  // With columns 600, 100, 100, 100 and rate 0.1, column 4 gives 40 - 30 = 10, and column 5 gives
  // 50 - 30 - 10 = 10 when a4 is 10.
  long double expected = through - Apply(rounding.before, before);
  // The reported month is subtracted, not the expected one, so a deviation in column 4 is made up
  // in column 5: with a4 at 12 the example above expects 8.
  if (column == 5) expected -= a4;
  // The cast makes the two months add up in extended precision instead of as Doubles.
  if (column == 6) expected -= static_cast<long double>(a4) + a5;
  return static_cast<double>(Apply(rounding.result, expected));
}

Tolerances HeadcountTolerances(const CalcContext& calc, std::string_view headcountLine) {
  const double months = std::max({calc.Value(headcountLine, "4"), calc.Value(headcountLine, "5"),
                                  calc.Value(headcountLine, "6")});
  // For 100 insured persons the tolerance is 0.5 + 0.006 = 0.506; with a headcount of 0 it is
  // still 0.006.
  return {0.005L * calc.Value(headcountLine, "3") + 0.006L, 0.005L * months + 0.006L};
}

void CheckCumulativeRate(const CalcContext& calc, const CumulativeRule& rule, std::span<const RateBase> bases,
                         const Tolerances& tolerances) {
  const double a4 = calc.Value(rule.accrualLine, "4");
  const double a5 = calc.Value(rule.accrualLine, "5");
  // A line set in the finding changes where it is shown; the figures still come from accrualLine.
  const std::int32_t line = rule.finding.line != 0 ? rule.finding.line : fmt::StrToIntDef(rule.accrualLine, 0);
  for (int column = 3; column <= 6; ++column) {
    const double reported = calc.Value(rule.accrualLine, std::to_string(column));
    const double expected = CumulativeExpected(bases, column, a4, a5);
    const long double tolerance = column == 3 ? tolerances.period : tolerances.monthly;
    if (!AmountsDiffer(reported, expected, tolerance)) continue;
    // Messages and legends start at column 3, so column 3 takes index 0 and column 6 index 3.
    const std::size_t i = static_cast<std::size_t>(column - 3);
    std::string text(rule.messages[i]);
    text.append(F(reported)).append(", Расчитано: ").append(F(expected)).append(")").append(rule.legends[i]);
    calc.File(rule.finding.At(line, column), text);
  }
}

}  // namespace rovlak::calc
