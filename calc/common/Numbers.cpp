/*
 * Turns figures into the text shown in findings, with matching overloads for Doubles and exact
 * amounts, and supplies the half-away-from-zero rounding that the month rules plug in.
 */
#include "calc/common/Numbers.h"

#include <cmath>

#include "engine/core/Helpers.h"
#include "platform/format/format.h"

namespace rovlak::calc {

std::string F(double x) { return fmt::FloatToStr(x); }
std::string F(const fmt::Amount& x) { return fmt::FloatToStr(x); }
std::string F5(double x) { return fmt::FormatFixed(x, 5); }
std::string F0(double x) { return fmt::FormatFixed(x, 0); }
std::string F5(const fmt::Amount& x) { return fmt::FormatFixed(x, 5); }
std::string F0(const fmt::Amount& x) { return fmt::FormatFixed(x, 0); }

std::string AsString(const MultiArrayPtr& entry) { return entry ? entry->AsString() : std::string(); }

// Negative values need their own branch: ceil(-2.5 - 0.5) gives -3, where floor(-2.5 + 0.5) would
// give -2.
long double RoundHalfAwayFromZero(long double x) { return x >= 0 ? std::floor(x + 0.5L) : std::ceil(x - 0.5L); }

}  // namespace rovlak::calc
