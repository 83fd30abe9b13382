// Share rules of section 3: a share in per cent recomputed from its two lines, held against the
// stated share within a tolerance, under ceilings and above a floor.
#pragma once
#include <limits>

namespace rovlak::calc {

inline constexpr long double kNoCeiling = std::numeric_limits<long double>::infinity();

struct ShareRule {
  bool rounded;                              // the computed share rounded to a whole number, halves to even
  long double tolerance = 1;                 // the ratio fails when |stated - computed| > tolerance
                                             // (in the amounts' decimals)
  long double statedCeiling = kNoCeiling;    // ... or the stated share is above this
  long double computedCeiling = kNoCeiling;  // ... or the computed share is above this (both in decimals)
  long double floor = 0;                     // the stated share is below the floor when < floor
};

// part / whole * 100 in extended precision, rounded as the rule says and stored as a Double; 0
// when whole is exactly 0.
double ComputedShare(long double part, double whole, bool rounded);

struct ShareOutcome {
  double computed;
  bool ratioFails;
  bool belowFloor;  // the caller adds the floor's own condition (a filled column, a non-zero whole)
};
ShareOutcome CheckShare(const ShareRule& rule, long double part, double whole, double stated);

// A figure below a floor held in extended precision (a Double written 69.99 is below 69.99L, one
// written 49.99 is not); `inclusive` also counts a figure equal to it. Binary on purpose: a floor is
// no tolerance but the entitlement's own bound, set 0.01 below the percentage its text names, and
// the rules place a share written exactly at it by its Double.
inline bool BelowFloor(double figure, long double floor, bool inclusive = false) {
  return inclusive ? figure <= floor : figure < floor;
}

}  // namespace rovlak::calc
