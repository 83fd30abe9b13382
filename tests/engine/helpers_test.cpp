/*
 * Holds the number, rounding and list helpers to tables of inputs and expected results. Amount
 * texts go through two readers, a binary and an exact one, which must agree on what is readable;
 * the exact figures then feed the comparisons against a tolerance. Unreadable text yields zero and
 * no error, so a caller can't tell it from a written zero. The list tests build on each other, as
 * sharing an item depends on how the text is split.
 */
#include "engine/core/Helpers.h"

#include <gtest/gtest.h>

#include "platform/format/format.h"

namespace rovlak {
namespace {

TEST(ParseAmount, ReadsTheStrictDecimalGrammar) {
  struct Case {
    const char* text;
    long double value;
  };
  const Case cases[] = {
      {"1234.56", 1234.56L}, {"1234,56", 1234.56L}, {"  12  ", 12}, {"-0,5", -0.5L},
      {"+7", 7},             {"1e3", 1000},         {"1E+2", 100},  {"2,5e-1", 0.25L},
      {"5.", 5},             {",25", 0.25L},        {"-1", -1},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(static_cast<double>(ParseAmount(c.text)), static_cast<double>(c.value)) << c.text;
}

TEST(ParseAmount, ReadsZeroForAnythingElse) {
  // Blanks may surround a number, but a tab, a line end or a blank between digits makes the whole
  // text unreadable. No leading part is kept: "12 руб" gives 0, not 12. 1e5000 follows the grammar
  // yet lies beyond the range of an extended-precision long double.
  const char* unreadable[] = {"",       " ",     "1 234,56", "1.234,56", "12 руб", "abc",  "nan",
                              "inf",    "-inf",  "0x10",     "1e",       "1e+",    ".",    "-",
                              "1e5000", "\t12",  "12\n",     "1..2",     "--1",    "1e3.5"};
  for (const char* s : unreadable) {
    EXPECT_EQ(ParseAmount(s), 0) << '"' << s << '"';
    EXPECT_EQ(ReadAmount(s), fmt::Amount()) << '"' << s << '"';
  }
}

// The exact reading takes what the binary one takes, digit for digit.
TEST(ReadAmount, ReadsTheSameGrammarExactly) {
  const char* texts[] = {"1234.56", "1234,56", "  12  ", "-0,5", "+7", "1e3", "1E+2", "2,5e-1", "5.", ",25", "-1",
                         "39529313.61", "219999999999.99", "10000000000000000000"};
  for (const char* t : texts) {
    EXPECT_EQ(ReadAmount(t).ToLongDouble(), ParseAmount(t)) << t;
    EXPECT_EQ(fmt::FloatToStr(ReadAmount(t)), fmt::FloatToStr(ParseAmount(t))) << t;
  }
}

// Exact figures against a tolerance: the bound lies where its decimals put it, at any size.
TEST(CompareDifference, ExactFiguresAtAnySize) {
  // difference is where a - b lies against the tolerance, distance where |a - b| does. For 10392
  // and 10392.02 with 0.02, a - b is -0.02, below the bound, so -1; the distance is 0.02, on the
  // bound, so 0.
  struct Case {
    const char *a, *b;
    long double tolerance;
    int difference, distance;
  };
  const Case cases[] = {
      {"10392.02", "10392", 0.02L, 0, 0},
      {"10392", "10392.02", 0.02L, -1, 0},
      {"219999999999.99", "219999999999.99", 0.0005L, -1, -1},  // equal far beyond a Double's decimals
      {"219999999999.9905", "219999999999.99", 0.0005L, 0, 0},
      {"9999999999999.99", "9999999999999.98", 0.001L, 1, 1},
      {"39529314.61", "39529313.61", 1.0L, 0, 0},
      {"1300000000000.01", "1300000000000.01", 0.001L, -1, -1},
      {"0.10", "-0.20", 0.3L, 0, 0},
      {"1e19", "1e19", 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareDifference(ReadAmount(c.a), ReadAmount(c.b), c.tolerance), c.difference) << c.a << " " << c.b;
    EXPECT_EQ(CompareDistance(ReadAmount(c.a), ReadAmount(c.b), c.tolerance), c.distance) << c.a << " " << c.b;
  }
  // A gap equal to the tolerance does not count: 0.0011 exceeds 0.001, while -0.001 lies exactly
  // 0.001 from zero and passes as equal.
  EXPECT_TRUE(AmountExceeds(ReadAmount("0.0011"), ReadAmount("0"), 0.001L));
  EXPECT_FALSE(AmountsDiffer(ReadAmount("-0.001"), ReadAmount("0"), 0.001L));
}

// Codes, years and counts of any length compare as the whole numbers they write; anything else is 0.
TEST(WholeNumberOf, WholeNumbersOfAnyLengthAndZeroForTheRest) {
  const std::pair<const char*, const char*> cases[] = {
      {"2015", "2015"}, {"  03", "3"}, {"-7", "-7"}, {"+12", "12"},
      {"10000000000000000000", "1E19"}, {"10000000000", "10000000000"}, {"0", "0"},
      {"", "0"}, {"  ", "0"}, {"12.5", "0"}, {"1E19", "0"}, {"12 ", "0"}, {"\t12", "0"}, {"-", "0"}, {"2А", "0"},
  };
  for (const auto& [text, whole] : cases) EXPECT_EQ(fmt::FloatToStr(WholeNumberOf(text)), whole) << '"' << text << '"';
  EXPECT_EQ(WholeNumberOf("10000000000000000000"), fmt::Amount::Whole(1000000000000000000) + fmt::Amount::Whole(9000000000000000000));
}

TEST(RoundNudged, HalvesGoUpAndOtherwiseNearest) {
  struct Case {
    long double x;
    long double r;
  };
  // Halves move towards plus infinity, so -2.5 gives -2. The nudge also lifts a value just short
  // of a half: 0.49999995, 5e-8 below, becomes 1, while 0.4999998, 2e-7 below, stays 0.
  const Case cases[] = {{2.5L, 3},  {3.5L, 4},   {2.4L, 2},         {-2.5L, -2}, {-2.6L, -3},
                        {0.49999995L, 1}, {0.4999998L, 0}, {0, 0}, {-0.4L, 0}};
  for (const auto& c : cases) EXPECT_EQ(RoundNudged(c.x), c.r) << static_cast<double>(c.x);
}

// A figure too large for 64 bits is whole already in extended precision.
TEST(RoundNudged, KeepsFiguresBeyondSixtyFourBits) {
  EXPECT_EQ(RoundNudged(1e30L), 1e30L);
  EXPECT_EQ(RoundNudged(-1e19L), -1e19L);
  EXPECT_EQ(RoundWhole(9223372036854775807.5L), 9223372036854775808.0L);
  // RoundWhole sends halves to the even neighbour, 12.5 to 12 and -13.5 to -14, so it can't stand
  // in for RoundNudged, which sends them up.
  EXPECT_EQ(RoundWhole(12.5L), 12);
  EXPECT_EQ(RoundWhole(-13.5L), -14);
}

TEST(MonthQuarterCode, MapsMonthsToTheirPlaceInTheQuarter) {
  // Months 1 to 12 give 401 plus (month - 1) mod 3: for 11 that is 10 mod 3 = 1, so 402. The
  // values outside that range give 0, the largest unsigned one included, which is what -1 converts
  // to.
  const std::pair<std::uint32_t, std::int32_t> cases[] = {
      {0, 0}, {1, 401}, {4, 401}, {10, 401}, {2, 402}, {5, 402}, {11, 402}, {3, 403}, {12, 403}, {13, 0}, {0xFFFFFFFFu, 0}};
  for (const auto& [m, code] : cases) EXPECT_EQ(MonthQuarterCode(m), code) << m;
}

TEST(SplitCommaText, SplitsLikeTheDelimitedTextReading) {
  using V = std::vector<std::string>;
  EXPECT_EQ(SplitCommaText(""), V{});
  EXPECT_EQ(SplitCommaText("   "), V{});
  EXPECT_EQ(SplitCommaText("01,06,07"), (V{"01", "06", "07"}));
  EXPECT_EQ(SplitCommaText(" 01 ,\t52\r\n"), (V{"01", "52"}));
  EXPECT_EQ(SplitCommaText("01 52"), (V{"01", "52"}));
  EXPECT_EQ(SplitCommaText("a,,b"), (V{"a", "", "b"}));
  EXPECT_EQ(SplitCommaText("a, ,b"), (V{"a", "", "b"}));
  EXPECT_EQ(SplitCommaText(",a"), (V{"", "a"}));
  EXPECT_EQ(SplitCommaText("a,"), (V{"a", ""}));
  EXPECT_EQ(SplitCommaText("a, "), (V{"a"}));  // only a comma that ends the text adds an item
  EXPECT_EQ(SplitCommaText(R"("a b","c,d",e)"), (V{"a b", "c,d", "e"}));
  EXPECT_EQ(SplitCommaText(R"("say ""hi""")"), (V{R"(say "hi")"}));
  EXPECT_EQ(SplitCommaText(R"("open)"), (V{"open"}));
  EXPECT_EQ(SplitCommaText(R"("a"b)"), (V{"a", "b"}));
  EXPECT_EQ(SplitCommaText("Код,ООИ"), (V{"Код", "ООИ"}));
  // The explicit length carries the view past the embedded NUL, where a view made from the plain
  // literal would stop; the splitter itself ends the list there.
  EXPECT_EQ(SplitCommaText(std::string_view("a,b\0,c", 7)), (V{"a", "b"}));
}

TEST(ListsShareItem, ComparesItemsExactly) {
  struct Case {
    const char* a;
    const char* b;
    bool shared;
  };
  // An empty text has no items, so two of them share nothing, while "01," and ",02" each hold an
  // empty item and match on it. Quotes keep 0 1 as one item, which the unquoted text splits in
  // two.
  const Case cases[] = {
      {"06", "01,06,07", true}, {"01, 52", "52", true}, {"01 52", "52", true}, {"01", "1", false},
      {"", "", false},          {"01,", ",02", true},    {"", ",", false},     {"ab", "AB", false},
      {"\"0 1\"", "0 1", false}, {"\"0 1\"", "\"0 1\",x", true},
  };
  for (const auto& c : cases) EXPECT_EQ(ListsShareItem(c.a, c.b), c.shared) << c.a << " | " << c.b;
}

}  // namespace
}  // namespace rovlak
