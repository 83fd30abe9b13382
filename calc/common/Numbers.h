// The number model of the calculation checkers: how figures are compared, rounded and written
// into finding texts.
//
// Figures read from the report and their sums are exact decimals (fmt::Amount), stored as such and
// compared exactly: a total is the decimal sum of what the report says, and a difference on a bound
// lands on its rule's side. Rate arithmetic is formed in extended precision (long double) from
// them; its result is held against its tolerance in the amounts' decimals (CompareDifference,
// engine/core/Helpers.h) and shown after rounding to a Double. The floors of the shares are long
// double constants compared with the stored Doubles (so a share written exactly 69.99 lies below
// the floor 69.99L).
#pragma once
#include <cstdint>
#include <limits>
#include <string>

#include "collection/MultiArray.h"

namespace rovlak::calc {

// The extended precision of the rules: a Double written 79.99 lies below the floor 79.99L only
// when long double has more mantissa than a Double.
static_assert(std::numeric_limits<long double>::digits == 64, "long double must be the 80-bit extended type");

// General form: at most 15 significant digits, no trailing zeros, decimal comma ("22000,05").
std::string F(double x);
std::string F(const fmt::Amount& x);
// Fixed notation with five decimals ("90,00000") and with none ("90").
std::string F5(double x);
std::string F0(double x);
std::string F5(const fmt::Amount& x);
std::string F0(const fmt::Amount& x);

// A store entry as text: a Double in the general form, empty for an entry never written (also
// for a null pointer, as a lookup that found nothing gives).
std::string AsString(const MultiArrayPtr& entry);

// Rounding variants of the older formats' month rules.
// Halves away from zero: 2.5 gives 3, -2.5 gives -3.
long double RoundHalfAwayFromZero(long double x);

}  // namespace rovlak::calc
