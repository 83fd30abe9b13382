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
  const char* unreadable[] = {"",       " ",     "1 234,56", "1.234,56", "12 руб", "abc",  "nan",
                              "inf",    "-inf",  "0x10",     "1e",       "1e+",    ".",    "-",
                              "1e5000", "\t12",  "12\n",     "1..2",     "--1",    "1e3.5"};
  for (const char* s : unreadable) EXPECT_EQ(ParseAmount(s), 0) << '"' << s << '"';
}

TEST(RoundNudged, HalvesGoUpAndOtherwiseNearest) {
  struct Case {
    long double x;
    long double r;
  };
  const Case cases[] = {{2.5L, 3},  {3.5L, 4},   {2.4L, 2},         {-2.5L, -2}, {-2.6L, -3},
                        {0.49999995L, 1}, {0.4999998L, 0}, {0, 0}, {-0.4L, 0}};
  for (const auto& c : cases) EXPECT_EQ(RoundNudged(c.x), c.r) << static_cast<double>(c.x);
}

// A figure too large for 64 bits is whole already in extended precision.
TEST(RoundNudged, KeepsFiguresBeyondSixtyFourBits) {
  EXPECT_EQ(RoundNudged(1e30L), 1e30L);
  EXPECT_EQ(RoundNudged(-1e19L), -1e19L);
  EXPECT_EQ(RoundWhole(9223372036854775807.5L), 9223372036854775808.0L);
  EXPECT_EQ(RoundWhole(12.5L), 12);
  EXPECT_EQ(RoundWhole(-13.5L), -14);
}

TEST(MonthQuarterCode, MapsMonthsToTheirPlaceInTheQuarter) {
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
  EXPECT_EQ(SplitCommaText(std::string_view("a,b\0,c", 7)), (V{"a", "b"}));
}

TEST(ListsShareItem, ComparesItemsExactly) {
  struct Case {
    const char* a;
    const char* b;
    bool shared;
  };
  const Case cases[] = {
      {"06", "01,06,07", true}, {"01, 52", "52", true}, {"01 52", "52", true}, {"01", "1", false},
      {"", "", false},          {"01,", ",02", true},    {"", ",", false},     {"ab", "AB", false},
      {"\"0 1\"", "0 1", false}, {"\"0 1\"", "\"0 1\",x", true},
  };
  for (const auto& c : cases) EXPECT_EQ(ListsShareItem(c.a, c.b), c.shared) << c.a << " | " << c.b;
}

}  // namespace
}  // namespace rovlak
