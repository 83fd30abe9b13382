// Number and date formats of the library's fixed regional settings: decimal separator ",",
// short date "dd.mm.yyyy", long time "H:mm:ss", no digit grouping unless asked for. Nothing here
// reads the C or C++ locale.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/format/amount.h"

namespace rovlak::fmt {

inline constexpr char kDecimalSeparator = ',';
inline constexpr char kDateSeparator = '.';
inline constexpr std::string_view kShortDateFormat = "dd.mm.yyyy";
inline constexpr std::string_view kLongTimeFormat = "h:nn:ss";
// The grouping separator of the settings (a no-break space), used only where grouping is asked.
inline constexpr std::string_view kThousandSeparator = "\xC2\xA0";

// A text that is no number or date, or a value outside the target range. Its message is Russian:
// it reaches the protocol when a check stops on a value.
class ConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The messages of ConvertError: "Значение '2А' не является целым числом".
enum class ValueKind { Integer, Float, Boolean, Date, Time };
std::string NotAValueMessage(std::string_view text, ValueKind kind);
std::string OutOfIntegerRangeMessage(std::string_view shown);

// --- numbers -------------------------------------------------------------------------------

// General number format: at most 15 significant digits, no trailing zeros, fixed notation for
// decimal exponents -4..14, else "d,dddE[-]x" (0,0001; 1E-5; 1,23456789012346E17). A smaller
// precision (7 for single-precision values) narrows both the digits and the fixed range.
std::string FloatToStr(long double v, int precision = 15);

// The general format of an exact amount, from its own decimal digits: "39529313,61".
std::string FloatToStr(const Amount& a);

// Fixed notation with exactly `digits` decimals after rounding to 15 significant digits, halves
// away from zero ("1234,50"); `grouped` inserts kThousandSeparator every three integer digits.
std::string FormatFixed(long double v, int digits, bool grouped = false);
inline std::string FormatFixed2(long double v) { return FormatFixed(v, 2); }
std::string FormatFixed(const Amount& a, int digits, bool grouped = false);

std::string IntToStr(std::int64_t v);

// Nearest whole number, exact halves to the even neighbour, in extended precision: a figure too large
// to have a fraction stays as it is.
long double RoundHalfEvenWhole(long double v);
// The same as a 64-bit integer; throws ConvertError outside int64.
std::int64_t RoundHalfEven(long double v);

// Decimal integer: optional leading blanks, optional sign, digits, nothing after.
std::int32_t StrToInt(std::string_view s);  // throws ConvertError, also outside 32 bits
std::int32_t StrToIntDef(std::string_view s, std::int32_t def) noexcept;
bool TryStrToInt(std::string_view s, std::int32_t& out) noexcept;
std::int64_t StrToInt64(std::string_view s);

// Decimal number with "," as separator and an optional exponent; blanks around are allowed.
long double StrToFloat(std::string_view s);  // throws ConvertError
bool TryStrToFloat(std::string_view s, long double& out) noexcept;
// The same with a point read as the decimal separator too.
bool TryStrToAmount(std::string_view s, long double& out) noexcept;
// The same two grammars read exactly: the digits as written, an eighth decimal being the last one
// kept (further digits round half to even), a figure beyond the range saturating.
bool TryStrToFloat(std::string_view s, Amount& out) noexcept;
bool TryStrToAmount(std::string_view s, Amount& out) noexcept;

// --- dates ---------------------------------------------------------------------------------
// A date-time is a double: days since 30.12.1899, the fraction being the time of day.

double EncodeDate(int year, int month, int day);  // throws ConvertError on an invalid date
bool TryEncodeDate(int year, int month, int day, double& out) noexcept;
void DecodeDate(double dt, int& year, int& month, int& day) noexcept;
double EncodeTime(int hour, int min, int sec, int msec);  // throws ConvertError
void DecodeTime(double dt, int& hour, int& min, int& sec, int& msec) noexcept;
double Now();   // local time
double Date();  // today, local time

// Patterns: yyyy yy m mm d dd h hh n nn s ss z zzz (m after h means minutes), text in quotes
// literal, every other character as it stands. Letters are case-insensitive.
std::string FormatDateTime(std::string_view pattern, double dt);
std::string DateToStr(double dt);      // "dd.mm.yyyy"
std::string TimeToStr(double dt);      // "H:mm:ss"
std::string DateTimeToStr(double dt);  // date, then " " and the time when it is not midnight

// "d.m.yyyy" with one or two digits for day and month and four for the year, blanks around.
double StrToDate(std::string_view s);  // throws ConvertError
bool TryStrToDate(std::string_view s, double& out) noexcept;
// "yyyy-m-d": four digits for the year, one or two for month and day, blanks around.
bool TryStrToDateYmd(std::string_view s, double& out) noexcept;

int DaysInMonth(int year, int month);  // 0 for a month outside 1..12

}  // namespace rovlak::fmt
