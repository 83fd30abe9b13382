/*
 * Recomputes a percentage share from its two figures and judges a stated share against it, keeping
 * a failed ratio and a missed floor as separate flags.
 */
#include "calc/common/Shares.h"

#include "engine/core/Helpers.h"

namespace rovlak::calc {

double ComputedShare(long double part, double whole, bool rounded) {
  if (whole == 0) return 0;
  const long double share = part / whole * 100;
  return static_cast<double>(rounded ? RoundWhole(share) : share);
}

ShareOutcome CheckShare(const ShareRule& rule, long double part, double whole, double stated) {
  const double computed = ComputedShare(part, whole, rule.rounded);
  // With a tolerance of 1, a stated 71 against a computed 70 passes and 72 fails.
  const bool ratioFails = AmountsDiffer(stated, computed, rule.tolerance) ||
                          AmountExceeds(stated, rule.statedCeiling, 0) || AmountExceeds(computed, rule.computedCeiling, 0);
  return {computed, ratioFails, BelowFloor(stated, rule.floor)};
}

}  // namespace rovlak::calc
