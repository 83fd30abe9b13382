// The shared blocks of the calculation checkers on the figures their rules are known by.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "calc/common/CalcContext.h"
#include "calc/common/Comparison.h"
#include "calc/common/Numbers.h"
#include "calc/common/RateRule.h"
#include "calc/common/Shares.h"
#include "calc/common/Unchecked.h"
#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
#include "platform/format/format.h"

namespace rovlak::calc {
namespace {

constexpr CalcProfile kProfile{"РАСЧЕТ"};

struct Filed {
  int line, column;
  std::string caption, level, text;
};

class CalcFixture : public ::testing::Test {
 protected:
  void Open(const std::string& year) {
    Recreate(ctx.ResultRegistry);
    ASSERT_TRUE(doc.LoadXml("<ФайлЗЮК><ПачкаВходящихДокументов><РАСЧЕТ><КалендарныйГод>" + year +
                            "</КалендарныйГод></РАСЧЕТ></ПачкаВходящихДокументов></ФайлЗЮК>"));
    calc = std::make_unique<CalcContext>(ctx, kProfile, "/DATA/РАСЧЕТ.XML", NamedFile("/data/Расчет.xml"), doc);
  }
  void Set(const std::string& line, std::vector<double> columns) {
    for (std::size_t i = 0; i < columns.size(); ++i)
      ctx.ReportValues->Items(line)->Items(std::to_string(i + 3))->SetAsFloat(columns[i]);
  }
  std::vector<Filed> Findings(const std::string& group) {
    std::vector<Filed> out;
    auto g = ctx.ResultRegistry->Items(group);
    for (int n = 1; n <= g->Items("CNT")->AsInteger(); ++n) {
      auto r = g->Items(n);
      out.push_back({r->Items("STR")->AsInteger(), r->Items("GRF")->AsInteger(), r->Items("CAPTION")->AsString(),
                     r->Items("TYP")->AsString(), r->Items("TXT")->AsString()});
    }
    return out;
  }

  CheckContext ctx;
  xml::Document doc;
  std::unique_ptr<CalcContext> calc;
};

TEST_F(CalcFixture, SetUpReadsTheRootAndTheYearOnce) {
  Open("2015");
  EXPECT_EQ(ctx.ReportRootPath, "//ФайлЗЮК/ПачкаВходящихДокументов/РАСЧЕТ/");
  EXPECT_EQ(calc->YearText, "2015");
  EXPECT_EQ(calc->Year, 2015);
  EXPECT_EQ(calc->Source.realPath, "/data/Расчет.xml");
  EXPECT_EQ(calc->Title, "");
  EXPECT_EQ(Rate(ctx, "2015", "01", "ЗЮК"), 0.22L);
  Open("год");
  EXPECT_EQ(calc->Year, 0);
  calc->clock = [] { return 42000.0; };
  EXPECT_EQ(calc->CheckDate(), 42000.0);
}

TEST_F(CalcFixture, RootDirectlyUnderTheFile) {
  constexpr CalcProfile kUnderFile{"ОТЧЕТ", "Год", true};
  ASSERT_TRUE(doc.LoadXml("<ФайлЗЮК><ОТЧЕТ><Год>2014</Год></ОТЧЕТ></ФайлЗЮК>"));
  CalcContext c(ctx, kUnderFile, "/DATA/ОТЧЕТ.XML", doc);
  EXPECT_EQ(ctx.ReportRootPath, "//ФайлЗЮК/ОТЧЕТ/");
  EXPECT_EQ(c.Year, 2014);
}

TEST_F(CalcFixture, FindingGoesThroughAddErrorWithItsDescriptor) {
  Open("2015");
  calc->File(Finding{"РСВР3", "20", "20", 343, 4}, "текст & знак");
  const auto f = Findings("РСВР3");
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].line, 343);
  EXPECT_EQ(f[0].column, 4);
  EXPECT_EQ(f[0].caption, "20");
  EXPECT_EQ(f[0].level, "20");
  EXPECT_EQ(f[0].text, "текст &amp; знак");
  EXPECT_EQ(ctx.ResultRegistry->Items("РСВР3")->Items(1)->Items("CHFILENAME")->AsString(), "РАСЧЕТ.XML");
}

TEST(Numbers, TextsOfFigures) {
  EXPECT_EQ(F(22000), "22000");
  EXPECT_EQ(F(22000.05), "22000,05");
  EXPECT_EQ(F5(90), "90,00000");
  EXPECT_EQ(F5(88.99), "88,99000");
  EXPECT_EQ(F0(1000.5), "1001");
  auto store = NewMultiArray();
  EXPECT_EQ(AsString(store->Items("никто")), "");
  EXPECT_EQ(AsString(store->Lookup("никто")), "");
  store->Items("100")->SetAsFloat(12.5);
  EXPECT_EQ(AsString(store->Items("100")), "12,5");
}

// The figures of a report as it writes them: `units` of ten-thousandths, read from their text as
// the checkers read a report.
double FromText(std::int64_t units) {
  const bool negative = units < 0;
  const std::uint64_t u = negative ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
  std::string digits = std::to_string(u % 10000);
  const std::string text = (negative ? "-" : "") + std::to_string(u / 10000) + "." +
                           std::string(4 - digits.size(), '0') + digits;
  return static_cast<double>(ParseAmount(text));
}

// The computed side as the rules form it: the figure split into two to four parts of whole kopecks,
// summed left to right in extended precision and stored as a Double.
double AsSum(std::int64_t units, std::mt19937_64& random) {
  const int parts = 2 + static_cast<int>(random() % 3);
  long double sum = 0;
  std::int64_t rest = units;
  for (int i = 1; i < parts; ++i) {
    const std::int64_t part = rest / 2 / 100 * 100 + static_cast<std::int64_t>(random() % 100) * 100;
    sum += FromText(part);
    rest -= part;
  }
  return static_cast<double>(sum + FromText(rest));
}

// Over random figures in kopecks, alone or as sums, up to some ninety billion roubles: a
// difference of exactly the tolerance never fails a rule that lets it pass and always fails one
// whose bound files ("≥"); a kopeck beyond the tolerance always fails. Binary figures would have
// it otherwise for most of them (10392.02 - 10392 lies above 0.02).
TEST(Tolerances, TheBoundLandsOnTheSideOfItsRule) {
  // In ten-thousandths, tolerances of the rules: 0.001; half a kopeck per person and 0.006, and
  // half a kopeck per person and 0.001, for two hundred persons; 0.02; 0.99; 1; half a rouble per
  // record for three records; 3.
  const std::int64_t tolerances[] = {10, 10060, 10010, 200, 9900, 10000, 15000, 30000};
  std::mt19937_64 random(20140101);
  for (int n = 0; n < 20000; ++n) {
    const std::int64_t t = tolerances[n % std::size(tolerances)];
    const std::int64_t magnitude = std::int64_t{1} << (random() % 44);  // in kopecks
    const std::int64_t a = static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(magnitude)) * 100 *
                           (random() % 4 == 0 ? -1 : 1);
    const long double tolerance = static_cast<long double>(t) / 10000;
    const double stated = FromText(a);
    for (const int side : {+1, -1}) {
      const std::int64_t atBound = a - side * t;
      const double computed = n % 2 ? AsSum(atBound, random) : FromText(atBound);
      SCOPED_TRACE(::testing::Message() << std::setprecision(17) << stated << " against " << computed << " within "
                                        << static_cast<double>(tolerance));
      // |stated - computed| is exactly the tolerance: within it, and on the bound of a "≥" rule.
      EXPECT_FALSE(Fails(Compare::Differs, stated, computed, tolerance));
      EXPECT_FALSE(Fails(side > 0 ? Compare::Exceeds : Compare::FallsShort, stated, computed, tolerance));
      EXPECT_EQ(CompareDistance(stated, computed, tolerance), 0);
      // A kopeck beyond it.
      const std::int64_t beyond = atBound - side * 100;
      const double further = n % 2 ? AsSum(beyond, random) : FromText(beyond);
      EXPECT_TRUE(Fails(Compare::Differs, stated, further, tolerance));
      EXPECT_TRUE(Fails(side > 0 ? Compare::Exceeds : Compare::FallsShort, stated, further, tolerance));
      EXPECT_GT(CompareDistance(stated, further, tolerance), 0);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// A figure of `units` hundredths or ten-thousandths, written with `decimals` decimals: "-1234.05".
std::string DecimalText(__int128 units, int decimals) {
  const bool negative = units < 0;
  unsigned __int128 u = negative ? 0 - static_cast<unsigned __int128>(units) : static_cast<unsigned __int128>(units);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(u % 10)));
    u /= 10;
  } while (u != 0);
  if (digits.size() <= static_cast<std::size_t>(decimals))
    digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
  digits.insert(digits.size() - static_cast<std::size_t>(decimals), ".");
  return (negative ? "-" : "") + digits;
}
std::string KopecksText(__int128 kopecks) { return DecimalText(kopecks, 2); }
std::string TenThousandths(__int128 units) { return DecimalText(units, 4); }

// The same over running totals, as the accumulators of persons, packs and rows form them: 100 to
// 100 000 figures of up to 10^13 roubles, each read from its text and added to a store entry, the
// total held against a stated figure exactly the tolerance away and a kopeck beyond it. The
// total is the decimal sum of the texts, so that the bound lands on its rule's side whatever the
// number or the size of the figures, and the text of the total shows its decimals.
TEST(Tolerances, RunningTotalsLandOnTheSideOfTheirRule) {
  const std::int64_t tolerances[] = {10, 10060, 200, 9900, 10000, 40000};  // in ten-thousandths
  std::mt19937_64 random(20150101);
  std::vector<std::size_t> counts = {100, 100000};
  for (int k = 0; k < 8; ++k)
    counts.push_back(static_cast<std::size_t>(std::pow(10.0L, 2 + static_cast<long double>(random() % 3001) / 1000)));
  for (const std::size_t count : counts) {
    // Kopecks of up to 10^15 (10^13 roubles), of every order of magnitude, mostly positive.
    const int orders = 1 + static_cast<int>(random() % 15);
    __int128 exact = 0;
    const MultiArrayPtr total = NewMultiArray();
    for (std::size_t i = 0; i < count; ++i) {
      const std::int64_t magnitude = static_cast<std::int64_t>(std::pow(10.0L, 1 + random() % orders));
      const std::int64_t kopecks = static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(magnitude)) *
                                   (random() % 8 == 0 ? -1 : 1);
      exact += kopecks;
      total->SetAsAmount(total->AsAmount() + ReadAmount(KopecksText(kopecks)));
    }
    const fmt::Amount sum = total->AsAmount();
    ASSERT_TRUE(sum.UnitCount() == exact * 1000000) << count;
    // Within fifteen digits the total's text is its decimal text, trailing zeros dropped.
    if (exact < 100000000000000 && exact > -100000000000000) {
      std::string text = KopecksText(exact);
      while (text.back() == '0') text.pop_back();
      if (text.back() == '.') text.pop_back();
      std::replace(text.begin(), text.end(), '.', ',');
      EXPECT_EQ(fmt::FloatToStr(sum), text);
    }
    for (const std::int64_t t : tolerances) {
      const long double tolerance = static_cast<long double>(t) / 10000;
      for (const int side : {+1, -1}) {
        // In ten-thousandths: the stated figure, the tolerance away from the total.
        const std::string stated = TenThousandths(exact * 100 + side * t);
        const fmt::Amount atBound = ReadAmount(stated);
        SCOPED_TRACE(::testing::Message() << count << " figures, total " << fmt::FloatToStr(sum) << ", stated " << stated);
        EXPECT_FALSE(Fails(Compare::Differs, atBound, sum, tolerance));
        EXPECT_FALSE(Fails(side > 0 ? Compare::Exceeds : Compare::FallsShort, atBound, sum, tolerance));
        EXPECT_EQ(CompareDistance(atBound, sum, tolerance), 0);
        const fmt::Amount beyond = atBound + (side > 0 ? ReadAmount("0.01") : ReadAmount("-0.01"));
        EXPECT_TRUE(Fails(Compare::Differs, beyond, sum, tolerance));
        EXPECT_TRUE(Fails(side > 0 ? Compare::Exceeds : Compare::FallsShort, beyond, sum, tolerance));
      }
    }
    if (::testing::Test::HasFailure()) return;
  }
}

// The pack totals' bounds of half a thousandth and a thousandth file when reached, on figures with
// four decimals.
TEST(Tolerances, BoundsThatFileWhenReached) {
  struct Case {
    double header, sum;
    long double bound;
    bool files;
  };
  const Case cases[] = {
      {20130.6605, 20130.66, 0.0005L, true}, {20130.6595, 20130.66, 0.0005L, true},
      {20130.6604, 20130.66, 0.0005L, false}, {1000.00, 1000.0004, 0.0005L, false},
      {91503.001, 91503, 0.001L, true},      {91502.999, 91503, 0.001L, true},
      {91503.0009, 91503, 0.001L, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CompareDistance(c.sum, c.header, c.bound) >= 0, c.files) << c.header << " against " << c.sum;
}

// A tolerance of 0 asks for equal figures in their decimals: kopecks adding up in decimal are equal,
// a figure half a thousandth off is not.
TEST(Tolerances, ZeroToleranceComparesTheDecimals) {
  EXPECT_EQ(CompareDifference(1.10L + 2.20L + 3.30L, 6.60, 0), 0);
  EXPECT_EQ(CompareDifference(1.10 + 2.20 + 3.30, 6.60, 0), 0);  // 6.6000000000000005 in binary
  EXPECT_GT(CompareDifference(100.0005, 100, 0), 0);
  EXPECT_LT(CompareDifference(-0.000001, 0, 0), 0);
  EXPECT_GT(CompareDifference(1e30L, 1e29L, 0), 0);
  EXPECT_EQ(CompareDifference(1e30L, 1e30L, 0), 0);
}

TEST(Numbers, RoundingVariants) {
  EXPECT_EQ(RoundHalfAwayFromZero(2.5L), 3);
  EXPECT_EQ(RoundHalfAwayFromZero(-2.5L), -3);
  EXPECT_EQ(RoundHalfAwayFromZero(-0.5L), -1);
  EXPECT_EQ(RoundNudged(2700.5L), 2701);
  EXPECT_EQ(RoundNudged(-0.5L), 0);
  EXPECT_EQ(RoundNudged(4294967296.0L + 5), 4294967301.0L);  // all 64 bits
  EXPECT_EQ(RoundNudged(1e23L), 1e23L);                       // and beyond
}

// The rate rule of the 2014-2015 calculations: one base, headcount tolerances.
TEST_F(CalcFixture, RateRuleOnTheKnownFigures) {
  struct Case {
    const char* name;
    const char* code;
    const char* part;
    double accrual;
    bool files;
  };
  const Case cases[] = {
      {"tariff 01 at 22 %", "01", "ЗЮК", 22000.05, false},
      {"tariff 01 at 22 %", "01", "ЗЮК", 22000.06, true},
      {"section 2.2 at 9 %", "01", "ДОП1", 9000.05, false},
      {"section 2.2 at 9 %", "01", "ДОП1", 9000.06, true},
      {"class В3.3 at 6 %", "В3.3", "", 6000.05, false},
      {"class В3.3 at 6 %", "В3.3", "", 6000.06, true},
  };
  for (const Case& c : cases) {
    Open("2015");
    Set("204", {100000});
    Set("207", {10});
    Set("205", {c.accrual});
    const RateBase base[] = {BaseOf(*calc, {"204"}, Rate(ctx, "2015", c.code, c.part))};
    CheckCumulativeRate(*calc, {"205", Error30("РСВР2"), {"гр.3 (Указано в РСВ :", "гр.4", "гр.5", "гр.6"}}, base,
                        HeadcountTolerances(*calc, "207"));
    const auto f = Findings("РСВР2");
    ASSERT_EQ(f.size(), c.files ? 1u : 0u) << c.name << " " << c.accrual;
    if (!c.files) continue;
    EXPECT_EQ(f[0].line, 205);
    EXPECT_EQ(f[0].column, 3);
    const std::string computed = std::string(c.code) == "В3.3" ? "6000" : (std::string(c.part) == "ДОП1" ? "9000" : "22000");
    EXPECT_EQ(f[0].text, "гр.3 (Указано в РСВ :" + F(c.accrual) + ", Расчитано: " + computed + ")") << c.name;
  }
}

TEST(RateRule, CumulativeMonths) {
  // 300 / 100 / 100 / 100 at 22 %: 22 a month; a month reported low raises the next one.
  const RateBase base[] = {{{300, 100, 100, 100}, 0.22L}};
  EXPECT_DOUBLE_EQ(CumulativeExpected(base, 3, 0, 0), 66);
  EXPECT_DOUBLE_EQ(CumulativeExpected(base, 4, 0, 0), 22);
  EXPECT_DOUBLE_EQ(CumulativeExpected(base, 5, 22, 0), 22);
  EXPECT_DOUBLE_EQ(CumulativeExpected(base, 5, 20, 0), 24);
  EXPECT_DOUBLE_EQ(CumulativeExpected(base, 6, 20, 22), 24);
  // No rate for the year or code: 0, -A4, -(A5 + A4).
  const RateBase none[] = {{{300, 100, 100, 100}, 0}};
  EXPECT_EQ(CumulativeExpected(none, 3, 7, 5), 0);
  EXPECT_EQ(CumulativeExpected(none, 4, 7, 5), 0);
  EXPECT_EQ(CumulativeExpected(none, 5, 7, 5), -7);
  EXPECT_EQ(CumulativeExpected(none, 6, 7, 5), -12);
  // Two bases with two rates, as line 250 of 2012-2013: 100000 * 22 % + 50000 * 16 %.
  const RateBase two[] = {{{100000, 0, 0, 0}, 0.22L}, {{50000, 0, 0, 0}, 0.16L}};
  EXPECT_DOUBLE_EQ(CumulativeExpected(two, 3, 0, 0), 30000);
}

// A year or code the rate table lacks reads 0 and leaves the table as it was: every accrual above
// its tolerance is reported against 0, -A4 and -(A5 + A4).
TEST_F(CalcFixture, MissingRateComputesZeroAndInsertsNothing) {
  Open("2015");
  EXPECT_EQ(Rate(ctx, "2015", "03", "ЗЮК"), 0);
  EXPECT_EQ(Rate(ctx, "2015", "09", "ЗЮК"), 0);
  EXPECT_EQ(Rate(ctx, "2030", "01", "ЗЮК"), 0);
  EXPECT_EQ(Rate(ctx, "2015", "В9.9", ""), 0);
  EXPECT_FALSE(ctx.RateTable->Lookup("2030"));
  EXPECT_FALSE(ctx.RateTable->Lookup("2015")->Lookup("03"));
  EXPECT_FALSE(ctx.RateTable->Lookup("2015")->Lookup("В9.9"));
  Set("204", {300, 100, 100, 100});
  Set("207", {1, 1, 1, 1});
  Set("205", {1, 7, 5, 3});
  const RateBase base[] = {BaseOf(*calc, {"204"}, Rate(ctx, "2015", "03", "ЗЮК"))};
  CheckCumulativeRate(*calc, {"205", Error30("РСВР2"), {"3:", "4:", "5:", "6:"}}, base, HeadcountTolerances(*calc, "207"));
  std::vector<std::string> texts;
  for (const Filed& f : Findings("РСВР2")) texts.push_back(f.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"3:1, Расчитано: 0)", "4:7, Расчитано: 0)", "5:5, Расчитано: -7)",
                                             "6:3, Расчитано: -12)"}));
}

TEST(RateRule, RoundedMonthsOfTheOlderFormats) {
  // Line 241 of 2010: 221 at 14 % and 220 at 20 %; 27000 a period, 2700 a month.
  const RateBase bases[] = {{{50000, 5000, 5000, 5000}, 0.14L}, {{100000, 10000, 10000, 10000}, 0.20L}};
  EXPECT_DOUBLE_EQ(CumulativeExpected(bases, 3, 0, 0, kMonthsHalfAway), 27000);
  EXPECT_EQ(CumulativeExpected(bases, 4, 0, 0, kMonthsHalfAway), 2700);
  EXPECT_EQ(CumulativeExpected(bases, 5, 2700, 0, kMonthsHalfAway), 2700);
  EXPECT_EQ(CumulativeExpected(bases, 6, 2700, 2700, kMonthsHalfAway), 2700);
  // A month of 2700.5 rounds to 2701 both ways; -0.5 to -1 away from zero and to 0 nudged.
  const RateBase half[] = {{{27005, 27005, 0, 0}, 0.1L}};
  EXPECT_EQ(CumulativeExpected(half, 4, 0, 0, kMonthsHalfAway), 2701);
  EXPECT_EQ(CumulativeExpected(half, 4, 0, 0, kMonthsNudged), 2701);
  // Only the additional-tariff policy rounds the period's figure too.
  EXPECT_DOUBLE_EQ(CumulativeExpected(half, 3, 0, 0, kMonthsNudged), 2700.5);
  EXPECT_EQ(CumulativeExpected(half, 3, 0, 0, kAllNudged), 2701);
  const RateBase minusHalf[] = {{{-5, -5, 0, 0}, 0.1L}};
  EXPECT_EQ(CumulativeExpected(minusHalf, 4, 0, 0, kMonthsHalfAway), -1);
  EXPECT_EQ(CumulativeExpected(minusHalf, 4, 0, 0, kMonthsNudged), 0);
  // A large payer: 2 800 000 000 before the quarter and in each month, beyond 32 bits.
  const RateBase large[] = {{{56e9, 14e9, 14e9, 14e9}, 0.20L}};
  EXPECT_EQ(CumulativeExpected(large, 4, 0, 0, kMonthsHalfAway), 2.8e9);
  EXPECT_EQ(CumulativeExpected(large, 6, 2.8e9, 2.8e9, kMonthsNudged), 2.8e9);
}

TEST(Shares, FloorsAndRounding) {
  EXPECT_TRUE(BelowFloor(69.99, 69.99L));
  EXPECT_TRUE(BelowFloor(79.99, 79.99L));
  EXPECT_TRUE(BelowFloor(89.99, 89.99L));
  EXPECT_TRUE(BelowFloor(24.99, 24.99L));
  EXPECT_FALSE(BelowFloor(49.99, 49.99L));
  EXPECT_FALSE(BelowFloor(6.99999995, 6.9999999L, true));
  EXPECT_TRUE(BelowFloor(7 - 1e-7, 6.9999999L, true));
  EXPECT_EQ(ComputedShare(895, 1000, true), 90);
  EXPECT_EQ(ComputedShare(905, 1000, true), 90);
  EXPECT_EQ(ComputedShare(245, 1000, true), 24);
  EXPECT_DOUBLE_EQ(ComputedShare(2, 3, false), 200.0L / 3);
  EXPECT_EQ(ComputedShare(5, 0, true), 0);
}

TEST(Shares, RatioToleranceAndCeilings) {
  const ShareRule it{true, 1, 100.000001L, 100.000001L, 89.99L};
  auto out = CheckShare(it, 895, 1000, 90);
  EXPECT_FALSE(out.ratioFails);
  EXPECT_FALSE(out.belowFloor);
  out = CheckShare(it, 895, 1000, 88.99);
  EXPECT_TRUE(out.ratioFails);
  EXPECT_TRUE(out.belowFloor);
  EXPECT_FALSE(CheckShare(it, 890, 1000, 90).ratioFails);  // a difference of exactly 1
  EXPECT_TRUE(CheckShare(it, 1000, 1000, 100.5).ratioFails);  // the stated share above its ceiling
  // Unrounded 100.5 against a stated 100: within the tolerance, failing only under a ceiling.
  EXPECT_FALSE(CheckShare({false, 1, 100, kNoCeiling, 69.99L}, 100.5, 100, 100).ratioFails);
  EXPECT_TRUE(CheckShare({false, 1, 100, 100, 69.99L}, 100.5, 100, 100).ratioFails);
}

TEST_F(CalcFixture, ComparisonRowsByKind) {
  Open("2015");
  Set("200", {100});
  Set("210", {90});
  Set("207", {0});
  Set("204", {0.001});
  Set("211", {100.0005});
  Set("201", {100});
  const ComparisonRow rows[] = {
      {{"200", "3"}, {{+1, {"210", "3"}}}, Compare::Exceeds, 0.0005L, Finding{"РСВР2", "10", "10", 200, 3},
       "Строка 200 графы {c}(Строка 200:{s}, Строка 210:{x})"},
      {{"207", "3"}, {{+1, {"204", "3"}}}, Compare::ZeroAgainstNonZero, 0, Error30("РСВР2", 207, 3),
       "(Строка 207={s}, Строка 204={x})"},
      {{"211", "3"}, {{+1, {"201", "3"}}}, Compare::Exceeds, 0, Error30("РСВР2", 211, 3), "211"},
      {{"211", "3"}, {{+1, {"201", "3"}}}, Compare::Exceeds, 0.001L, Error30("РСВР2", 211, 3), "tolerated"},
      {{"201", "3"}, {{+1, {"210", "3"}}, {+1, {"204", "3"}}}, Compare::FallsShort, 0, Error30("РСВР2"), "short"},
      {{"204", "3"}, {{+1, {"207", "3"}}}, Compare::PositiveMismatch, 0, Error30("РСВР2"), "one positive"},
  };
  EvaluateAll(*calc, rows);
  const auto f = Findings("РСВР2");
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0].text, "Строка 200 графы 3(Строка 200:100, Строка 210:90)");
  EXPECT_EQ(f[0].caption, "10");
  EXPECT_EQ(f[1].text, "(Строка 207=0, Строка 204=0,001)");
  EXPECT_EQ(f[2].text, "211");
  EXPECT_EQ(f[3].text, "one positive");
}

TEST_F(CalcFixture, IdentityTableRunsColumnByColumn) {
  Open("2013");
  Set("111", {0, 100.10});
  Set("112", {0, 200.20});
  Set("113", {0, 300.30});
  Set("114", {0, 600.61});
  Set("120", {50, 50});
  ctx.ReportValues->Items("р4итог")->Items("7")->SetAsFloat(50);
  static constexpr std::string_view kColumns[] = {"3", "4"};
  static constexpr std::string_view kSection4[] = {"5", "7"};
  const ColumnRule identities[] = {
      {"114", {{+1, "111"}, {+1, "112"}, {+1, "113"}}, "Строка 114 графы {c}: сумма {c} графы строк 111-113"},
      {"120", {{+1, "р4итог", kSection4}}, "Строка 120 графы {c} и графа {k} Раздела 4 "},
  };
  CheckColumnRules(*calc, identities, kColumns, Error30("РСВР1"), 0.001L);
  const auto f = Findings("РСВР1");
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].text, "Строка 120 графы 3 и графа 5 Раздела 4 ");
  EXPECT_EQ(f[0].line, 120);
  EXPECT_EQ(f[1].text, "Строка 114 графы 4: сумма 4 графы строк 111-113");
  EXPECT_EQ(f[1].line, 114);
  EXPECT_EQ(f[1].column, 4);
}

TEST_F(CalcFixture, TotalAgainstRowsShowsEntriesAsStored) {
  Open("2015");
  ctx.ReportValues->Items("р4итог")->Items("6")->SetAsFloat(100);
  ctx.ReportValues->Items("р4итог")->Items("7")->SetAsFloat(300.008);
  ctx.ReportValues->Items("р4sum")->Items("7")->SetAsFloat(300.008);
  for (const char* c : {"6", "7"})
    CheckTotalAgainstRows(*calc, Error30("РСВР4", 0, std::stoi(c)), "Итого доначисленно", "4", c, {"р4sum", c},
                          {"р4итог", c});
  const auto f = Findings("РСВР4");
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].column, 6);
  EXPECT_EQ(f[0].text,
            "Значение строки \"Итого доначисленно\" раздела 4, графы 6 должно быть равно сумме графы 6 по всем "
            "строкам данной таблицы, ожидаемое значение: , текущее значение: 100");
}

// A later total row of a section read over every element, figure by figure: it stands when every
// column it has is its own element's rows (a subtotal) or every one the grand total; a figure of the
// row, or of a row under it, a kopeck off, or one column of the other reading, is off in that column
// alone, against the reading the rest of the row holds; a tie goes to the grand total. Zeros are
// figures like any other: over rows that hold figures they are off, over an element without rows
// they are its subtotal. Which row the rules read, wherever the whole stands, and a list's rows held
// to its packs, follow.
TEST(LaterTotals, EveryFigureOfALaterTotalAndOfTheRowsUnderIt) {
  // The first element: rows of 10, 20, 30 and 1, 2, 3, its total the grand one; the second: one row
  // of 1, 2, 4 under the total the case writes, or the row as the case writes it.
  const std::vector<TotalColumn> columns{{"a", "a"}, {"b", "b"}, {"c", "c"}};
  const auto row = [](const std::string& a, const std::string& b, const std::string& c) {
    return "<r><a>" + a + "</a><b>" + b + "</b><c>" + c + "</c></r>";
  };
  const std::string first = "<e>" + row("10", "20", "30") + row("1", "2", "3") + "<t><a>12</a><b>24</b><c>37</c></t></e>";
  struct Off {
    std::size_t column;
    std::string stated, expected;
  };
  struct Case {
    std::string what;
    std::string second;  // the second element's content
    std::vector<Off> off;
  };
  std::vector<Case> cases = {
      {"a subtotal", row("1", "2", "4") + "<t><a>1</a><b>2</b><c>4</c></t>", {}},
      {"the grand total", row("1", "2", "4") + "<t><a>12</a><b>24</b><c>37</c></t>", {}},
      {"the grand total before its row", "<t><a>12</a><b>24</b><c>37</c></t>" + row("1", "2", "4"), {}},
      {"a subtotal within 0.001", row("1", "2", "4") + "<t><a>1.001</a><b>2</b><c>3.999</c></t>", {}},
      {"a subtotal without a column", row("1", "2", "4") + "<t><a>1</a><c>4</c></t>", {}},
      {"a total of zeros", row("1", "2", "4") + "<t><a>0</a><b>0.00</b><c>0</c></t>",
       {{0, "0", "12"}, {1, "0", "24"}, {2, "0", "37"}}},
      {"a total of zeros without rows", "<t><a>0</a><b>0.00</b><c>0</c></t>", {}},
      {"a tie: one column each, the other left out", row("1", "2", "4") + "<t><a>1</a><b>24</b></t>",
       {{0, "1", "12"}}},
      {"no reading at all", row("1", "2", "4") + "<t><a>5</a><b>6</b><c>7</c></t>",
       {{0, "5", "12"}, {1, "6", "24"}, {2, "7", "37"}}},
  };
  const char* const names[] = {"a", "b", "c"};
  const std::string subtotal[] = {"1", "2", "4"}, grand[] = {"12", "24", "37"}, kopeck[] = {"1.01", "2.01", "4.01"};
  for (std::size_t k = 0; k < 3; ++k) {
    std::string moved[3] = {subtotal[0], subtotal[1], subtotal[2]};
    moved[k] = kopeck[k];
    const auto total = [&](const std::string* figures) {
      std::string t = "<t>";
      for (std::size_t c = 0; c < 3; ++c) t += std::string("<") + names[c] + ">" + figures[c] + "</" + names[c] + ">";
      return t + "</t>";
    };
    std::string grandOff[3] = {grand[0], grand[1], grand[2]};
    grandOff[k] = std::to_string(std::stoi(grand[k])) + ".01";
    std::string mixed[3] = {subtotal[0], subtotal[1], subtotal[2]};
    mixed[k] = grand[k];
    const std::string name = names[k];
    cases.push_back({("the subtotal's " + name + " a kopeck off"),
                     row("1", "2", "4") + total(moved), {{k, kopeck[k], subtotal[k]}}});
    cases.push_back({("the " + name + " of the row under the subtotal a kopeck off"),
                     row(moved[0], moved[1], moved[2]) + total(subtotal), {{k, subtotal[k], kopeck[k]}}});
    cases.push_back({("the grand total's " + name + " a kopeck off"),
                     row("1", "2", "4") + total(grandOff), {{k, grandOff[k], grand[k]}}});
    cases.push_back({("a subtotal with the grand total's " + name),
                     row("1", "2", "4") + total(mixed), {{k, grand[k], subtotal[k]}}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    xml::Document doc;
    ASSERT_TRUE(doc.LoadXml("<s>" + first + "<e>" + c.second + "</e></s>"));
    const xml::NodeList blocks = doc.SelectNodes("/s/e");
    std::vector<std::string> got, expected;
    for (const LaterTotalOff& o : ReadTotalsOverElements(blocks, "r", "t", columns).off)
      got.push_back(std::to_string(o.block) + " " + names[o.column] + " " + fmt::FloatToStr(o.stated.ToLongDouble()) +
                    " " + fmt::FloatToStr(o.expected.ToLongDouble()));
    for (const Off& o : c.off)
      expected.push_back("1 " + std::string(names[o.column]) + " " + fmt::FloatToStr(std::stold(o.stated)) + " " +
                         fmt::FloatToStr(std::stold(o.expected)));
    EXPECT_EQ(got, expected);
  }
  // A section's totals rows wherever they stand: each stands as its own element's rows or as the
  // whole, and the rules read the whole (or, where no row is the whole, the subtotals that stand for
  // every element, else the first row found, held to the rows by its caller).
  struct SectionCase {
    std::string what;
    std::vector<std::string> elements;
    std::string read;
    std::vector<std::string> off;
  } const sections[] = {
      {"a subtotal first, the whole last", {row("1", "2", "3") + "<t><a>1</a><b>2</b><c>3</c></t>",
                                            row("10", "20", "30") + "<t><a>11</a><b>22</b><c>33</c></t>"}, "11 22 33", {}},
      {"the whole in the middle", {row("1", "2", "3") + "<t><a>1</a><b>2</b><c>3</c></t>",
                                   row("10", "20", "30") + "<t><a>111</a><b>222</b><c>333</c></t>",
                                   row("100", "200", "300") + "<t><a>100</a><b>200</b><c>300</c></t>"}, "111 222 333", {}},
      {"zeros in a first element without rows", {"<t><a>0</a><b>0</b><c>0</c></t>",
                                                 row("1", "2", "3") + row("10", "20", "30") +
                                                     "<t><a>11</a><b>22</b><c>33</c></t>"}, "11 22 33", {}},
      {"a subtotal in every element", {row("1", "2", "3") + "<t><a>1</a><b>2</b><c>3</c></t>",
                                       row("10", "20", "30") + "<t><a>10</a><b>20</b><c>30</c></t>"}, "11 22 33", {}},
      {"a subtotal beside an element without a total", {row("1", "2", "3") + "<t><a>1</a><b>2</b><c>3</c></t>",
                                                         row("10", "20", "30")}, "1 2 3", {}},
      {"the total only in a later element", {row("1", "2", "3"), row("10", "20", "30") +
                                                                     "<t><a>11</a><b>22</b><c>33</c></t>"}, "11 22 33", {}},
      {"a first subtotal off, the whole later", {row("1", "2", "3") + "<t><a>1</a><b>2</b><c>4</c></t>",
                                                 row("10", "20", "30") + "<t><a>11</a><b>22</b><c>33</c></t>"},
       "11 22 33", {"0 c 4 3"}},
      {"a later whole without c", {row("1", "2", "3") + "<t><a>1</a><b>2</b><c>3</c></t>",
                                   row("10", "20", "30") + "<t><a>11</a><b>22</b></t>"}, "11 22 33", {}},
      {"a first row without c, the whole later", {row("1", "2", "3") + "<t><a>1</a><b>2</b></t>",
                                                  row("10", "20", "30") + "<t><a>11</a><b>22</b><c>33</c></t>"},
       "11 22 33", {"0 c 0 3"}},
      {"a first row without c alone", {row("1", "2", "3") + "<t><a>1</a><b>2</b></t>", row("10", "20", "30")},
       "1 2 -", {}},
  };
  for (const SectionCase& c : sections) {
    SCOPED_TRACE(c.what);
    std::string xml = "<s>";
    for (const std::string& e : c.elements) xml += "<e>" + e + "</e>";
    xml::Document doc;
    ASSERT_TRUE(doc.LoadXml(xml + "</s>"));
    const TotalsReading reading = ReadTotalsOverElements(doc.SelectNodes("/s/e"), "r", "t", columns);
    std::string read;
    for (const auto& f : reading.figures) read += (read.empty() ? "" : " ") + (f ? fmt::FloatToStr(f->ToLongDouble()) : "-");
    std::vector<std::string> got;
    for (const LaterTotalOff& o : reading.off)
      got.push_back(std::to_string(o.block) + " " + names[o.column] + " " + fmt::FloatToStr(o.stated.ToLongDouble()) +
                    " " + fmt::FloatToStr(o.expected.ToLongDouble()));
    EXPECT_EQ(read, c.read);
    EXPECT_EQ(got, c.off);
  }
  // A list's totals, against the packs' figures given as the whole. Over a first element of rows
  // 1, 2, 4, a second of a totals row alone and a third with rows 5, 6, 7 and a totals row: the rows
  // sum to 6, 8, 11. The rules read the first row that is the whole, read whole; a repeat of the row
  // read stands; the row blamed is the one off the packs.
  struct ListCase {
    std::string what;
    std::string whole, second, third;  // the packs' figures ("" for the sums) and the rows of totals
    std::string read;                  // the figures the rules read
    std::vector<std::string> off;
  } const lists[] = {
      {"the third row its own rows' but for c", "6 8 11", "6 8 11", "5 6 8", "6 8 11", {"2 c 8 7"}},
      {"the third row zeros", "6 8 11", "6 8 11", "0 0 0", "6 8 11", {"2 a 0 6", "2 b 0 8", "2 c 0 11"}},
      {"the first row a kopeck off, the third the whole", "6 8 11", "6.01 8 11", "6 8 11", "6 8 11", {"1 a 6.01 6"}},
      {"the same without the packs' figures", "", "6.01 8 11", "6 8 11", "6 8 11", {"1 a 6.01 6"}},
      {"the first row zeros in an element without entries", "6 8 11", "0 0 0", "6 8 11", "6 8 11", {}},
      {"the first row without c, the third the whole", "6 8 11", "6 8", "6 8 11", "6 8 11", {"1 c 0 11"}},
      {"an entry off its pack: the row of the entries' sums is blamed", "6 8 12", "6 8 12", "6 8 11", "6 8 12",
       {"2 c 11 12"}},
      {"a repeat of a row off the packs, none the whole", "6 8 11", "7 8 11", "7 8 11", "7 8 11", {}},
  };
  const auto figures = [](const std::string& text) {
    std::vector<fmt::Amount> out;
    std::istringstream in(text);
    for (std::string f; in >> f;) out.push_back(ReadAmount(f));
    return out;
  };
  const auto totals = [](const std::string& figures) {
    std::istringstream in(figures);
    std::string t = "<t>", f;
    for (const char* name : {"a", "b", "c"})
      if (in >> f) t += std::string("<") + name + ">" + f + "</" + name + ">";
    return t + "</t>";
  };
  for (const ListCase& c : lists) {
    SCOPED_TRACE(c.what);
    xml::Document doc;
    ASSERT_TRUE(doc.LoadXml("<s><e>" + row("1", "2", "4") + "</e><e>" + totals(c.second) + "</e><e>" +
                            row("5", "6", "7") + totals(c.third) + "</e></s>"));
    const std::vector<fmt::Amount> whole = figures(c.whole);
    const TotalsReading reading = ReadTotalsOverElements(doc.SelectNodes("/s/e"), "r", "t", columns, whole, true);
    std::vector<std::string> got, read, expected, expectedRead;
    for (const LaterTotalOff& o : reading.off)
      got.push_back(std::to_string(o.block) + " " + names[o.column] + " " + fmt::FloatToStr(o.stated.ToLongDouble()) +
                    " " + fmt::FloatToStr(o.expected.ToLongDouble()));
    for (const auto& f : reading.figures) read.push_back(f ? fmt::FloatToStr(f->ToLongDouble()) : "-");
    // The figures as the stored ones are shown.
    for (const std::string& o : c.off) {
      std::istringstream parts(o);
      std::string block, column, stated, sum;
      parts >> block >> column >> stated >> sum;
      expected.push_back(block + " " + column + " " + fmt::FloatToStr(std::stold(stated)) + " " +
                         fmt::FloatToStr(std::stold(sum)));
    }
    for (const fmt::Amount& f : figures(c.read)) expectedRead.push_back(fmt::FloatToStr(f.ToLongDouble()));
    EXPECT_EQ(got, expected);
    EXPECT_EQ(read, expectedRead);
  }
  // A subtotal against its own entries' packs: a first element of one entry of 1, 2, 4 whose pack
  // holds `pack` ("" for one not read), a second of an entry of 5, 6, 7 (its pack the same) and a
  // totals row. A subtotal stands as its packs' or as its entries' figures; off both, it is told its
  // packs' where each was read, else its entries'.
  struct SubtotalCase {
    std::string what;
    std::string pack, first, second;  // the first entry's pack and the two totals rows
    std::string read;
    std::vector<std::string> off;
  } const subtotals[] = {
      {"an entry off its pack, its subtotal the pack's", "1 2 5", "1 2 5", "6 8 12", "6 8 12", {}},
      {"an entry off its pack, its subtotal the entries'", "1 2 5", "1 2 4", "6 8 12", "6 8 12", {}},
      {"a subtotal off both", "1 2 5", "1 2 6", "6 8 12", "6 8 12", {"0 c 6 5"}},
      {"a subtotal off both, the pack not read", "", "1 2 6", "6 8 11", "6 8 11", {"0 c 6 4"}},
      {"the pack's subtotal, the pack not read", "", "1 2 5", "6 8 11", "6 8 11", {"0 c 5 4"}},
      {"two subtotals, one the pack's", "1 2 5", "1 2 5", "5 6 7", "6 8 12", {}},
  };
  for (const SubtotalCase& c : subtotals) {
    SCOPED_TRACE(c.what);
    xml::Document doc;
    ASSERT_TRUE(doc.LoadXml("<s><e>" + row("1", "2", "4") + totals(c.first) + "</e><e>" + row("5", "6", "7") +
                            totals(c.second) + "</e></s>"));
    std::vector<RowPack> packs{std::nullopt, figures("5 6 7")};
    if (!c.pack.empty()) packs[0] = figures(c.pack);
    std::vector<fmt::Amount> whole;  // the packs' sums, known only when every pack was read
    if (packs[0])
      for (std::size_t k = 0; k < 3; ++k) whole.push_back((*packs[0])[k] + (*packs[1])[k]);
    const TotalsReading reading =
        ReadTotalsOverElements(doc.SelectNodes("/s/e"), "r", "t", columns, whole, true, packs);
    std::vector<std::string> got, read;
    for (const LaterTotalOff& o : reading.off)
      got.push_back(std::to_string(o.block) + " " + names[o.column] + " " + fmt::FloatToStr(o.stated.ToLongDouble()) +
                    " " + fmt::FloatToStr(o.expected.ToLongDouble()));
    for (const auto& f : reading.figures) read.push_back(f ? fmt::FloatToStr(f->ToLongDouble()) : "-");
    std::vector<std::string> expectedRead;
    for (const fmt::Amount& f : figures(c.read)) expectedRead.push_back(fmt::FloatToStr(f.ToLongDouble()));
    EXPECT_EQ(got, c.off);
    EXPECT_EQ(read, expectedRead);
  }
}

}  // namespace
}  // namespace rovlak::calc
