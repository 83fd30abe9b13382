/*
 * Pins down how numbers and dates turn into text and back: comma-separated output, strict parsing
 * with a non-throwing or default-returning variant, exact amounts counted in units of eight
 * decimals, and dates held as a day count with the time as a fraction. The amount tests hold the
 * conversions to independent references, namely decimal arithmetic on text and the C library's own
 * reading and printing. Random cases come from generators with fixed seeds, so a failing case
 * comes back on the next run.
 */
#include "platform/format/format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace fmt = rovlak::fmt;

namespace {

// Literals without the L suffix are rounded to double before they are widened, so the value
// 100.002 carries a double's error into the conversion. The expected text must not show it.
struct FloatCase {
  long double value;
  const char* text;
};

// At most fifteen significant digits are shown and trailing zeros are dropped. Fixed notation
// holds for exponents from -4 to 14: 0.0001 stays fixed and 0.00001 becomes 1E-5. The form is
// chosen after rounding, so sixteen nines round up and print as 1E16. Negative zero loses its
// sign.
TEST(FloatToStr, GeneralFormat) {
  const FloatCase cases[] = {
      {0, "0"},
      {-0.0L, "0"},
      {100.002, "100,002"},
      {-0.5, "-0,5"},
      {12.5, "12,5"},
      {7, "7"},
      {2700, "2700"},
      {0.1, "0,1"},
      {0.1 + 0.2, "0,3"},
      {1.0 / 3, "0,333333333333333"},
      {2.0 / 3, "0,666666666666667"},
      {0.0001, "0,0001"},
      {0.00012345, "0,00012345"},
      {0.00001, "1E-5"},
      {0.000001, "1E-6"},
      {-0.0000015, "-1,5E-6"},
      {123456789012345678.0L, "1,23456789012346E17"},
      {999999999999999.0L, "999999999999999"},    // 15 digits, exponent 14: still fixed
      {1e15L, "1E15"},
      {9999999999999999.0L, "1E16"},              // rounds up into the next exponent
      {1234567.891, "1234567,891"},
      {1e100L, "1E100"},
      {-2.5e-300L, "-2,5E-300"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt::FloatToStr(c.value), c.text) << static_cast<double>(c.value);
  EXPECT_EQ(fmt::FloatToStr(std::numeric_limits<double>::quiet_NaN()), "NAN");
  EXPECT_EQ(fmt::FloatToStr(-std::numeric_limits<double>::infinity()), "-INF");
}

TEST(FloatToStr, DoubleAndExtendedAgree) {
  // A stored double read back in extended precision must not show binary noise.
  for (double d : {100.002, 0.07, 1234.56, 1e-4, 33.333333333333336})
    EXPECT_EQ(fmt::FloatToStr(d), fmt::FloatToStr(static_cast<long double>(d)));
}

// Halves go away from zero here, unlike in RoundHalfEven: 0.125 gives 0,13 and 2.5 without
// decimals gives 3. A negative figure that rounds to zero loses its minus, so -0.001 prints as
// 0,00.
TEST(FormatFixed, TwoDecimals) {
  const FloatCase cases[] = {
      {1234.5, "1234,50"},
      {0, "0,00"},
      {0.005, "0,01"},
      {0.125, "0,13"},  // an exact half goes away from zero
      {-0.125, "-0,13"},
      {-0.001, "0,00"},
      {99.995, "100,00"},
      {-7, "-7,00"},
      {123456789012.345, "123456789012,35"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt::FormatFixed2(c.value), c.text) << static_cast<double>(c.value);
  EXPECT_EQ(fmt::FormatFixed(2.5, 0), "3");
  EXPECT_EQ(fmt::FormatFixed(1.23456, 3), "1,235");
  // The group separator is a no-break space, two bytes in UTF-8. The literal is split because a
  // hexadecimal escape takes in all hex digits that follow, and "234" would otherwise become part
  // of it.
  EXPECT_EQ(fmt::FormatFixed(1234567.5, 2, true), "1\xC2\xA0" "234\xC2\xA0" "567,50");
  // Three digits make no group, and the minus must not be counted as a digit: no separator may
  // appear right after it.
  EXPECT_EQ(fmt::FormatFixed(-123.4, 2, true), "-123,40");
}

// A half goes to the even neighbour, so 0.5 becomes 0, 1.5 becomes 2 and 2.5 also becomes 2. Only
// an exact half is treated this way: 2.5001 goes up to 3.
TEST(RoundHalfEven, HalvesGoToEven) {
  const std::pair<long double, std::int64_t> cases[] = {
      {0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {-2.5, -2}, {2.4999, 2}, {2.5001, 3}, {7, 7},
  };
  for (auto [v, r] : cases) EXPECT_EQ(fmt::RoundHalfEven(v), r) << static_cast<double>(v);
  // 1e19 is beyond a signed 64-bit integer, whose end lies near 9.22e18. Such a figure and a NaN
  // throw instead of giving an arbitrary count.
  EXPECT_THROW(fmt::RoundHalfEven(1e19L), fmt::ConvertError);
  EXPECT_THROW(fmt::RoundHalfEven(std::nanl("")), fmt::ConvertError);
}

// Blanks before the number are accepted, blanks after it are not: "  12" reads as 12 and "12 " is
// refused. Hexadecimal forms, exponents and digits outside ASCII are refused as well.
TEST(StrToInt, StrictAndLenient) {
  // The lowest value is written as a subtraction because 2147483648 does not fit an int, and the
  // minus would be applied only afterwards.
  const std::pair<const char*, std::int32_t> good[] = {
      {"0", 0}, {"42", 42}, {"-17", -17}, {"+5", 5}, {"  12", 12}, {"007", 7},
      {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
  };
  for (auto [s, v] : good) EXPECT_EQ(fmt::StrToInt(s), v) << s;
  for (const char* s : {"", " ", "-", "12 ", "1,5", "1.5", "abc", "0x1F", "$1F", "2147483648", "1e3", "١"}) {
    EXPECT_THROW(fmt::StrToInt(s), fmt::ConvertError) << s;
    // The default is returned for the very inputs that make the strict form throw, overflow
    // included, so the two must share one idea of what a number is.
    EXPECT_EQ(fmt::StrToIntDef(s, -9), -9) << s;
  }
  try {
    fmt::StrToInt("abc");
    // Reached only if nothing was thrown. Without it the test would pass silently when the message
    // is never built.
    FAIL();
  } catch (const fmt::ConvertError& e) {
    EXPECT_STREQ(e.what(), "Значение 'abc' не является целым числом");
  }
  EXPECT_EQ(fmt::StrToInt64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_THROW(fmt::StrToInt64("9223372036854775808"), fmt::ConvertError);
}

// Digits may be missing on one side of the comma but not on both: ",5" and "5," are numbers, ","
// is not. Blanks around the number are accepted here, even after it, which StrToInt does not
// allow. The point is refused, as are the words nan and inf.
TEST(StrToFloat, CommaIsTheSeparator) {
  const std::pair<const char*, long double> good[] = {
      {"12,5", 12.5L}, {"-0,25", -0.25L}, {" 3 ", 3}, {",5", 0.5L}, {"5,", 5}, {"1E3", 1000},
      {"1,5e-2", 0.015L}, {"+2", 2}, {"2012", 2012},
  };
  for (auto [s, v] : good) EXPECT_EQ(fmt::StrToFloat(s), v) << s;
  for (const char* s : {"", ",", "12.5", "1 000", "abc", "nan", "inf", "0x10", "1e", "1,2,3", "--1"}) {
    long double v = 7;
    EXPECT_FALSE(fmt::TryStrToFloat(s, v)) << s;
    EXPECT_THROW(fmt::StrToFloat(s), fmt::ConvertError) << s;
  }
}

// Short decimals take a quicker way than the general conversion: both must give the same bits.
TEST(StrToFloat, ShortDecimalsReadAsTheGeneralConversionDoes) {
  // from_chars expects a point whatever the locale, hence the exchange. It takes no leading blank
  // or plus sign, and the texts below have neither.
  auto general = [](std::string text) {
    std::replace(text.begin(), text.end(), ',', '.');
    long double v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
  };
  std::vector<std::string> texts = {"0,1", "0,3", "-0,00", "9999999999999999999", "99999999999999999999",
                                    "0,0000000000000000001", "1234567890123456,789", "15000,50", "100,001"};
  // The seed is fixed and the generator's sequence is laid down by the standard, so the same texts
  // are produced on each run.
  std::mt19937_64 random(24);
  for (int k = 0; k < 20000; ++k) {
    // The comma is placed only where point is above 0 and below the digit count. Both ends of its
    // range give a number without a comma, so whole numbers are covered too.
    const int digits = 1 + static_cast<int>(random() % 21), point = static_cast<int>(random() % (digits + 1));
    std::string t = random() % 4 == 0 ? "-" : "";
    for (int d = 0; d < digits; ++d) {
      if (d == point && point > 0) t += ',';
      t += static_cast<char>('0' + random() % 10);
    }
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    long double v = 7;
    ASSERT_TRUE(fmt::TryStrToFloat(t, v)) << t;
    const long double expected = general(t);
    // Zero and negative zero compare equal, so the sign bit is checked on its own. "-0,00" has to
    // come back negative on both ways.
    EXPECT_TRUE(v == expected && std::signbit(v) == std::signbit(expected)) << t;
  }
}

// Either separator is accepted, but only one in a number: "1.2,3" is refused instead of being read
// as a thousands group.
TEST(StrToFloat, AmountsTakeThePointToo) {
  for (auto [s, v] : std::initializer_list<std::pair<const char*, long double>>{
           {"12.5", 12.5L}, {"12,5", 12.5L}, {" -0.25", -0.25L}, {"1.5e2", 150}}) {
    long double read = 0;
    EXPECT_TRUE(fmt::TryStrToAmount(s, read)) << s;
    EXPECT_EQ(read, v) << s;
  }
  for (const char* s : {"1.2,3", "1,2.3", ".", "1..2"}) {
    long double read = 7;
    EXPECT_FALSE(fmt::TryStrToAmount(s, read)) << s;
  }
}

// --- exact amounts -----------------------------------------------------------------------------

fmt::Amount Exact(std::string_view text) {
  fmt::Amount a;
  EXPECT_TRUE(fmt::TryStrToAmount(text, a)) << text;
  return a;
}

// The count of the smallest units, 0.00000001 each: 12 gives 1200000000.
fmt::Amount::Units Units(std::string_view text) { return Exact(text).UnitCount(); }

TEST(Amount, ReadsTheDigitsAsWritten) {
  using U = fmt::Amount::Units;
  // Digits past the eighth decimal are rounded once, halves to even: 0.000000015 is 1.5 units and
  // gives 2, 0.000000025 is 2.5 units and also gives 2, while 0.0000000251 lies above the half and
  // gives 3. Large counts are written as products, with the first factor already in the wide type
  // so that the multiplication does not overflow.
  const std::pair<const char*, U> cases[] = {
      {"39529313.61", U{3952931361000000}}, {"39529313,61", U{3952931361000000}}, {"-0.05", U{-5000000}},
      {" 12 ", U{1200000000}},            {",5", U{50000000}},                  {"5,", U{500000000}},
      {"-0", 0},                          {"0.00000001", 1},                    {"1.5e2", U{15000000000}},
      {"1E19", U{1000000000000000000} * 100000000 * 10},  // beyond 64 bits, exactly
      {"219999999999.99", U{21999999999999} * 1000000},
      {"0,000000015", 2}, {"0,000000025", 2}, {"0,0000000251", 3}, {"-0,000000015", -2},  // halves to even
      {"1e-9", 0},        {"123456789012345678901234567890.5", (U{123456789012345} * 1000000000000000 + 678901234567890) * 100000000 + 50000000},
  };
  for (const auto& [text, units] : cases) EXPECT_TRUE(Units(text) == units) << text;
  // The comma-only grammar of the settings refuses the point.
  fmt::Amount a;
  EXPECT_FALSE(fmt::TryStrToFloat("1.5", a));
  EXPECT_TRUE(fmt::TryStrToFloat("1,5", a));
  EXPECT_EQ(a, fmt::Amount::FromUnits(150000000));
  for (const char* s : {"", ".", "1.2,3", "1..2", "nan", "inf", "0x10", "1e", "1 000", "--1", "\t"}) {
    fmt::Amount read = fmt::Amount::Whole(7);
    EXPECT_FALSE(fmt::TryStrToAmount(s, read)) << s;
  }
}

// An amount that passes the end of its range stops there instead of wrapping, in parsing, in sums
// and in conversions alike. The range is symmetrical, so a count one below the negative end is
// moved up to it, and negating the top value is exact.
TEST(Amount, SaturatesBeyondItsRange) {
  const fmt::Amount top = fmt::Amount::FromUnits(fmt::Amount::kMax);
  EXPECT_EQ(Exact(std::string(40, '9')), top);
  EXPECT_EQ(Exact("-1e40"), -top);
  // 1e4000 is still within the range of an 80-bit long double and saturates, whereas 1e5000
  // further down is beyond it and is refused. An exponent far below zero is no error and gives
  // zero.
  EXPECT_EQ(Exact("1e4000"), top);
  fmt::Amount none;
  EXPECT_FALSE(fmt::TryStrToAmount("1e5000", none));  // no number for the binary reading either
  EXPECT_EQ(Exact("1e-1000000000"), fmt::Amount());
  EXPECT_EQ(top + fmt::Amount::Whole(1), top);
  EXPECT_EQ(-top - fmt::Amount::Whole(1), -top);
  EXPECT_EQ(top - (-top), top);
  EXPECT_EQ(fmt::Amount::FromUnits(-fmt::Amount::kMax - 1), -top);
  EXPECT_EQ(fmt::Amount::Nearest(1e300L), top);
  EXPECT_EQ(fmt::Amount::OfDouble(-std::numeric_limits<double>::infinity()), -top);
}

// The general format from the amount's own digits: a sum prints the decimals it has.
TEST(Amount, GeneralFormat) {
  // The same fifteen digits and exponent limits as for binary figures. 1234567890123.456789 has
  // thirteen digits before the point, so two decimals remain. Reading rounds first: -0.000000015
  // becomes two units and prints as -2E-8, and -0.000000005 is half a unit, goes to the even zero
  // and prints without a sign.
  const std::pair<const char*, const char*> cases[] = {
      {"39529313.61", "39529313,61"}, {"0", "0"}, {"-0.5", "-0,5"}, {"2700", "2700"},
      {"0.0001", "0,0001"}, {"0.00001", "1E-5"}, {"0.00000001", "1E-8"},
      {"999999999999999", "999999999999999"}, {"1000000000000000", "1E15"},
      {"123456789012345678", "1,23456789012346E17"}, {"9999999999999999", "1E16"},
      {"9999999999999.99", "9999999999999,99"}, {"219999999999.99", "219999999999,99"},
      {"1234567890123.456789", "1234567890123,46"}, {"-0.000000015", "-2E-8"}, {"-0.000000005", "0"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(fmt::FloatToStr(Exact(text)), shown) << text;
  EXPECT_EQ(fmt::FormatFixed(Exact("482379756.24"), 2), "482379756,24");
  // The dropped 5 is an exact half in the amount, and it goes away from zero: ,005 becomes ,01.
  // Reading rounds halves to even, printing with fixed decimals does not.
  EXPECT_EQ(fmt::FormatFixed(Exact("-1234567.005"), 2, true), "-1\xC2\xA0" "234\xC2\xA0" "567,01");
  // A figure this large leaves the fixed form: it comes out in the general format, without the two
  // decimals asked for.
  EXPECT_EQ(fmt::FormatFixed(Exact("1e20"), 2), "1E20");
  // The same text as the binary figure wherever that one holds the decimals.
  for (const char* text : {"12.5", "100.002", "1234567.891", "0.3", "-2.5e-7", "1e25"}) {
    long double v = 0;
    fmt::TryStrToAmount(text, v);
    EXPECT_EQ(fmt::FloatToStr(Exact(text)), fmt::FloatToStr(v)) << text;
  }
}

// To binary the way the text reads: the same bits as the strict conversion of the same text.
TEST(Amount, ToBinaryAsTheTextReads) {
  // The two figures that begin with 184467440737 are 2^64 - 1 and 2^64 units, the last count that
  // fits 64 bits and the first that does not.
  std::vector<std::string> texts = {"0.1", "-0.3", "39529313.61", "219999999999.99", "9999999999999.99",
                                    "184467440737.09551615", "184467440737.09551616", "1e25", "-123456789012345678.9"};
  std::mt19937_64 random(60);
  for (int k = 0; k < 20000; ++k) {
    // No more than eight decimals are drawn, so each text is an exact count of units and reading
    // it loses nothing. Only the step to binary rounds.
    const int digits = 1 + static_cast<int>(random() % 24), decimals = static_cast<int>(random() % 9);
    std::string t = random() % 4 == 0 ? "-" : "";
    for (int d = 0; d < digits; ++d) t += static_cast<char>('0' + random() % 10);
    // The point is counted from the end, so a sign in front does not disturb it: -12345 with two
    // decimals becomes -123.45. With at least as many decimals as digits it lands before the first
    // digit, a form the parser accepts.
    if (decimals > 0) t.insert(t.size() - static_cast<std::size_t>(std::min(decimals, digits)), ".");
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    long double expected = 0;
    ASSERT_TRUE(fmt::TryStrToAmount(t, expected)) << t;
    const fmt::Amount a = Exact(t);
    EXPECT_EQ(a.ToLongDouble(), expected) << t;
    const double binary = std::strtod(t.c_str(), nullptr);
    EXPECT_EQ(a.ToDouble(), binary) << t;
    // And back: a Double stands for the decimal it was read from, to fifteen digits.
    if (t.size() - (t[0] == '-') - (t.find('.') != std::string::npos) <= 15) {
      EXPECT_EQ(fmt::Amount::OfDouble(binary), a) << t;
    }
  }
}

// Nearest goes by the value of the figure, while OfDouble goes by its shortest decimal. The double
// sum of 0.1 and 0.2 reads back as 0.30000000000000004, and at eight decimals that is exactly 0.3.
TEST(Amount, FromBinaryFigures) {
  EXPECT_EQ(fmt::Amount::Nearest(0.001L), Exact("0.001"));
  EXPECT_EQ(fmt::Amount::Nearest(0.0005L), Exact("0.0005"));
  EXPECT_EQ(fmt::Amount::Nearest(-1.0L / 3), Exact("-0.33333333"));
  EXPECT_EQ(fmt::Amount::Nearest(2.0L / 3), Exact("0.66666667"));
  EXPECT_EQ(fmt::Amount::Nearest(-0.000000016L), Exact("-0.00000002"));
  EXPECT_EQ(fmt::Amount::Nearest(-0.000000014L), Exact("-0.00000001"));
  EXPECT_EQ(fmt::Amount::Nearest(1e10L), Exact("10000000000"));
  EXPECT_EQ(fmt::Amount::Nearest(-1e12L), Exact("-1e12"));  // beyond 62 bits of units
  // A NaN becomes zero, unlike an infinity, which goes to the end of the range.
  EXPECT_EQ(fmt::Amount::Nearest(std::numeric_limits<long double>::quiet_NaN()), fmt::Amount());
  EXPECT_EQ(fmt::Amount::OfDouble(0.1 + 0.2), Exact("0.3"));  // 0.30000000000000004
  EXPECT_EQ(fmt::Amount::OfDouble(1.1 + 2.2 + 3.3), Exact("6.6"));
  EXPECT_EQ(fmt::Amount::OfDouble(39529313.6099999), Exact("39529313.6099999"));
  EXPECT_EQ(fmt::Amount::Whole(-42), Exact("-42"));
}

// The reference the conversions are held to, in decimal text alone: a number written out exactly
// ("-12.345", or "1.5e-9") rounded once to eight decimals, halves to even, and saturated.
using AmountUnits = fmt::Amount::Units;
// Works on the digits as characters, so it shares no arithmetic with the code under test. Traced
// for 1.5e-8: the digits are 15 and whole is 1 - 8 = -7, so seven zeros go in front; the first
// eight digits give q = 1, the next is a 5 with nothing after it, and as q is odd the result is 2.
AmountUnits ReferenceUnits(std::string text) {
  const bool negative = text[0] == '-';
  if (negative) text.erase(0, 1);
  long exponent = 0;
  if (const auto e = text.find_first_of("eE"); e != std::string::npos) {
    exponent = std::stol(text.substr(e + 1));
    text.resize(e);
  }
  auto point = text.find('.');
  if (point == std::string::npos) point = text.size();
  std::string digits = text.substr(0, point) + (point < text.size() ? text.substr(point + 1) : "");
  long whole = static_cast<long>(point) + exponent;  // digits before the point
  if (whole < 0) {
    digits.insert(0, static_cast<std::size_t>(-whole), '0');
    whole = 0;
  }
  const std::size_t kept = static_cast<std::size_t>(whole) + fmt::Amount::kDecimals;
  // Pads with zeros so that a digit to round by exists even when the number has fewer than eight
  // decimals.
  if (digits.size() < kept + 1) digits.resize(kept + 1, '0');
  const auto top = static_cast<unsigned __int128>(fmt::Amount::kMax);
  unsigned __int128 q = 0;
  bool saturated = false;
  for (std::size_t i = 0; i < kept; ++i) {
    // The limit is tested before multiplying: with q at most (top - 9) / 10, the step to q * 10 +
    // 9 still stays within top whichever digit follows. Once the limit is passed q no longer
    // changes, and the result becomes top.
    if (q > (top - 9) / 10) saturated = true;
    else q = q * 10 + static_cast<unsigned>(digits[i] - '0');
  }
  const char first = digits[kept];
  // Tells an exact half from one with something behind it. Only the exact half looks at whether q
  // is odd.
  const bool rest = digits.find_first_not_of('0', kept + 1) != std::string::npos;
  if (first > '5' || (first == '5' && (rest || q % 2 == 1))) ++q;
  // Comes after the rounding because the added unit can itself step past the end of the range.
  if (saturated || q > top) q = top;
  return negative ? -static_cast<AmountUnits>(q) : static_cast<AmountUnits>(q);
}

// Writes a count in decimal, so that mismatches can be read in a failure message and counts can be
// used as input for the C library.
std::string Shown(AmountUnits u) {
  const bool negative = u < 0;
  // The sign is removed in the unsigned type, where negating is defined for each value, even the
  // lowest, which has no positive counterpart in the signed type.
  unsigned __int128 m = negative ? -static_cast<unsigned __int128>(u) : static_cast<unsigned __int128>(u);
  std::string s;
  // The loop body runs before the test, so a count of zero gives "0" and not an empty string.
  do {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
    m /= 10;
  } while (m != 0);
  return (negative ? "-" : "") + s;
}

// Figures of every magnitude an amount holds and beyond, with both signs: random significands, and
// the edges (halves of a unit, the ends of 53 and 64 bits, the end of the range).
std::vector<long double> BinaryFigures() {
  std::vector<long double> v = {0.078508965L, -513304.35115047L, 0.1L, 1e-9L, 5e-9L, 1.5e-8L, 2.5e-8L,
                                9007199254740992.0L, 9007199254740993.0L, 1152921504606846976.0L, 1e16L, 1e17L,
                                123456789012345678.0L, 18446744073709551615.0L, 1e29L, 1.7e30L, 1.8e30L, 1e300L,
                                std::numeric_limits<long double>::denorm_min(), std::numeric_limits<long double>::max()};
  for (long m : {1L, 3L, 5L, 7L, 12345L, 999999L})  // m/512: exactly half a unit over a whole count
    v.push_back(static_cast<long double>(m) / 512);
  std::mt19937_64 random(69);
  for (int k = 0; k < 20000; ++k) {
    // Exponents run from -40 to 101. The top bit of the significand is set, so each figure lies
    // from 2^(exponent-1) up to 2^exponent: from far below one unit to about 2.5e30.
    const int exponent = -40 + static_cast<int>(random() % 142);
    v.push_back(std::ldexp(static_cast<long double>(random() | (std::uint64_t{1} << 63)), exponent - 64));
  }
  // The length is fixed before the loop, which appends to the same vector. Testing against the
  // growing size would never end.
  const std::size_t n = v.size();
  for (std::size_t i = 0; i < n; ++i) {
    v.push_back(-v[i]);
    v.push_back(std::nextafter(v[i], 0.0L));
    // The neighbour above the largest finite long double is infinity, so the list holds infinities
    // of its own. Users of it have to expect them.
    v.push_back(std::nextafter(v[i], std::numeric_limits<long double>::infinity()));
  }
  return v;
}

// Nearest rounds the figure's exact value once: glibc's printf writes a long double exactly.
TEST(Amount, NearestRoundsTheExactFigureOnce) {
  // The decimal 0.078508965 would be exactly 7850896.5 units and go to the even 7850896. The
  // binary figure lies slightly above that half, so the exact value rounds to 7850897; rounding
  // the short decimal instead would give the wrong unit.
  EXPECT_EQ(fmt::Amount::Nearest(0.078508965L).UnitCount(), 7850897);
  EXPECT_EQ(fmt::Amount::Nearest(1.0L / 512).UnitCount(), 195312);  // 195312.5
  EXPECT_EQ(fmt::Amount::Nearest(3.0L / 512).UnitCount(), 585938);  // 585937.5
  for (const long double x : BinaryFigures()) {
    // Far below half a unit the result is zero. These figures are settled here because the
    // smallest would need more decimals than the 200 printed below.
    if (std::fabs(x) < 1e-12L) {
      EXPECT_EQ(fmt::Amount::Nearest(x), fmt::Amount()) << static_cast<double>(x);
      continue;
    }
    if (std::fabs(x) > 1e39L) {  // past the end of the range
      EXPECT_EQ(fmt::Amount::Nearest(x).UnitCount(), x < 0 ? -fmt::Amount::kMax : fmt::Amount::kMax);
      continue;
    }
    char exact[2048];
    // The smallest figure that gets here is about 2^-40, and with a 64-bit significand its last
    // bit is near 2^-103. That takes some 103 decimals, so 200 write it out in full.
    const int n = std::snprintf(exact, sizeof exact, "%.200Lf", x);  // every digit of these figures
    ASSERT_TRUE(n > 0 && static_cast<std::size_t>(n) < sizeof exact);
    EXPECT_EQ(Shown(fmt::Amount::Nearest(x).UnitCount()), Shown(ReferenceUnits(exact))) << exact;
  }
}

// OfDouble takes the shortest decimal that reads back as the Double, at every magnitude: the
// first precision printf needs for it, rounded to eight decimals.
TEST(Amount, OfDoubleTakesTheShortestDecimalThatReadsBack) {
  // 2^60 is 1152921504606846976, but sixteen digits already read back as the same double, so the
  // amount takes the zeros at the end. Nearest would keep the exact figure.
  EXPECT_EQ(fmt::Amount::OfDouble(1152921504606846976.0), Exact("1152921504606847000"));  // 2^60
  EXPECT_EQ(fmt::Amount::OfDouble(123456789012345678.0), Exact("123456789012345680"));
  for (const long double wide : BinaryFigures()) {
    const double x = static_cast<double>(wide);
    // Long doubles beyond the range of a double become infinite in the conversion and have no
    // shortest decimal.
    if (!std::isfinite(x)) continue;
    char shortest[64] = "";
    // Seventeen significant digits tell all doubles apart, so the loop finds a match at the latest
    // there. The format counts the decimals after the first digit, hence digits - 1.
    for (int digits = 1; digits <= 17; ++digits) {
      std::snprintf(shortest, sizeof shortest, "%.*e", digits - 1, x);
      if (std::strtod(shortest, nullptr) == x) break;
    }
    EXPECT_EQ(Shown(fmt::Amount::OfDouble(x).UnitCount()), Shown(ReferenceUnits(shortest))) << shortest;
  }
}

// ToDouble and ToLongDouble are what the C library's correctly rounded reading of the amount's
// text gives: one rounding, straight to the type asked for.
TEST(Amount, ToBinaryIsOneCorrectRounding) {
  EXPECT_EQ(Exact("-513304.35115047").ToDouble(), std::strtod("-513304.35115047", nullptr));
  // The edges are the places where a type runs out of bits: a double holds whole counts exactly up
  // to 2^53, a 64-bit significand up to 2^64, and one above either needs rounding.
  std::vector<AmountUnits> units = {1, -1, 51330435115047, (AmountUnits{1} << 53) - 1, AmountUnits{1} << 53, (AmountUnits{1} << 53) + 1,
                              (AmountUnits{1} << 64) - 1, AmountUnits{1} << 64, (AmountUnits{1} << 64) + 1, fmt::Amount::kMax};
  std::mt19937_64 random(70);
  for (int k = 0; k < 20000; ++k) {
    const int bits = 1 + static_cast<int>(random() % 126);
    const auto high = static_cast<unsigned __int128>(random()) << 64 | random();
    // Shifting leaves a count below 2^bits, with bits from 1 to 126. Without the shift nearly all
    // counts would be huge and the short ones would hardly be tried.
    const auto u = static_cast<AmountUnits>(high >> (128 - bits));
    units.push_back(random() % 2 ? u : -u);
  }
  for (const AmountUnits u : units) {
    const fmt::Amount a = fmt::Amount::FromUnits(u);
    // The count is handed over with an exponent instead of a point: 51330435115047e-8 is
    // 513304.35115047. No division takes place before the C library rounds.
    const std::string text = Shown(u) + "e-8";
    EXPECT_EQ(a.ToDouble(), std::strtod(text.c_str(), nullptr)) << text;
    EXPECT_EQ(a.ToLongDouble(), std::strtold(text.c_str(), nullptr)) << text;
  }
}

// Sums are exact: the binary sum of these drifts, the decimal one does not.
TEST(Amount, SumsAreTheDecimalSums) {
  fmt::Amount sum;
  double binary = 0;
  for (int i = 0; i < 100000; ++i) {
    sum += Exact("19764.6568");
    binary += 19764.6568;
  }
  EXPECT_EQ(sum, Exact("1976465680"));
  // Proves that the figure is a fair trial: if the binary sum came out right too, the exact sum
  // above would show nothing.
  EXPECT_NE(binary, 1976465680.0);
  EXPECT_EQ(fmt::FloatToStr(sum), "1976465680");
  EXPECT_EQ(Exact("0.10") + Exact("0.20") - Exact("0.30"), fmt::Amount());
  EXPECT_TRUE((Exact("0.10") + Exact("0.20") - Exact("0.30")).IsZero());
  EXPECT_EQ(Exact("-2").Sign(), -1);
  EXPECT_EQ(Exact("-2").Abs(), Exact("2"));
  EXPECT_LT(Exact("1.00000001"), Exact("1.00000002"));
}

// Day 0 is 30 December 1899, so 1 January 1900 is day 2. Days that do not exist, such as 29
// February 2015, throw instead of rolling over into the next month.
TEST(Dates, EncodeDecode) {
  EXPECT_EQ(fmt::EncodeDate(1899, 12, 30), 0);
  EXPECT_EQ(fmt::EncodeDate(1900, 1, 1), 2);
  EXPECT_EQ(fmt::EncodeDate(2015, 7, 6), 42191);
  EXPECT_EQ(fmt::EncodeDate(2000, 2, 29), 36585);
  EXPECT_THROW(fmt::EncodeDate(2015, 2, 29), fmt::ConvertError);
  EXPECT_THROW(fmt::EncodeDate(2015, 13, 1), fmt::ConvertError);
  int y, m, d;
  fmt::DecodeDate(42191.75, y, m, d);
  EXPECT_EQ(y * 10000 + m * 100 + d, 20150706);
  // The whole part is cut towards zero, not rounded down: -1.25 belongs to day -1, the 29th, where
  // rounding down would give the 28th.
  fmt::DecodeDate(-1.25, y, m, d);
  EXPECT_EQ(y * 10000 + m * 100 + d, 18991229);
  EXPECT_DOUBLE_EQ(fmt::EncodeTime(18, 0, 0, 0), 0.75);
  EXPECT_THROW(fmt::EncodeTime(24, 0, 0, 0), fmt::ConvertError);
}

TEST(Dates, Formats) {
  // Hour, minute and second all have one digit, which shows the padding, and the month 07 differs
  // from the minute 05, which shows which of the two "mm" has printed.
  const double dt = fmt::EncodeDate(2015, 7, 6) + fmt::EncodeTime(9, 5, 3, 7);
  // The meaning of "mm" depends on what stands before it: after the year or the day it is the
  // month, after the hours it is the minutes, the same as "nn". Text in either kind of quotes is
  // copied without the quotes.
  const std::pair<const char*, const char*> cases[] = {
      {"dd.mm.yyyy", "06.07.2015"},  {"yyyy-mm-dd", "2015-07-06"}, {"yyyymmdd", "20150706"},
      {"hh-mm-ss", "09-05-03"},      {"H:mm:ss", "9:05:03"},       {"hh:nn:ss.zzz", "09:05:03.007"},
      {"dd.mm.yyyy hh:nn:ss", "06.07.2015 09:05:03"},
      {"yyyy-mm-dd hh:nn:ss", "2015-07-06 09:05:03"},
      {"d.m.yy", "6.7.15"},          {"'at' hh\"h\"", "at 09h"},
  };
  for (auto [p, s] : cases) EXPECT_EQ(fmt::FormatDateTime(p, dt), s) << p;
  EXPECT_EQ(fmt::DateToStr(dt), "06.07.2015");
  EXPECT_EQ(fmt::TimeToStr(dt), "9:05:03");
  EXPECT_EQ(fmt::DateTimeToStr(dt), "06.07.2015 9:05:03");
  // A date at midnight is shown without a time, while an explicit pattern always prints the zeros.
  EXPECT_EQ(fmt::DateTimeToStr(fmt::EncodeDate(2015, 7, 6)), "06.07.2015");
  EXPECT_EQ(fmt::FormatDateTime("yyyy-mm-dd hh:nn:ss", 0), "1899-12-30 00:00:00");
  // A time a hair below midnight rounds into the next day, not to 24:00.
  EXPECT_EQ(fmt::DateTimeToStr(fmt::EncodeDate(2015, 12, 31) + 0.9999999999), "01.01.2016");
}

// Day and month may have one digit, but the year needs all four, and nothing may follow except
// blanks. "06.07.15" is refused, not guessed to be 2015.
TEST(Dates, StrToDate) {
  EXPECT_EQ(fmt::StrToDate("06.07.2015"), 42191);
  EXPECT_EQ(fmt::StrToDate(" 6.7.2015 "), 42191);
  EXPECT_EQ(fmt::StrToDate("29.02.2000"), 36585);
  for (const char* s : {"", "2015-07-06", "06.07.15", "06/07/2015", "31.04.2015", "29.02.2015", "06.07.2015x",
                        "006.07.2015", "00.07.2015", "06.07.20150"}) {
    double v = 5;
    EXPECT_FALSE(fmt::TryStrToDate(s, v)) << s;
    // The output must keep its old value on failure, so a caller may set a default beforehand.
    EXPECT_EQ(v, 5) << s;
    EXPECT_THROW(fmt::StrToDate(s), fmt::ConvertError) << s;
  }
}

// The same strictness with the order reversed. The separator is the hyphen alone, and a time-zone
// letter behind the date makes it invalid.
TEST(Dates, YearMonthDayOrder) {
  double v = 0;
  EXPECT_TRUE(fmt::TryStrToDateYmd("2015-07-06", v));
  EXPECT_EQ(v, 42191);
  EXPECT_TRUE(fmt::TryStrToDateYmd(" 2015-7-6 ", v));
  EXPECT_EQ(v, 42191);
  for (const char* s : {"", "06.07.2015", "15-07-06", "2015-02-29", "2015-07-06Z", "2015/07/06", "2015-007-06"}) {
    v = 5;
    EXPECT_FALSE(fmt::TryStrToDateYmd(s, v)) << s;
    EXPECT_EQ(v, 5) << s;
  }
}

// 1900 divides by 100 but not by 400, so its February has 28 days. A month outside the calendar
// gives 0 and does not throw.
TEST(Dates, DaysInMonth) {
  EXPECT_EQ(fmt::DaysInMonth(2010, 1), 31);
  EXPECT_EQ(fmt::DaysInMonth(2012, 2), 29);
  EXPECT_EQ(fmt::DaysInMonth(1900, 2), 28);
  EXPECT_EQ(fmt::DaysInMonth(2014, 4), 30);
  EXPECT_EQ(fmt::DaysInMonth(2014, 13), 0);
}

TEST(Dates, NowIsToday) {
  const double now = fmt::Now();
  EXPECT_GT(now, fmt::EncodeDate(2024, 1, 1));
  EXPECT_LE(fmt::Date() - std::trunc(now), 1);  // midnight may pass between the two calls
  // Today's date carries no time of day, so cutting off the fraction must change nothing.
  EXPECT_EQ(fmt::Date(), std::trunc(fmt::Date()));
}

}  // namespace
