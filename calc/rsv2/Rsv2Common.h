// What the three RSV-2 checkers share: the quantities of a period of activity, the fixed amount
// that the minimum wage gives for it, the money form of their texts and their common rules.
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>

#include "calc/common/CalcContext.h"
#include "collection/MultiArray.h"

namespace rovlak::rsv2 {

// One period of activity from its first day S to its last day E (date values).
struct PeriodQuantities {
  double Kn;  // days of the month of S
  double Dn;  // days from S to the end of its month, both counted
  double Ko;  // days of the month of E
  double Do;  // the day of E: days from the first of its month to E, both counted
  double M;   // whole months between the month of S and the month of E, counted across years
};

PeriodQuantities MeasurePeriod(double S, double E);

// The forms differ only in how they write the day terms and the final cents.
struct FixedAmountForm {
  bool dayRatioFirst;        // rate × MROT × (days / month), else rate × MROT × days / month
  bool centsTimesHundredth;  // rounded cents × 0.01, else rounded cents / 100
};
inline constexpr FixedAmountForm kForm2010{true, false};
inline constexpr FixedAmountForm kFormFarm{false, true};
inline constexpr FixedAmountForm kForm2014{true, true};

// factor × (rate × MROT × М + the first month's days + the last month's days) / 100, rounded to
// two decimals with halves to even; the arithmetic is extended, the result a stored double.
double FixedAmount(long double rate, long double minWage, const PeriodQuantities& p, int factor,
                   FixedAmountForm form);

// A figure of the rate table by its path of keys, in per cent as the table holds it; 0 when the
// table does not hold it. Looks only.
double RateFigure(const MultiArrayPtr& table, std::initializer_list<std::string_view> keys);

// Dates of the library's settings ("dd.mm.yyyy") and year-month-day dates; a text that is no such
// date gives 0, 30.12.1899.
double LibraryDate(std::string_view text);
double YmdDate(std::string_view text);
int YearOf(double date);

// The money form of the texts: two decimals, digits grouped.
std::string Money(double v);

// ReportValues[line][column], created when missing.
MultiArrayPtr Stored(CheckContext& ctx, std::string_view line, std::string_view column);

// A running total kept in a store entry from 0: added in extended precision and stored as a
// Double after every addition, so that thousands of members do not drift away from the total
// their report states.
class RunningTotal {
 public:
  explicit RunningTotal(MultiArrayPtr node);
  void Add(const fmt::Amount& amount);
  const fmt::Amount& Value() const { return sum_; }

 private:
  MultiArrayPtr node_;
  fmt::Amount sum_;
};

// Column keys "3" to "10".
std::string_view ColumnKey(int column);

// Section-1 identities of the 2010 and farm forms, in group "РСВ2Р1": line 130 equal to
// 100 + 110 + 120, line 150 equal to 130 − 140, each within 0.001.
void CheckLine130(const calc::CalcContext& calc, int column);
void CheckLine150(const calc::CalcContext& calc, int column);

// A period that leaves the reporting year (group "РСВ2Р2", Line 0, Column 0).
void CheckPeriodInYear(const calc::CalcContext& calc, double S, double E);

// A member's fixed payment against its expected amount, within 0.001, group "РСВ2Р2": leadIn +
// the amount + ", ожидаемое значение: " + the expected amount, both in the money form.
void CheckFixedPayment(const calc::CalcContext& calc, std::string_view Heading, int Column, std::string_view leadIn,
                       double amount, double expected);

}  // namespace rovlak::rsv2
