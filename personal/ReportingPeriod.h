// The reporting period that an insurance-record period must lie in: the bounds of the pack's year
// and quarter code.
#pragma once
#include <cstdint>
#include <optional>

namespace rovlak {

struct PeriodBounds {
  double first = 0;  // dates as days since 30.12.1899
  double last = 0;
};

// 2010: halves 1 and 2; 2011 to 2013: quarters 1 to 4 and 0 for the year; from 2014 on the last
// quarter of the cumulative period, codes 3, 6, 9 and 0. Nothing for any other year or code.
std::optional<PeriodBounds> ReportingPeriodBounds(std::int32_t year, std::int32_t code);

// The months of the last quarter of an SZV-6 period, whose payments its accruals stand for: the
// quarter of the codes 1 to 4, the year's last for code 0, and in 2010 the half-year of the codes 1
// and 2. Nothing for any other code.
struct MonthSpan {
  int first = 0, last = 0;
};
std::optional<MonthSpan> LastQuarterMonths(std::int32_t year, std::int32_t code);

}  // namespace rovlak
