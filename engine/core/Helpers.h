// Small pure helpers shared by the checkers: amounts, rounding, section-6 month codes, comma lists.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rovlak {

// Reads a report amount: "." and "," both serve as the decimal separator; anything outside the
// strict decimal grammar (blanks, sign, digits, one separator, exponent, blanks) reads 0.
long double ParseAmount(std::string_view s);

// The integer an element holds. A text that is none throws fmt::ConvertError naming the value and
// the element: "Значение '2А' не является целым числом (элемент <НомерВпачке>)".
std::int32_t ElementInteger(std::string_view element, std::string_view value);

// Rounds after adding one ten-millionth, so that exact halves go up (ties otherwise to even).
// Throws fmt::ConvertError when the result does not fit 64 bits.
std::int64_t RoundNudged(long double x);
// Whether a difference of report amounts lies above a tolerance, both counted in the
// hundred-millionths that amounts are written in, so that a difference exactly equal to the
// tolerance is not above it (0.001 is not above 0.001 although 100.001 - 100 is, in binary).
// AboveTolerance takes the signed difference, ExceedsTolerance its absolute value.
bool AboveTolerance(long double difference, long double tolerance);
bool ExceedsTolerance(long double difference, long double tolerance);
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
