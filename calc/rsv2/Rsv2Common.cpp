/*
 * Turns a period of activity into the fixed contribution due for it and files the findings that
 * several checkers share. Date texts become date numbers through LibraryDate or YmdDate,
 * MeasurePeriod splits the period into days and whole months, and FixedAmount prices these with a
 * rate and minimum wage found by RateFigure. RunningTotal adds such amounts and writes each new
 * sum into a store entry, where the comparison rules can read it by key. The line checks work on
 * stored values, so the report lines must be read into the store first.
 */
#include "calc/rsv2/Rsv2Common.h"

#include "calc/common/Comparison.h"
#include "engine/core/Context.h"
#include "platform/format/format.h"

namespace rovlak::rsv2 {

// Example: 15.01.2010 to 20.03.2010 gives Kn 31, Dn 17, Ko 31, Do 20 and M 1, for February alone.
PeriodQuantities MeasurePeriod(double S, double E) {
  int ys = 0, ms = 0, ds = 0, ye = 0, me = 0, de = 0;
  fmt::DecodeDate(S, ys, ms, ds);
  fmt::DecodeDate(E, ye, me, de);
  PeriodQuantities p{};
  p.Kn = fmt::DaysInMonth(ys, ms);
  p.Dn = p.Kn - ds + 1;
  p.Ko = fmt::DaysInMonth(ye, me);
  p.Do = de;
  // Whole months across years: a period from December to January has none, not minus twelve.
  p.M = 12.0 * (ye - ys) + me - ms - 1;
  // Within a single month M is -1, which cancels the overlap of Dn and Do: 10.05 to 20.05 gives
  // 22/31 + 20/31 - 1 = 11/31, the eleven days worked.
  return p;
}

double FixedAmount(long double rate, long double minWage, const PeriodQuantities& p, int factor,
                   FixedAmountForm form) {
  const long double whole = rate * minWage * p.M;
  // The order of multiplication and division can change the last bits of the result, so each form
  // keeps its own.
  const long double first = form.dayRatioFirst ? rate * minWage * (static_cast<long double>(p.Dn) / p.Kn)
                                               : rate * minWage * p.Dn / p.Kn;
  const long double last = form.dayRatioFirst ? rate * minWage * (static_cast<long double>(p.Do) / p.Ko)
                                              : rate * minWage * p.Do / p.Ko;
  // The rate is in per cent, hence the division by 100. The factor is applied before the rounding,
  // so the product is rounded once.
  const long double amount = factor * (whole + first + last) / 100;
  // A half goes to the even cent: 0.125 becomes 12.5 cents, then 12, then 0.12.
  const long double cents = fmt::RoundHalfEvenWhole(amount * 100);
  return static_cast<double>(form.centsTimesHundredth ? cents * 0.01L : cents / 100);
}

double RateFigure(const MultiArrayPtr& table, std::initializer_list<std::string_view> keys) {
  MultiArrayPtr node = table;
  for (std::string_view key : keys) {
    // Tested before each step, so a missing level ends the walk with 0 and the amount computed
    // from it is 0 too.
    if (!node) return 0;
    node = node->Lookup(key);
  }
  return node ? node->AsFloat() : 0;
}

double LibraryDate(std::string_view text) {
  double date = 0;
  return fmt::TryStrToDate(text, date) ? date : 0;
}

double YmdDate(std::string_view text) {
  double date = 0;
  return fmt::TryStrToDateYmd(text, date) ? date : 0;
}

int YearOf(double date) {
  int y = 0, m = 0, d = 0;
  fmt::DecodeDate(date, y, m, d);
  return y;
}

std::string Money(double v) { return fmt::FormatFixed(v, 2, true); }

MultiArrayPtr Stored(CheckContext& ctx, std::string_view line, std::string_view column) {
  return ctx.ReportValues->Items(line)->Items(column);
}

// The zero is stored at once, so the entry holds a figure even when nothing is ever added.
RunningTotal::RunningTotal(MultiArrayPtr node) : node_(std::move(node)) { node_->SetAsAmount(sum_); }

void RunningTotal::Add(const fmt::Amount& amount) {
  sum_ += amount;
  node_->SetAsAmount(sum_);
}

std::string_view ColumnKey(int column) {
  static constexpr std::string_view kKeys[] = {"3", "4", "5", "6", "7", "8", "9", "10"};
  // The column must lie in 3 to 10: 3 takes index 0 and 10 takes index 7.
  return kKeys[column - 3];
}

void CheckLine130(const calc::CalcContext& calc, int column) {
  const std::string_view c = ColumnKey(column);
  calc::Evaluate(calc, {{"130", c},
                        {{+1, {"100", c}}, {+1, {"110", c}}, {+1, {"120", c}}},
                        calc::Compare::Differs,
                        0.001L,
                        calc::Error30("РСВ2Р1", 130, column),
                        "Строка 130 графа {c} должна быть равна сумме строк 100, 110 и 120 по данной графе. Текущее "
                        "значение: {s}, ожидаемое значение: {x}"});
}

void CheckLine150(const calc::CalcContext& calc, int column) {
  const std::string_view c = ColumnKey(column);
  calc::Evaluate(calc, {{"150", c},
                        {{+1, {"130", c}}, {-1, {"140", c}}},
                        calc::Compare::Differs,
                        0.001L,
                        calc::Error30("РСВ2Р1", 150, column),
                        "Значение показателя строки 150 графы {c} должно быть равно строка 130 графа {c} - строка 140 "
                        "графа {c}. Текущее значение: {s}, ожидаемое значение: {x}"});
}

void CheckPeriodInYear(const calc::CalcContext& calc, double S, double E) {
  // A date text that could not be parsed is 0 and falls in 1899, so it is reported here as outside
  // the reporting year.
  if (YearOf(S) != calc.Year || YearOf(E) != calc.Year)
    calc.File(calc::Error30("РСВ2Р2"),
              "Дата начала и окончания предпринимательской или иной профессиональной деятельности должны быть в "
              "пределах  расчетного периода ");
}

void CheckFixedPayment(const calc::CalcContext& calc, std::string_view Heading, int Column, std::string_view leadIn,
                       double amount, double expected) {
  if (calc::Fails(calc::Compare::Differs, amount, expected, 0.001L))
    calc::FileFinding(calc.ctx, Heading, calc.FileName, calc::Error30("РСВ2Р2", 0, Column),
                      std::string(leadIn) + Money(amount) + ", ожидаемое значение: " + Money(expected));
}

}  // namespace rovlak::rsv2
