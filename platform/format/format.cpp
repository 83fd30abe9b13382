#include "platform/format/format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>

namespace rovlak::fmt {

std::string NotAValueMessage(std::string_view text, ValueKind kind) {
  const char* what = "";
  switch (kind) {
    case ValueKind::Integer: what = "целым числом"; break;
    case ValueKind::Float: what = "числом"; break;
    case ValueKind::Boolean: what = "логическим значением"; break;
    case ValueKind::Date: what = "датой"; break;
    case ValueKind::Time: what = "временем"; break;
  }
  return "Значение '" + std::string(text) + "' не является " + what;
}

std::string OutOfIntegerRangeMessage(std::string_view shown) {
  return "Значение '" + std::string(shown) + "' выходит за пределы целых чисел";
}

namespace {

// |v| = 0.digits × 10^exp; digits has no leading zeros and is empty for zero.
struct Decimal {
  std::string digits;
  int exp = 0;
};

Decimal ToDecimal(long double v) {
  Decimal d;
  if (v == 0) return d;
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 19);
  std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));  // d.ddd...e±xx
  std::size_t e = s.find('e');
  d.digits.reserve(20);
  for (char c : s.substr(0, e))
    if (c != '.') d.digits.push_back(c);
  int x = 0;
  std::string_view xs = s.substr(e + 1);
  if (!xs.empty() && xs[0] == '+') xs.remove_prefix(1);
  std::from_chars(xs.data(), xs.data() + xs.size(), x);
  d.exp = x + 1;
  return d;
}

void StripTrailingZeros(Decimal& d) {
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) d.exp = 0;
}

// Keeps n significant digits, an exact half rounding away from zero.
void RoundDigits(Decimal& d, int n) {
  if (n < 0 || static_cast<std::size_t>(n) >= d.digits.size()) {
    if (n < 0) d.digits.clear();
    StripTrailingZeros(d);
    return;
  }
  bool up = d.digits[static_cast<std::size_t>(n)] >= '5';
  d.digits.resize(static_cast<std::size_t>(n));
  if (up) {
    int i = n - 1;
    while (i >= 0 && d.digits[static_cast<std::size_t>(i)] == '9') d.digits[static_cast<std::size_t>(i--)] = '0';
    if (i < 0) {
      d.digits.insert(d.digits.begin(), '1');
      ++d.exp;
    } else {
      ++d.digits[static_cast<std::size_t>(i)];
    }
  }
  StripTrailingZeros(d);
}

// Digit at decimal position p of 0.digits×10^exp, counting the first integer digit as 0.
char DigitAt(const Decimal& d, int p) {
  return p >= 0 && static_cast<std::size_t>(p) < d.digits.size() ? d.digits[static_cast<std::size_t>(p)] : '0';
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool ParseInt64(std::string_view s, std::int64_t& out) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  bool neg = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || !IsDigit(s.front())) return false;
  std::uint64_t mag = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), mag);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
  const std::uint64_t limit = neg ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  if (mag > limit) return false;
  out = neg ? static_cast<std::int64_t>(0 - mag) : static_cast<std::int64_t>(mag);
  return true;
}

[[noreturn]] void Fail(std::string_view text, ValueKind kind) { throw ConvertError(NotAValueMessage(text, kind)); }

std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;  // days since 01.01.1970
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

constexpr std::int64_t kEpochOffset = 25569;  // 01.01.1970 as a day number
constexpr std::int64_t kMsecPerDay = 86400000;

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Day number and milliseconds of the day; a time rounding up to midnight moves to the next day.
void Split(double dt, std::int64_t& days, std::int64_t& msec) {
  double whole = std::trunc(dt);
  days = static_cast<std::int64_t>(whole);
  msec = std::llround(std::fabs(dt - whole) * static_cast<double>(kMsecPerDay));
  if (msec >= kMsecPerDay) {
    msec -= kMsecPerDay;
    ++days;  // the next calendar day, also below day 0 where the time still runs forward
  }
}

void AppendNum(std::string& out, long v, int width) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  for (int n = static_cast<int>(r.ptr - buf); n < width; ++n) out.push_back('0');
  out.append(buf, r.ptr);
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

namespace {

// The general form of ±0.digits × 10^exp.
std::string GeneralForm(Decimal d, bool negative, int precision) {
  precision = std::clamp(precision, 1, 18);
  RoundDigits(d, precision);
  if (d.digits.empty()) return "0";
  std::string out;
  if (negative) out.push_back('-');
  const int x = d.exp - 1;
  if (x >= -4 && x < precision) {
    const int n = static_cast<int>(d.digits.size());
    if (d.exp <= 0) {
      out += "0";
      out.push_back(kDecimalSeparator);
      out.append(static_cast<std::size_t>(-d.exp), '0');
      out += d.digits;
    } else {
      for (int p = 0; p < d.exp; ++p) out.push_back(DigitAt(d, p));
      if (n > d.exp) {
        out.push_back(kDecimalSeparator);
        out.append(d.digits, static_cast<std::size_t>(d.exp));
      }
    }
    return out;
  }
  out.push_back(d.digits[0]);
  if (d.digits.size() > 1) {
    out.push_back(kDecimalSeparator);
    out.append(d.digits, 1);
  }
  out.push_back('E');
  AppendNum(out, x, 0);
  return out;
}

// The decimal digits of a magnitude, without leading zeros ("" for 0).
std::string DigitsOf(unsigned __int128 u) {
  char buf[48];
  char* p = buf + sizeof buf;
  while (u != 0) {
    *--p = static_cast<char>('0' + static_cast<int>(u % 10));
    u /= 10;
  }
  return std::string(p, buf + sizeof buf);
}

unsigned __int128 Magnitude(Amount::Units u) {
  return u < 0 ? static_cast<unsigned __int128>(0) - static_cast<unsigned __int128>(u) : static_cast<unsigned __int128>(u);
}

}  // namespace

std::string FloatToStr(long double v, int precision) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  return GeneralForm(ToDecimal(v), v < 0, precision);
}

namespace {

// ±0.digits × 10^exp with exactly `digits` decimals after rounding to 15 significant digits; the
// general form beyond them.
std::string FixedForm(Decimal d, bool negative, int digits, bool grouped) {
  if (digits < 0) digits = 0;
  const Decimal whole = d;
  RoundDigits(d, std::min(15, d.exp + digits));
  if (d.exp > 15) return GeneralForm(whole, negative, 15);
  std::string out;
  if (negative && !d.digits.empty()) out.push_back('-');
  if (d.exp <= 0) {
    out.push_back('0');
  } else {
    for (int p = 0; p < d.exp; ++p) {
      if (grouped && p > 0 && (d.exp - p) % 3 == 0) out += kThousandSeparator;
      out.push_back(DigitAt(d, p));
    }
  }
  if (digits > 0) {
    out.push_back(kDecimalSeparator);
    for (int p = 0; p < digits; ++p) out.push_back(DigitAt(d, d.exp + p));
  }
  return out;
}

Decimal DecimalOf(const Amount& a) {
  Decimal d;
  d.digits = DigitsOf(Magnitude(a.UnitCount()));
  d.exp = static_cast<int>(d.digits.size()) - Amount::kDecimals;
  StripTrailingZeros(d);
  return d;
}

}  // namespace

std::string FormatFixed(long double v, int digits, bool grouped) {
  if (std::isnan(v) || std::isinf(v)) return FloatToStr(v);
  return FixedForm(ToDecimal(v), v < 0, digits, grouped);
}

std::string FormatFixed(const Amount& a, int digits, bool grouped) {
  return FixedForm(DecimalOf(a), a.Sign() < 0, digits, grouped);
}

std::string FloatToStr(const Amount& a) { return GeneralForm(DecimalOf(a), a.Sign() < 0, 15); }

std::string IntToStr(std::int64_t v) {
  std::string out;
  AppendNum(out, static_cast<long>(v), 0);
  return out;
}

long double RoundHalfEvenWhole(long double v) {
  // Explicit, so that no floating-point rounding mode set elsewhere can change the result.
  long double r = std::floor(v);
  const long double diff = v - r;
  if (diff > 0.5L || (diff == 0.5L && std::fmod(r, 2.0L) != 0)) r += 1;
  return r;
}

std::int64_t RoundHalfEven(long double v) {
  // 2^63 itself is out of range; everything below it is an exact long double.
  constexpr long double kLimit = 9223372036854775808.0L;
  const long double r = RoundHalfEvenWhole(v);
  if (!(r >= -kLimit && r < kLimit)) throw ConvertError(OutOfIntegerRangeMessage(FloatToStr(v)));
  return static_cast<std::int64_t>(r);
}

bool TryStrToInt(std::string_view s, std::int32_t& out) noexcept {
  std::int64_t v = 0;
  if (!ParseInt64(s, v) || v < std::numeric_limits<std::int32_t>::min() ||
      v > std::numeric_limits<std::int32_t>::max())
    return false;
  out = static_cast<std::int32_t>(v);
  return true;
}

std::int32_t StrToInt(std::string_view s) {
  std::int32_t v = 0;
  if (!TryStrToInt(s, v)) Fail(s, ValueKind::Integer);
  return v;
}

std::int32_t StrToIntDef(std::string_view s, std::int32_t def) noexcept {
  std::int32_t v = 0;
  return TryStrToInt(s, v) ? v : def;
}

std::int64_t StrToInt64(std::string_view s) {
  std::int64_t v = 0;
  if (!ParseInt64(s, v)) Fail(s, ValueKind::Integer);
  return v;
}

namespace {

// 10^k, each exact in a long double (a 64-bit significand holds 10^k whole up to k = 27).
constexpr long double kExactPowersOfTen[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,
                                             1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
                                             1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L};

// The sign and the digits of a decimal number of the settings' format (with pointToo a point as
// its separator too), up to an exponent or whatever follows them.
struct Mantissa {
  std::string_view s;  // the text without the blanks around it
  std::size_t i = 0;   // where the mantissa ends
  bool negative = false;
  std::size_t intFrom = 0, intTo = 0, fracFrom = 0, fracTo = 0;
  std::uint64_t value = 0;  // the digits as an integer, exact up to 19 of them
  int digits = 0, fractionDigits = 0;

  Mantissa(std::string_view text, bool pointToo) : s(TrimBlanks(text)) {
    negative = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    intFrom = i;
    for (; i < s.size() && IsDigit(s[i]); ++i, ++digits) value = value * 10 + static_cast<unsigned>(s[i] - '0');
    intTo = fracFrom = fracTo = i;
    if (i < s.size() && (s[i] == kDecimalSeparator || (pointToo && s[i] == '.'))) {
      fracFrom = ++i;
      for (; i < s.size() && IsDigit(s[i]); ++i, ++digits, ++fractionDigits)
        value = value * 10 + static_cast<unsigned>(s[i] - '0');
      fracTo = i;
    }
  }
  // Nothing follows and the integer holds every digit.
  bool Short() const { return i == s.size() && digits <= 19; }
};

// The decimal number of the settings' format, and with pointToo a point as its separator too.
bool ReadFloat(std::string_view text, bool pointToo, long double& out) noexcept {
  const Mantissa m(text, pointToo);
  if (m.digits == 0) return false;
  // Up to 19 digits the mantissa is exact as an integer and as a long double, and so is the power
  // of ten: one correctly rounded division then gives what the full conversion gives.
  if (m.Short()) {
    const long double v = static_cast<long double>(m.value) / kExactPowersOfTen[m.fractionDigits];
    out = m.negative ? -v : v;
    return true;
  }
  const std::string_view s = m.s;
  std::size_t i = m.i;
  std::string buf;
  buf.reserve(s.size());
  if (m.negative) buf.push_back('-');
  buf.append(s.substr(m.intFrom, m.intTo - m.intFrom));
  if (m.fracFrom != m.intTo) {
    buf.push_back('.');
    buf.append(s.substr(m.fracFrom, m.fracTo - m.fracFrom));
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    buf.push_back('e');
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) buf.push_back(s[i++]);
    int expDigits = 0;
    for (; i < s.size() && IsDigit(s[i]); ++i, ++expDigits) buf.push_back(s[i]);
    if (expDigits == 0) return false;
  }
  if (i != s.size()) return false;
  long double v = 0;
  auto r = std::from_chars(buf.data(), buf.data() + buf.size(), v);
  if (r.ec != std::errc() || r.ptr != buf.data() + buf.size()) return false;
  out = v;
  return true;
}

}  // namespace

bool TryStrToFloat(std::string_view text, long double& out) noexcept { return ReadFloat(text, false, out); }

bool TryStrToAmount(std::string_view text, long double& out) noexcept { return ReadFloat(text, true, out); }

namespace {

using Units = Amount::Units;

// 10^k for k = 0..38, the largest that 128 bits hold.
constexpr std::array<unsigned __int128, 39> kPowers = [] {
  std::array<unsigned __int128, 39> p{};
  p[0] = 1;
  for (std::size_t k = 1; k < p.size(); ++k) p[k] = p[k - 1] * 10;
  return p;
}();

// The decimal number of the strict grammar as a count of units: `digits` (leading zeros skipped)
// times 10^power, rounded half to even to a whole count and saturated.
Units UnitsOf(std::string_view digits, long power, bool negative) {
  while (!digits.empty() && digits.front() == '0') digits.remove_prefix(1);
  if (digits.empty()) return 0;
  const long n = static_cast<long>(digits.size());
  const auto saturated = [&] { return negative ? -Amount::kMax : Amount::kMax; };
  const long kept = n + std::min(power, 0L);  // digits left of the units' point
  if (kept > 39) return saturated();
  unsigned __int128 q = 0;
  for (long i = 0; i < std::max(kept, 0L); ++i) {
    if (q > (static_cast<unsigned __int128>(Amount::kMax) - 9) / 10) return saturated();
    q = q * 10 + static_cast<unsigned>(digits[static_cast<std::size_t>(i)] - '0');
  }
  if (power > 0) {
    if (power > 38 || q > static_cast<unsigned __int128>(Amount::kMax) / kPowers[static_cast<std::size_t>(power)])
      return saturated();
    q *= kPowers[static_cast<std::size_t>(power)];
  } else if (kept >= 0 && kept < n) {
    // Rounding: the first digit dropped, then whether any digit after it is not zero.
    const char first = digits[static_cast<std::size_t>(kept)];
    const bool rest = digits.find_first_not_of('0', static_cast<std::size_t>(kept) + 1) != std::string_view::npos;
    if (first > '5' || (first == '5' && (rest || q % 2 == 1))) ++q;
  }
  if (q > static_cast<unsigned __int128>(Amount::kMax)) return saturated();
  const auto units = static_cast<Units>(q);
  return negative ? -units : units;
}

// The decimal exponent of the largest long double, 1.19·10^4932.
constexpr long kLongDoubleDigitsOfMax = 4933;

// The strict grammar of ReadFloat, read exactly.
bool ReadExact(std::string_view text, bool pointToo, Amount& out) noexcept {
  const Mantissa m(text, pointToo);
  if (m.digits == 0) return false;
  // The common case: up to nineteen digits, at most eight of them decimals, no exponent.
  if (m.Short() && m.fractionDigits <= Amount::kDecimals) {
    // At most 10^8 times 19 digits: one 64-by-64-bit product.
    const auto power = static_cast<std::uint64_t>(kPowers[static_cast<std::size_t>(Amount::kDecimals - m.fractionDigits)]);
    const auto units = static_cast<Units>(static_cast<unsigned __int128>(m.value) * power);
    out = Amount::FromUnits(m.negative ? -units : units);
    return true;
  }
  const std::string_view s = m.s;
  std::size_t i = m.i;
  long exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    const bool expNegative = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    int expDigits = 0;
    for (; i < s.size() && IsDigit(s[i]); ++i, ++expDigits)
      exponent = std::min(exponent * 10 + (s[i] - '0'), 1000000L);  // far beyond any digit count
    if (expDigits == 0) return false;
    if (expNegative) exponent = -exponent;
  }
  if (i != s.size()) return false;
  std::string digits(s.substr(m.intFrom, m.intTo - m.intFrom));
  digits.append(s.substr(m.fracFrom, m.fracTo - m.fracFrom));
  // A figure beyond what the binary reading takes as a number is none here either.
  const std::size_t first = digits.find_first_not_of('0');
  if (first != std::string::npos &&
      static_cast<long>(digits.size() - first) + exponent - m.fractionDigits > kLongDoubleDigitsOfMax)
    return false;
  out = Amount::FromUnits(UnitsOf(digits, exponent - m.fractionDigits + Amount::kDecimals, m.negative));
  return true;
}

}  // namespace

bool TryStrToFloat(std::string_view text, Amount& out) noexcept { return ReadExact(text, false, out); }

bool TryStrToAmount(std::string_view text, Amount& out) noexcept { return ReadExact(text, true, out); }

Amount Amount::Nearest(long double v) noexcept {
  if (std::isnan(v)) return Amount();
  if (std::isinf(v)) return Amount(v < 0 ? -kMax : kMax);
  if (v == 0) return Amount();
  // v is significand × 2^(exponent - 64) with a whole 64-bit significand, so v × 10^8 is
  // significand × 5^8 × 2^(exponent - 56) exactly: an 83-bit product and a shift, rounded once.
  int exponent = 0;
  const long double fraction = std::frexp(std::fabs(v), &exponent);
  const auto significand = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
  constexpr unsigned kFiveToTheDecimals = 390625;  // 5^8
  const unsigned __int128 product = static_cast<unsigned __int128>(significand) * kFiveToTheDecimals;
  const int shift = exponent - 64 + kDecimals;
  unsigned __int128 q = 0;
  if (shift >= 0) {
    if (shift >= 127 || product > (static_cast<unsigned __int128>(kMax) >> shift)) return Amount(v < 0 ? -kMax : kMax);
    q = product << shift;
  } else if (shift > -84) {  // beyond, the product is below a quarter of a unit
    const int drop = -shift;
    q = product >> drop;
    const unsigned __int128 rest = product & ((static_cast<unsigned __int128>(1) << drop) - 1);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (drop - 1);
    if (rest > half || (rest == half && (q & 1) != 0)) ++q;
  }
  const auto units = static_cast<Units>(q);
  return Amount(v < 0 ? -units : units);
}

Amount Amount::OfDouble(double v) noexcept {
  if (std::isnan(v)) return Amount();
  if (std::isinf(v)) return Amount(v < 0 ? -kMax : kMax);
  // The scientific form is always the shortest digits that read back; the plain form writes a
  // large figure's binary digits whole ("1152921504606846976" for 2^60, not 1.152921504606847e18).
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  Amount out;
  ReadExact(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)), true, out);
  return out;
}

namespace {

// The units as the decimal text the conversions below read: digits, then "e-8".
std::string UnitsText(unsigned __int128 m) { return DigitsOf(m) + "e-" + std::to_string(Amount::kDecimals); }

}  // namespace

long double Amount::ToLongDouble() const noexcept {
  const unsigned __int128 m = Magnitude(units_);
  long double v = 0;
  if (m <= std::numeric_limits<std::uint64_t>::max()) {
    // Both exact, so that one correctly rounded division gives what reading the text gives.
    v = static_cast<long double>(static_cast<std::uint64_t>(m)) / static_cast<long double>(kUnitsPerWhole);
  } else {
    const std::string text = UnitsText(m);
    std::from_chars(text.data(), text.data() + text.size(), v);
  }
  return units_ < 0 ? -v : v;
}

double Amount::ToDouble() const noexcept {
  const unsigned __int128 m = Magnitude(units_);
  double v = 0;
  // Straight to double: through long double it would be rounded twice.
  if (m <= (std::uint64_t{1} << std::numeric_limits<double>::digits)) {
    v = static_cast<double>(static_cast<std::uint64_t>(m)) / static_cast<double>(kUnitsPerWhole);
  } else {
    const std::string text = UnitsText(m);
    std::from_chars(text.data(), text.data() + text.size(), v);
  }
  return units_ < 0 ? -v : v;
}

long double StrToFloat(std::string_view s) {
  long double v = 0;
  if (!TryStrToFloat(s, v)) Fail(s, ValueKind::Float);
  return v;
}

bool TryEncodeDate(int year, int month, int day, double& out) noexcept {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
    return false;
  out = static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
                            kEpochOffset);
  return true;
}

double EncodeDate(int year, int month, int day) {
  double v = 0;
  if (!TryEncodeDate(year, month, day, v)) {
    std::string t;
    AppendNum(t, day, 2);
    t.push_back(kDateSeparator);
    AppendNum(t, month, 2);
    t.push_back(kDateSeparator);
    AppendNum(t, year, 4);
    Fail(t, ValueKind::Date);
  }
  return v;
}

void DecodeDate(double dt, int& year, int& month, int& day) noexcept {
  std::int64_t days = 0, msec = 0;
  Split(dt, days, msec);
  CivilFromDays(days - kEpochOffset, year, month, day);
}

double EncodeTime(int hour, int min, int sec, int msec) {
  if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999) {
    std::string t;
    AppendNum(t, hour, 2);
    t.push_back(':');
    AppendNum(t, min, 2);
    t.push_back(':');
    AppendNum(t, sec, 2);
    Fail(t, ValueKind::Time);
  }
  return static_cast<double>(((hour * 60 + min) * 60 + sec) * 1000 + msec) / static_cast<double>(kMsecPerDay);
}

void DecodeTime(double dt, int& hour, int& min, int& sec, int& msec) noexcept {
  std::int64_t days = 0, ms = 0;
  Split(dt, days, ms);
  msec = static_cast<int>(ms % 1000);
  ms /= 1000;
  sec = static_cast<int>(ms % 60);
  ms /= 60;
  min = static_cast<int>(ms % 60);
  hour = static_cast<int>(ms / 60);
}

double Now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  localtime_r(&t, &tm);
  return EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) +
         EncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms < 0 ? 0 : ms));
}

double Date() { return std::trunc(Now()); }

std::string FormatDateTime(std::string_view pattern, double dt) {
  int year, month, day, hour, min, sec, msec;
  DecodeDate(dt, year, month, day);
  DecodeTime(dt, hour, min, sec, msec);
  std::string out;
  bool afterHour = false;
  for (std::size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    if (c == '"' || c == '\'') {
      std::size_t end = pattern.find(c, i + 1);
      if (end == std::string_view::npos) end = pattern.size();
      out.append(pattern.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    const char lc = Lower(c);
    std::size_t run = 1;
    while (i + run < pattern.size() && Lower(pattern[i + run]) == lc) ++run;
    switch (lc) {
      case 'y':
        if (run <= 2) AppendNum(out, year % 100, 2);
        else AppendNum(out, year, 4);
        break;
      case 'm':
        if (afterHour) AppendNum(out, min, run >= 2 ? 2 : 1);
        else AppendNum(out, month, run >= 2 ? 2 : 1);
        break;
      case 'd': AppendNum(out, day, run >= 2 ? 2 : 1); break;
      case 'h': AppendNum(out, hour, run >= 2 ? 2 : 1); break;
      case 'n': AppendNum(out, min, run >= 2 ? 2 : 1); break;
      case 's': AppendNum(out, sec, run >= 2 ? 2 : 1); break;
      case 'z': AppendNum(out, msec, run >= 3 ? 3 : 1); break;
      case '/': out.append(run, kDateSeparator); break;
      default: out.append(pattern.substr(i, run)); break;
    }
    if (lc == 'h') afterHour = true;
    else if (lc == 'y' || lc == 'd' || lc == 'm' || lc == 'n' || lc == 's' || lc == 'z') afterHour = false;
    i += run;
  }
  return out;
}

std::string DateToStr(double dt) { return FormatDateTime(kShortDateFormat, dt); }

std::string TimeToStr(double dt) { return FormatDateTime(kLongTimeFormat, dt); }

std::string DateTimeToStr(double dt) {
  std::int64_t days = 0, msec = 0;
  Split(dt, days, msec);
  std::string out = DateToStr(dt);
  if (msec != 0) {
    out.push_back(' ');
    out += TimeToStr(dt);
  }
  return out;
}

namespace {

// Three numbers between separators: digit counts per part (a range for day and month), the
// order of the parts given by where the year, month and day stand.
bool ReadDateParts(std::string_view text, char separator, int yearAt, int monthAt, int dayAt, double& out) {
  std::string_view s = TrimBlanks(text);
  int parts[3] = {0, 0, 0};
  std::size_t i = 0;
  for (int k = 0; k < 3; ++k) {
    if (k > 0) {
      if (i >= s.size() || s[i] != separator) return false;
      ++i;
    }
    const std::size_t start = i;
    while (i < s.size() && IsDigit(s[i])) parts[k] = parts[k] * 10 + (s[i++] - '0');
    const std::size_t n = i - start;
    if (k == yearAt ? n != 4 : (n < 1 || n > 2)) return false;
  }
  if (i != s.size()) return false;
  return TryEncodeDate(parts[yearAt], parts[monthAt], parts[dayAt], out);
}

}  // namespace

bool TryStrToDate(std::string_view text, double& out) noexcept {
  return ReadDateParts(text, kDateSeparator, 2, 1, 0, out);
}

bool TryStrToDateYmd(std::string_view text, double& out) noexcept { return ReadDateParts(text, '-', 0, 1, 2, out); }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

double StrToDate(std::string_view s) {
  double v = 0;
  if (!TryStrToDate(s, v)) Fail(s, ValueKind::Date);
  return v;
}

}  // namespace rovlak::fmt
