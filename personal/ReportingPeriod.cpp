/*
 * Turns a year and a quarter code into calendar dates or month numbers, giving no value for pairs
 * it does not know.
 */
#include "personal/ReportingPeriod.h"

#include <limits>

#include "platform/format/format.h"

namespace rovlak {

namespace {
struct BoundsRow {
  std::int32_t fromYear, toYear, code;
  int firstDay, firstMonth, lastDay, lastMonth;
};

constexpr std::int32_t kOpen = std::numeric_limits<std::int32_t>::max();

// A code depends on its year: 0 is the whole year in 2011 to 2013 but October to December from
// 2014. Rows must not overlap, because the first match wins.
constexpr BoundsRow kBounds[] = {
    {2010, 2010, 1, 1, 1, 30, 6},   {2010, 2010, 2, 1, 7, 31, 12},
    {2011, 2013, 1, 1, 1, 31, 3},   {2011, 2013, 2, 1, 4, 30, 6},
    {2011, 2013, 3, 1, 7, 30, 9},   {2011, 2013, 4, 1, 10, 31, 12},
    {2011, 2013, 0, 1, 1, 31, 12},
    {2014, kOpen, 3, 1, 1, 31, 3},  {2014, kOpen, 6, 1, 4, 30, 6},
    {2014, kOpen, 9, 1, 7, 30, 9},  {2014, kOpen, 0, 1, 10, 31, 12},
};
}  // namespace

std::optional<PeriodBounds> ReportingPeriodBounds(std::int32_t year, std::int32_t code) {
  for (const BoundsRow& r : kBounds) {
    if (year < r.fromYear || year > r.toYear || code != r.code) continue;
    PeriodBounds b;
    // Years the calendar cannot hold name no period.
    if (!fmt::TryEncodeDate(year, r.firstMonth, r.firstDay, b.first) ||
        !fmt::TryEncodeDate(year, r.lastMonth, r.lastDay, b.last))
      return std::nullopt;
    return b;
  }
  return std::nullopt;
}

std::optional<MonthSpan> LastQuarterMonths(std::int32_t year, std::int32_t code) {
  // In 2010 the codes are half-years: code 2 gives months 7 to 12. Otherwise codes 1 to 4 are
  // quarters, so 3 gives 7 to 9.
  if (year == 2010 && (code == 1 || code == 2)) return MonthSpan{code * 6 - 5, code * 6};
  if (code == 0) return MonthSpan{10, 12};
  if (code >= 1 && code <= 4) return MonthSpan{code * 3 - 2, code * 3};
  return std::nullopt;
}

}  // namespace rovlak
