// Small pure helpers shared by the checkers: amounts, rounding, section-6 month codes, comma lists.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/format/amount.h"

namespace rovlak {

// Where the documents of a report stand: under the pack element of the file element.
inline constexpr const char* kPackPrefix = "//ФайлЗЮК/ПачкаВходящихДокументов/";

// Reads a report amount: "." and "," both serve as the decimal separator; anything outside the
// strict decimal grammar (blanks, sign, digits, one separator, exponent, blanks) reads 0.
long double ParseAmount(std::string_view s);
// The same reading, exact: the figure as the report writes it. Every figure that is added up or
// compared with a sum is read so; rates and shares that enter binary arithmetic are read above.
fmt::Amount ReadAmount(std::string_view s);

// The whole number a text writes (blanks around, a sign, digits), of any size, so that codes,
// years and counts compare as written however long they are; a text that writes none reads 0, as
// the rules read an unreadable value. Never throws.
fmt::Amount WholeNumberOf(std::string_view text);

// The whole number nearest to x, halves to the even neighbour, in extended precision: a figure
// too large for 64 bits has no fraction left and stays as it is.
long double RoundWhole(long double x);
// Rounds after adding one ten-millionth, so that exact halves go up (ties otherwise to even).
long double RoundNudged(long double x);

// The comparison of every rule with a tolerance: a - b against the tolerance, all counted in the
// decimals that report amounts are written in, so that a difference exactly equal to the tolerance
// is equal to it whatever binary makes of the figures (10392.02 - 10392 is not above 0.02, although
// in binary it is). Negative when the difference lies below the tolerance, 0 when it equals it,
// positive when above. CompareDistance takes |a - b|.
int CompareDifference(long double a, long double b, long double tolerance);
int CompareDistance(long double a, long double b, long double tolerance);
// a - b above the tolerance; |a - b| above it.
inline bool AmountExceeds(long double a, long double b, long double tolerance) {
  return CompareDifference(a, b, tolerance) > 0;
}
inline bool AmountsDiffer(long double a, long double b, long double tolerance) {
  return CompareDistance(a, b, tolerance) > 0;
}
// The same comparisons of exact figures: a - b and |a - b| against the tolerance to its eighth
// decimal, with no rounding at all, whatever the size of the figures.
int CompareDifference(const fmt::Amount& a, const fmt::Amount& b, long double tolerance);
int CompareDistance(const fmt::Amount& a, const fmt::Amount& b, long double tolerance);
inline bool AmountExceeds(const fmt::Amount& a, const fmt::Amount& b, long double tolerance) {
  return CompareDifference(a, b, tolerance) > 0;
}
inline bool AmountsDiffer(const fmt::Amount& a, const fmt::Amount& b, long double tolerance) {
  return CompareDistance(a, b, tolerance) > 0;
}

// An exact figure against a bound the rules write as a decimal constant (0.0001, 0.001).
inline bool Above(const fmt::Amount& a, long double bound) { return a > fmt::Amount::Nearest(bound); }
inline bool Below(const fmt::Amount& a, long double bound) { return a < fmt::Amount::Nearest(bound); }

// x rounded to five decimals, halves to even; a figure too large to have a fifth decimal stays.
long double RoundTo5(long double x);

// 401, 402 or 403 by the month's place in its quarter; 0 outside 1..12.
std::int32_t MonthQuarterCode(std::uint32_t month);

// Splits a comma list the way list texts are read everywhere: "," or runs of control characters
// and blanks separate items, double quotes protect an item, a trailing comma adds an empty item.
std::vector<std::string> SplitCommaText(std::string_view s);

// True when the two comma lists have an item in common (exact comparison).
bool ListsShareItem(std::string_view a, std::string_view b);

}  // namespace rovlak
