// The four-column rate rule of the calculations: an accrual line recomputed from its base line(s)
// and rates, column 3 over the whole period and columns 4 to 6 month by month by the cumulative
// method (the accrual on the base up to that month, less the accrual on the base before the last
// three months, less the months already accrued).
#pragma once
#include <array>
#include <initializer_list>
#include <span>
#include <string_view>

#include "calc/common/CalcContext.h"
#include "calc/common/Numbers.h"
#include "engine/core/Helpers.h"

namespace rovlak::calc {

// RateTable[year][code][part] / 100, a fraction; 0 for what the table lacks (nothing is inserted).
// An empty part reads RateTable[year][code] (the class rates have no third key).
long double Rate(const CheckContext& ctx, std::string_view year, std::string_view code, std::string_view part);

// One base of an accrual: the base's columns 3 to 6 and its rate as a fraction.
struct RateBase {
  std::array<long double, 4> columns;  // B3, B4, B5, B6
  long double rate;
};

// The base as the exact sum of ReportValues lines, column by column, in extended precision (line
// 252 of the 2012-2013 calculations is charged on lines 231 + 232 + 233).
RateBase BaseOf(const CalcContext& calc, std::initializer_list<std::string_view> lines, long double rate);

// How the expected figures are rounded. The 2014-2015 and 2012-2013 calculations round nothing; the
// 2010-2011 ones hold the cumulative amount as a Double, round the accrual before the last three
// months with RoundNudged and the month's figure half away from zero or with RoundNudged.
struct MonthRounding {
  bool throughAsDouble = false;
  long double (*before)(long double) = nullptr;  // nullptr: unrounded
  long double (*result)(long double) = nullptr;
  long double (*period)(long double) = nullptr;  // column 3
};
inline constexpr MonthRounding kUnrounded{};
// The 2010-2011 month rules: pension lines round their month halves away from zero, medical
// lines with RoundNudged.
inline constexpr MonthRounding kMonthsHalfAway{true, &RoundNudged, &RoundHalfAwayFromZero};
inline constexpr MonthRounding kMonthsNudged{true, &RoundNudged, &RoundNudged};
// The additional-tariff calculations: every expected figure, the period's too, with RoundNudged,
// each expression whole in extended precision.
inline constexpr MonthRounding kAllNudged{false, &RoundNudged, &RoundNudged, &RoundNudged};

// The expected figure of accrual column 3, 4, 5 or 6, in this order of operations over the bases
// b (summed left to right), with P = B3 - B4 - B5 - B6 and A4, A5 the accrual's reported months:
//   3: sum B3 * r
//   4: sum (B3 - B5 - B6) * r - sum P * r
//   5: sum (B3 - B6) * r - sum P * r - A4
//   6: sum B3 * r - sum P * r - (A4 + A5)
// rounded as the policy says, then to a Double.
double CumulativeExpected(std::span<const RateBase> bases, int column, double a4, double a5,
                          const MonthRounding& rounding = kUnrounded);

// Tolerances of column 3 and of columns 4 to 6.
struct Tolerances {
  long double period;
  long double monthly;
};
// Half a kopeck per insured person plus 0.006: column 3 of the headcount line for the period,
// the largest of its columns 4 to 6 for the months.
Tolerances HeadcountTolerances(const CalcContext& calc, std::string_view headcountLine);

// The filing form shared by the 2012 to 2015 calculations: per column, when |reported - expected|
// exceeds the tolerance, a finding at the accrual line and the column with the text
// message + F(reported) + ", Расчитано: " + F(expected) + ")" + legend.
struct CumulativeRule {
  std::string_view accrualLine;
  Finding finding;  // group, caption and level, and the line when the text names the accrual by
                    // another number (0: the accrual's); the column is the accrual's
  std::array<std::string_view, 4> messages;      // columns 3 to 6
  std::array<std::string_view, 4> legends = {};  // columns 3 to 6
};
void CheckCumulativeRate(const CalcContext& calc, const CumulativeRule& rule, std::span<const RateBase> bases,
                         const Tolerances& tolerances);

}  // namespace rovlak::calc
