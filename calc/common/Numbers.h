// The number model of the calculation checkers: how figures are compared, rounded and written
// into finding texts.
//
// Figures are stored as Doubles; sums and differences are formed left to right in extended
// precision (long double); tolerances and floors are long double constants compared with the
// stored Doubles (so a share written exactly 69.99 lies below the floor 69.99L). A value shown
// in a text or compared after rate arithmetic is first rounded to a Double.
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
// Fixed notation with five decimals ("90,00000") and with none ("90").
std::string F5(double x);
std::string F0(double x);

// A store entry as text: a Double in the general form, empty for an entry never written (also
// for a null pointer, as a lookup that found nothing gives).
std::string AsString(const MultiArrayPtr& entry);

// The comparison of a rule that states no tolerance: both sides rounded to six decimals, so that
// kopeck figures adding up in decimal are equal (1.10 + 2.20 + 3.30 against 6.60) while a
// difference of 0.0005 still counts. Negative when a < b, 0 when equal, positive when a > b.
int CompareExact(long double a, long double b);

// Rounding variants of the older formats' month rules.
// Halves away from zero: 2.5 gives 3, -2.5 gives -3.
long double RoundHalfAwayFromZero(long double x);
// The nearest whole number to x + 0.0000001 (ties to even), all 64 bits of it, as a figure for
// rounding policies: a large payer's contributions pass 2 147 483 647 roubles.
long double RoundNudgedFigure(long double x);

}  // namespace rovlak::calc
