// What the three RSV-2 checkers share: period quantities, the fixed amount in its three forms, the
// money form of the texts.
#include <gtest/gtest.h>

#include "calc/rsv2/Rsv2Common.h"
#include "platform/format/format.h"

namespace rovlak::rsv2 {
namespace {

// Gives the date as a day number, in which 0 is 30.12.1899.
double D(const char* text) { return fmt::StrToDate(text); }

// The last figure is -1 when both dates lie in one month and 0 for neighbouring months. From
// November 2013 to February 2014 it is 2, for December and January.
TEST(Rsv2Period, QuantitiesOfTwoDates) {
  struct Case {
    const char* start;
    const char* end;
    PeriodQuantities q;
  } const cases[] = {
      {"01.01.2010", "31.12.2010", {31, 31, 31, 31, 10}},
      {"10.03.2010", "20.03.2010", {31, 22, 31, 20, -1}},
      {"15.07.2010", "31.12.2010", {31, 17, 31, 31, 4}},
      {"10.02.2012", "29.02.2012", {29, 20, 29, 29, -1}},
      // Months are counted across years: December to January has no whole month between.
      {"01.12.2009", "31.01.2010", {31, 31, 31, 31, 0}},
      {"15.11.2013", "20.02.2014", {30, 16, 28, 20, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " - " + c.end);
    const PeriodQuantities q = MeasurePeriod(D(c.start), D(c.end));
    EXPECT_EQ(q.Kn, c.q.Kn);
    EXPECT_EQ(q.Dn, c.q.Dn);
    EXPECT_EQ(q.Ko, c.q.Ko);
    EXPECT_EQ(q.Do, c.q.Do);
    EXPECT_EQ(q.M, c.q.M);
  }
  // A date that does not read is 30.12.1899.
  EXPECT_EQ(LibraryDate("32.01.2010"), 0);
  // Unreadable and empty text both give 0 instead of an exception, so a calculation can go on with
  // such a date. The lines below fix what it then gets.
  EXPECT_EQ(YmdDate(""), 0);
  const PeriodQuantities zero = MeasurePeriod(0, D("31.12.2010"));
  EXPECT_EQ(zero.Kn, 31);
  // Day 0 is 30 December, which leaves two days of that month, the 30th and the 31st.
  EXPECT_EQ(zero.Dn, 2);
  // From December 1899 to December 2010 is 111 years, or 1332 months, and one less lies between
  // them: 1331.
  EXPECT_EQ(zero.M, 12 * 111 - 1);
}

// Rates are percentages of the monthly minimum wage. A whole year at 20 of 4330 is 866 a month,
// times 12, or 10392. For 10 to 20 March the share is 22/31 + 20/31 - 1 = 11/31, and 866 * 11/31
// gives 307.29. The -1 from the period's figures is what makes the one-month case come out right,
// so it must not be clamped to zero.
TEST(Rsv2FixedAmount, FiguresOfTheThreeForms) {
  struct Case {
    const char* what;
    const char* start;
    const char* end;
    double rate, minWage;
    int factor;
    FixedAmountForm form;
    double expected;
  } const cases[] = {
      {"2010 pension, whole year", "01.01.2010", "31.12.2010", 20, 4330, 1, kForm2010, 10392},
      {"2010 federal medical", "01.01.2010", "31.12.2010", 1.1, 4330, 1, kForm2010, 571.56},
      {"2010 territorial medical", "01.01.2010", "31.12.2010", 2, 4330, 1, kForm2010, 1039.2},
      {"2010 pension within one month", "10.03.2010", "20.03.2010", 20, 4330, 1, kForm2010, 307.29},
      {"2010 federal within one month", "10.03.2010", "20.03.2010", 1.1, 4330, 1, kForm2010, 16.9},
      {"2010 territorial within one month", "10.03.2010", "20.03.2010", 2, 4330, 1, kForm2010, 30.73},
      {"2010 pension from mid-July", "15.07.2010", "31.12.2010", 20, 4330, 1, kForm2010, 4804.9},
      {"2010 pension December to January", "01.12.2009", "31.01.2010", 20, 4330, 1, kForm2010, 1732},
      {"2012 funded, doubled", "01.01.2012", "31.12.2012", 6, 4611, 2, kFormFarm, 6639.84},
      {"2012 insurance, doubled", "01.01.2012", "31.12.2012", 20, 4611, 2, kFormFarm, 22132.80},
      {"2012 whole pension, doubled", "01.01.2012", "31.12.2012", 26, 4611, 2, kFormFarm, 28772.64},
      {"2012 medical", "01.01.2012", "31.12.2012", 5.1, 4611, 1, kFormFarm, 2821.93},
      {"2012 funded, part year", "15.03.2012", "20.10.2012", 6, 4611, 2, kFormFarm, 3980.33},
      {"2012 insurance, part year", "15.03.2012", "20.10.2012", 20, 4611, 2, kFormFarm, 13267.78},
      {"2012 medical, part year", "15.03.2012", "20.10.2012", 5.1, 4611, 1, kFormFarm, 1691.64},
      {"2014 farm pension, eleven days", "10.05.2014", "20.05.2014", 26, 5554, 1, kFormFarm, 512.40},
      {"2014 farm medical, eleven days", "10.05.2014", "20.05.2014", 5.1, 5554, 1, kFormFarm, 100.51},
      {"2014 pension, whole year", "01.01.2014", "31.12.2014", 26, 5554, 1, kForm2014, 17328.48},
      {"2014 medical, whole year", "01.01.2014", "31.12.2014", 5.1, 5554, 1, kForm2014, 3399.05},
      {"2014 pension, from mid-March", "15.03.2014", "31.12.2014", 26, 5554, 1, kForm2014, 13788.25},
      {"2014 medical, from mid-March", "15.03.2014", "31.12.2014", 5.1, 5554, 1, kForm2014, 2704.62},
      {"a year without rates", "01.01.2016", "31.12.2016", 0, 0, 1, kForm2014, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double amount = FixedAmount(c.rate, c.minWage, MeasurePeriod(D(c.start), D(c.end)), c.factor, c.form);
    // The comparison is exact, without a tolerance, so the amount has to come back already rounded
    // to cents.
    EXPECT_EQ(amount, c.expected) << fmt::FloatToStr(amount);
  }
  // Half a cent goes to the even cent in every form.
  const PeriodQuantities oneMonth{31, 0, 31, 0, 1};
  for (FixedAmountForm form : {kForm2010, kFormFarm, kForm2014}) {
    // 1 percent of 12.5 is 0.125 and goes down to 0.12, while 37.5 gives 0.375 and goes up to
    // 0.38. Rounding halves upwards would turn the first into 0.13.
    EXPECT_EQ(FixedAmount(1, 12.5, oneMonth, 1, form), 0.12);
    EXPECT_EQ(FixedAmount(1, 37.5, oneMonth, 1, form), 0.38);
  }
}

TEST(Rsv2Texts, MoneyForm) {
  // Thousands are parted by a no-break space, so an ordinary blank would not match. The escape
  // takes exactly four hex digits, and the 328 after it belongs to the amount.
  EXPECT_EQ(Money(17328.482), "17\u00A0328,48");
  EXPECT_EQ(Money(0.5), "0,50");
  // The sign stands directly before the first group, and the third decimal is rounded away.
  EXPECT_EQ(Money(-1234567.891), "-1\u00A0234\u00A0567,89");
}

}  // namespace
}  // namespace rovlak::rsv2
