// The rate rules of the accrual lines of sections 2 and 3: column 3 against base x rate over the
// whole period, and each month column by the cumulative rule with the rounding of these years.
#pragma once
#include <array>
#include <span>
#include <string_view>

#include "calc/common/CalcContext.h"
#include "calc/common/RateRule.h"

namespace rovlak::calc::rsv2010 {

// How a rule's texts name its bases: the two birth cohorts of the insurance part, the younger
// cohort of the funded part, or the medical base.
enum class AccrualText { TwoCohorts, Funded, Medical };

struct RatedLine {
  std::string_view line;
  std::string_view part;  // of the rate node
};

struct AccrualRule {
  std::string_view line;
  AccrualText text;
  std::array<RatedLine, 2> bases;          // in the order they are summed; a second without line: none
  std::array<std::string_view, 2> named;   // the base lines in the order the texts name them
  const MonthRounding* months;
};

// The rates are RateTable[year][rateKey][part]; a node the table lacks gives 0.
// Column 3 files when |reported - expected| > 3.
void CheckPeriodAccrual(const CalcContext& calc, const AccrualRule& rule, std::string_view year,
                        std::string_view rateKey, const Finding& finding);
// Month column 4, 5 or 6 files when |reported - expected| > 1.
void CheckMonthAccrual(const CalcContext& calc, const AccrualRule& rule, std::string_view year,
                       std::string_view rateKey, int column, const Finding& finding);

// Files for every line whose months add up to more than its column 3 (in their decimals):
// "Сумма граф 4, 5, 6 в строке " + line + " не должна превышать показателя в графе 3 данной строки".
void CheckMonthsWithinPeriod(const CalcContext& calc, std::span<const std::string_view> lines, std::string_view group);

}  // namespace rovlak::calc::rsv2010
