#include "calc/common/Shares.h"

#include <cmath>

#include "platform/format/format.h"

namespace rovlak::calc {

double ComputedShare(long double part, double whole, bool rounded) {
  if (whole == 0) return 0;
  const long double share = part / whole * 100;
  // A share too large for a whole number is far off any bound anyway.
  return rounded && std::fabs(share) < 1e18L ? static_cast<double>(fmt::RoundHalfEven(share)) : static_cast<double>(share);
}

ShareOutcome CheckShare(const ShareRule& rule, long double part, double whole, double stated) {
  const double computed = ComputedShare(part, whole, rule.rounded);
  const bool ratioFails = std::fabs(static_cast<long double>(stated) - computed) > rule.tolerance ||
                          stated > rule.statedCeiling || computed > rule.computedCeiling;
  return {computed, ratioFails, BelowFloor(stated, rule.floor)};
}

}  // namespace rovlak::calc
