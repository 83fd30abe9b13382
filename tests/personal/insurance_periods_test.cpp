/*
 * Feeds short lists of insurance periods to the period check and compares the findings it files,
 * in order, with the rule code, level and heading expected. The reporting period is the fourth
 * quarter of 2014 until SetPack names another, so SetPack has to come before the Check it is meant
 * for. Texts() then gives the messages of the latest Check. The flag tests work the same way:
 * Check leaves month flags and levels in the context, and the PeriodMonth and PeriodsAllQualify
 * readers are asked afterwards. The table of reporting period bounds is also tested directly,
 * without a context.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "personal/InsurancePeriods.h"
#include "personal/ReportingPeriod.h"
#include "platform/format/format.h"
#include "tests/personal/PeriodsFixture.h"

namespace rovlak::test {
namespace {

const char* const kNo1 = ", стажевой период № 1";
const char* const kNo2 = ", стажевой период № 2";
const std::string kList1 = "1010100А-17531";

// Builds a period from its number, dates and blocks. The declared block count is not set here;
// cases that need a wrong one change the member afterwards.
PeriodXml P(std::string no, std::string start, std::string end, std::vector<std::string> blocks = {}) {
  return {std::move(no), std::move(start), std::move(end), std::move(blocks)};
}

// One row of a rule table: the input of a Check call and the exact findings wanted, where an empty
// list means none at all.
struct Case {
  const char* what;
  std::vector<PeriodXml> periods;
  std::vector<Found> want;
  // Raw XML handed to the check beside the periods, such as a ДатаСоставленияНа element.
  std::string extra = "";
  std::string formKind = "СЗВ 6-4";
};

TEST_F(PeriodsTest, PeriodRules) {
  const std::string contract = Lgot(1, Leave("ДОГОВОР"));
  const std::string admin = Lgot(1, Leave("АДМИНИСТР"));
  // These four set the declared count against the real number of blocks. 2 with none breaks P8 and
  // P10, 2 with one breaks P10 only, an empty count with one block breaks P9, and 0 with none is
  // accepted.
  PeriodXml declaredTwoNoBlock = InQuarter();
  declaredTwoNoBlock.count = "2";
  PeriodXml declaredTwoOneBlock = InQuarter({Lgot(1, Special("27-3"))});
  declaredTwoOneBlock.count = "2";
  PeriodXml undeclared = InQuarter({Lgot(1, Special("27-3"))});
  undeclared.count = "";
  PeriodXml declaredZero = InQuarter();
  declaredZero.count = "0";

  // Neighbouring dates are tried on both sides of each limit. After an end on 15.10, a start on
  // 16.10 adjoins, 15.10 again overlaps (P5), and 17.10 leaves one day uncovered (P6, only level
  // 10). An agreement period softens P5 from 30 to 10 when it comes first and is exempt from the
  // quarter limits P11 and P12, but it may not follow a period of another sort (P4).
  const Case cases[] = {
      {"one period inside the quarter", {InQuarter()}, {}},
      {"two adjoining periods", {P("1", "01.10.2014", "31.10.2014"), P("2", "01.11.2014", "31.12.2014")}, {}},
      {"numbers 1 and 3",
       {P("1", "01.10.2014", "31.10.2014"), P("3", "01.11.2014", "31.12.2014")},
       {{"P1", "30", kDocNo, ", стажевой период № 3"}}},
      {"a number that is no integer", {P("один", "01.10.2014", "31.12.2014")}, {{"P1", "30", kDocNo, ", стажевой период № один"}}},
      {"blocks in an SZV-6-2 form", {InQuarter({Lgot(1, Special("27-3"))})}, {{"P2", "30", kDocNo, kNo1}}, "", "СЗВ-6-2"},
      {"blocks in an SZV-6-1 form", {InQuarter({Lgot(1, Special("27-3"))})}, {}, "", "СЗВ-6-1"},
      {"agreement periods first",
       {P("1", "01.10.2014", "15.10.2014", {contract}), P("2", "16.10.2014", "31.12.2014")},
       {}},
      {"an agreement period after another",
       {P("1", "01.10.2014", "15.10.2014"), P("2", "16.10.2014", "31.12.2014", {contract})},
       {{"P4", "30", kDocNo, kNo2}}},
      {"start on the previous end",
       {P("1", "01.10.2014", "15.10.2014"), P("2", "15.10.2014", "31.12.2014")},
       {{"P5", "30", kDocNo, kNo2}}},
      {"start on the previous end of an agreement period",
       {P("1", "01.10.2014", "15.10.2014", {contract}), P("2", "15.10.2014", "31.12.2014")},
       {{"P5", "10", kDocNo, kNo2}}},
      {"start two days after the previous end",
       {P("1", "01.10.2014", "15.10.2014"), P("2", "17.10.2014", "31.12.2014")},
       {{"P6", "10", kDocNo, kNo2}}},
      {"an unread start date is compared with no neighbour",
       {P("1", "1 октября", "15.10.2014"), P("2", "01.12.2014", "31.12.2014")},
       {{"P11", "30", kDocNo, kNo1}}},
      {"start after end", {P("1", "20.10.2014", "10.10.2014")}, {{"P7", "30", kDocNo, kNo1}}},
      {"count 2 and no block", {declaredTwoNoBlock}, {{"P8", "30", kDocNo, kNo1}, {"P10", "30", kDocNo, kNo1}}},
      {"count 0 and no block", {declaredZero}, {}},
      {"a block and no count", {undeclared}, {{"P9", "30", kDocNo, kNo1}}},
      {"count 2 and one block", {declaredTwoOneBlock}, {{"P10", "30", kDocNo, kNo1}}},
      {"start before the quarter", {P("1", "30.09.2014", "31.12.2014")}, {{"P11", "30", kDocNo, kNo1}}},
      {"end after the quarter", {P("1", "01.10.2014", "01.01.2015")}, {{"P12", "30", kDocNo, kNo1}}},
      {"an agreement period outside the quarter", {P("1", "01.01.2014", "01.01.2015", {contract})}, {}},
      {"ADMINISTR in the fourth quarter of 2014", {InQuarter({admin})}, {}},
  };
  // Whole lists are compared, so an extra finding or a changed order fails the case as surely as a
  // missing one.
  for (const Case& c : cases) EXPECT_EQ(Check(c.periods, c.extra, c.formKind), c.want) << c.what;

  // The number expected in the message is the position in the list: the second period carries 3
  // and is told it should be 2.
  EXPECT_EQ(Check({P("1", "01.10.2014", "31.10.2014"), P("3", "01.11.2014", "31.12.2014")}).size(), 1u);
  EXPECT_EQ(Texts()[0], "В номерах строк стажевого периода не должно быть пропусков, номер данной строки должен быть равен: 2");
  // One period that overruns the quarter by a day at both ends files two separate findings, the
  // start before the end.
  Check({P("1", "30.09.2014", "01.01.2015")});
  EXPECT_EQ(Texts(), (std::vector<std::string>{
                         "Дата начала периода выходит за пределы указанного отчетного периода: текущий отчетный период с "
                         "01.10.2014 по 31.12.2014; Указана дата начала периода: 30.09.2014",
                         "Дата конца периода выходит за пределы указанного отчетного периода: текущий отчетный период с "
                         "01.10.2014 по 31.12.2014; Указана дата конца периода: 01.01.2015"}));
}

TEST_F(PeriodsTest, AdministrativeLeaveEndsWithTheFirstQuarterOf2015) {
  const std::string admin = Lgot(1, Leave("АДМИНИСТР"));
  // Period codes 3 and 6 stand for the first and second quarters here. АДМИНИСТР is still accepted
  // up to 31.03.2015 and gives P3 from the quarter starting 01.04.2015 onwards.
  struct {
    const char* year;
    const char* code;
    const char* start;
    const char* end;
    bool p3;
  } cases[] = {
      {"2015", "3", "01.01.2015", "31.03.2015", false},
      {"2015", "6", "01.04.2015", "30.06.2015", true},
      {"2016", "3", "01.01.2016", "31.03.2016", true},
  };
  for (const auto& c : cases) {
    // The period dates move together with the pack's quarter, so that P11 and P12 stay silent and
    // P3 is the only possible difference.
    SetPack(c.year, c.code);
    std::vector<Found> want;
    if (c.p3) want.push_back({"P3", "30", kDocNo, kNo1});
    EXPECT_EQ(Check({P("1", c.start, c.end, {admin})}), want) << c.year << c.code;
  }
}

TEST_F(PeriodsTest, AsOfDateRules) {
  // The last period ends on 15.11, well inside the quarter, which leaves room for an as-of date
  // that breaks D2 without breaking D1.
  const std::vector<PeriodXml> periods = {P("1", "01.10.2014", "31.10.2014"), P("2", "01.11.2014", "15.11.2014")};
  auto asOf = [](const char* d) { return std::string("<ДатаСоставленияНа>") + d + "</ДатаСоставленияНа>"; };
  // D1 wants a readable date within the quarter, D2 one strictly before the end of the last
  // period, and D3 any date at all. So 10.11 passes, 15.11 fails D2 by equality, and 01.01.2015
  // fails both. D3 applies to the two SPV forms, whereas D2 is also filed for section 6 once a
  // date is present. The findings carry the heading of the last period, number 2.
  const Case cases[] = {
      {"before the end of the last period", periods, {}, asOf("10.11.2014"), "СПВ-2"},
      {"on the end of the last period", periods, {{"D2", "30", kDocNo, kNo2}}, asOf("15.11.2014"), "СПВ-2"},
      {"whatever the form kind", periods, {{"D2", "30", kDocNo, kNo2}}, asOf("15.11.2014"), "РАЗДЕЛ 6"},
      {"after the quarter", periods, {{"D1", "30", kDocNo, kNo2}, {"D2", "30", kDocNo, kNo2}}, asOf("01.01.2015"), "СПВ-1"},
      {"unreadable", periods, {{"D1", "30", kDocNo, kNo2}}, asOf("завтра"), "СПВ-2"},
      {"missing in SPV-1", periods, {{"D3", "30", kDocNo, kNo2}}, "", "СПВ-1"},
      {"missing in SPV-2", periods, {{"D3", "30", kDocNo, kNo2}}, "", "СПВ-2"},
      {"missing in SZV-6-1", periods, {}, "", "СЗВ-6-1"},
  };
  for (const Case& c : cases) EXPECT_EQ(Check(c.periods, c.extra, c.formKind), c.want) << c.what;

  Check(periods, asOf("01.01.2015"), "СПВ-2");
  EXPECT_EQ(Texts(), (std::vector<std::string>{
                         "В формах СПВ-1 и СПВ-2 ДатаСоставленияНа должна быть в пределах отчетного периода, "
                         "ДатаСоставленияНа:01.01.2015. Указан отчетный период C 01.10.2014 по 31.12.2014",
                         "В формах СПВ-1 и СПВ-2 ДатаСоставленияНа должна быть меньше даты конца последнего стажевого "
                         "периода, ДатаСоставленияНа:01.01.2015. Последний стажевый период: 15.11.2014"}));
}

TEST_F(PeriodsTest, APersonWithoutPeriodsFilesNothingAndLeavesEveryFlagZero) {
  for (const char* kind : {"СПВ-1", "СПВ-2", "РАЗДЕЛ 6"}) {
    // The SPV forms have no as-of date here, yet D3 stays silent: with no periods the as-of rules
    // are not reported either.
    EXPECT_EQ(Check({}, "", kind), std::vector<Found>{}) << kind;
    for (int m = 1; m <= 12; ++m)
      for (TariffGroup g : {TariffGroup::G27_1, TariffGroup::G27_18_2}) {
        EXPECT_EQ(PeriodMonthFlag(ctx, g, m), 0);
        EXPECT_EQ(PeriodMonthLevel(ctx, g, m), 0);
      }
    // An empty list does not count as "all qualify"; the answer is 0, not a vacuous 1.
    EXPECT_EQ(PeriodsAllQualify(ctx), 0);
  }
}

TEST(ReportingPeriodBoundsTest, OneRowPerYearRangeAndCode) {
  // The meaning of a code depends on the year. In 2010 codes 1 and 2 are half-years; from 2011 to
  // 2013 codes 1 to 4 are quarters and 0 is the whole year; from 2014 the codes are 3, 6, 9 and 0,
  // where 0 is the fourth quarter. Code 3 therefore means July to September in 2013 but January to
  // March in 2014.
  struct {
    int year, code;
    const char* first;
    const char* last;
  } rows[] = {
      {2010, 1, "01.01.2010", "30.06.2010"}, {2010, 2, "01.07.2010", "31.12.2010"},
      {2011, 1, "01.01.2011", "31.03.2011"}, {2012, 2, "01.04.2012", "30.06.2012"},
      {2013, 3, "01.07.2013", "30.09.2013"}, {2011, 4, "01.10.2011", "31.12.2011"},
      {2013, 0, "01.01.2013", "31.12.2013"}, {2014, 3, "01.01.2014", "31.03.2014"},
      {2014, 6, "01.04.2014", "30.06.2014"}, {2015, 9, "01.07.2015", "30.09.2015"},
      {2020, 0, "01.10.2020", "31.12.2020"},
  };
  for (const auto& r : rows) {
    const auto b = ReportingPeriodBounds(r.year, r.code);
    ASSERT_TRUE(b) << r.year << " " << r.code;
    EXPECT_EQ(fmt::DateToStr(b->first), r.first);
    EXPECT_EQ(fmt::DateToStr(b->last), r.last);
  }
  // Most of these pairs use a code from another year's scheme, such as 6 in 2012 or 1 in 2014; the
  // rest have a year outside the table. They must give no bounds, not a nearest match. The first
  // pair is spelled out to give the braced list its element type.
  for (auto [year, code] : {std::pair{2010, 0}, {2010, 3}, {2012, 6}, {2014, 1}, {2014, 4}, {2009, 1}, {0, 0}, {10000, 0}})
    EXPECT_FALSE(ReportingPeriodBounds(year, code)) << year << " " << code;
}

TEST_F(PeriodsTest, BoundsComeFromThePackRecordAndItsCorrectedPeriod) {
  // Gives an empty string when nothing was filed, so a missing finding fails the comparison
  // instead of indexing an empty list.
  auto firstText = [&] { return Texts().empty() ? std::string() : Texts()[0]; };
  // Each start date below is one day before the expected quarter. That provokes P11, whose message
  // quotes the bounds the check really used.
  SetPack("2013", "2");
  Check({P("1", "31.03.2013", "30.06.2013")});
  EXPECT_NE(firstText().find("с 01.04.2013 по 30.06.2013;"), std::string::npos) << firstText();
  SetPack("2014", "6");
  Check({P("1", "31.03.2014", "30.06.2014")});
  EXPECT_NE(firstText().find("с 01.04.2014 по 30.06.2014;"), std::string::npos) << firstText();
  // The last two arguments are the corrected period, and it takes precedence: the bounds are those
  // of the second quarter of 2013, not of the pack's own 2015 period with code 0.
  SetPack("2015", "0", "2013", "2");
  Check({P("1", "31.03.2013", "30.06.2013")});
  EXPECT_NE(firstText().find("с 01.04.2013 по 30.06.2013;"), std::string::npos) << firstText();

  // A record that names no row of the table: no comparison with the reporting period at all.
  const std::string asOf = "<ДатаСоставленияНа>01.01.1990</ДатаСоставленияНа>";
  // Code 4 has no row in 2014. The period and the as-of date lie far outside that year, so P11,
  // P12 or D1 would show up if any bounds were still applied.
  SetPack("2014", "4");
  EXPECT_EQ(Check({P("1", "01.01.2000", "31.12.2030")}, asOf), std::vector<Found>{});
  // With no pack facts at all the result is the same, and the lookups must not leave new keys in
  // the empty array.
  ctx.PackageFacts = NewMultiArray();
  EXPECT_EQ(Check({P("1", "01.01.2000", "31.12.2030")}, asOf), std::vector<Found>{});
  EXPECT_EQ(ctx.PackageFacts->Count(), 0) << "the pack record is only read";
}

// Flags of the additional-tariff groups, by month.
class PeriodFlagsTest : public PeriodsTest {
 protected:
  // Lists the months, 1 to 12, whose flag is set for a group, as left by the latest Check.
  std::vector<int> Months(TariffGroup g) {
    std::vector<int> out;
    for (int m = 1; m <= 12; ++m)
      if (PeriodMonthFlag(ctx, g, m) != 0) out.push_back(m);
    return out;
  }
  // Gives twelve levels, January first, so position 10 in an expected list is November. A 0 means
  // the month has no level.
  std::vector<int> Levels(TariffGroup g) {
    std::vector<int> out;
    for (int m = 1; m <= 12; ++m) out.push_back(PeriodMonthLevel(ctx, g, m));
    return out;
  }
  std::string Group27_1() { return Lgot(1, Special("27-1", kList1)); }
  std::string Decree() { return Lgot(1, Leave("ДЕКРЕТ")); }
};

TEST_F(PeriodFlagsTest, MonthsOfAPeriodWithinItsYear) {
  // A month touched by only part of the period counts in full: 10.03 to 15.05 flags March, April
  // and May.
  Check({P("1", "10.03.2014", "15.05.2014", {Group27_1()})});
  EXPECT_EQ(Months(TariffGroup::G27_1), (std::vector<int>{3, 4, 5}));
  EXPECT_EQ(Months(TariffGroup::G27_18_2), std::vector<int>{});
  EXPECT_EQ(Levels(TariffGroup::G27_1), (std::vector<int>{0, 0, 30, 30, 30, 0, 0, 0, 0, 0, 0, 0}));

  // A period that runs over the end of the year flags no month, not even the December it starts
  // in.
  Check({P("1", "01.12.2014", "31.01.2015", {Group27_1()})});
  EXPECT_EQ(Months(TariffGroup::G27_1), std::vector<int>{});

  // A length-of-service code, 27-14, lands in the 27-18-2 group and leaves the 27-1 group empty.
  Check({InQuarter({Lgot(1, "<ВыслугаЛет><ОснованиеВЛ>27-14</ОснованиеВЛ></ВыслугаЛет>")})});
  EXPECT_EQ(Months(TariffGroup::G27_18_2), (std::vector<int>{10, 11, 12}));
  EXPECT_EQ(Months(TariffGroup::G27_1), std::vector<int>{});
}

TEST_F(PeriodFlagsTest, ALeavePeriodNextToAQualifyingPeriod) {
  // The leave starts the day after the qualifying period ends, so the month they share, November,
  // drops from 30 to 10. October stays at 30, and December, covered by the leave alone, stays 0.
  Check({P("1", "01.10.2014", "15.11.2014", {Group27_1()}), P("2", "16.11.2014", "31.12.2014", {Decree()})});
  EXPECT_EQ(Levels(TariffGroup::G27_1), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 30, 10, 0}));
  EXPECT_EQ(Levels(TariffGroup::G27_18_2), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0}))
      << "both groups get the boundary level";

  // Leave first, then the qualifying period: its start month.
  Check({P("1", "01.10.2014", "15.10.2014", {Decree()}), P("2", "16.10.2014", "31.12.2014", {Group27_1()})});
  EXPECT_EQ(Levels(TariffGroup::G27_1), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 30, 30}));

  // A gap of two days keeps the boundary month at 30.
  Check({P("1", "01.10.2014", "14.11.2014", {Group27_1()}), P("2", "16.11.2014", "31.12.2014", {Decree()})});
  EXPECT_EQ(Levels(TariffGroup::G27_1), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 30, 30, 0}));

  // A month covered only by a qualifying period that is a leave keeps its flag and has no level.
  const std::string leave27_1 = Lgot(1, Special("27-1", kList1) + Leave("ДЕКРЕТ"));
  // The second period is both qualifying and a leave. It adjoins the first at 30.11 and 01.12, so
  // November falls to 10, while December is flagged with level 0.
  Check({P("1", "01.10.2014", "30.11.2014", {Group27_1()}), P("2", "01.12.2014", "31.12.2014", {leave27_1})});
  EXPECT_EQ(Months(TariffGroup::G27_1), (std::vector<int>{10, 11, 12}));
  EXPECT_EQ(Levels(TariffGroup::G27_1), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 30, 10, 0}));
  // The list-2 position 23307000-17541 under 27-2 is a leave too.
  Check({P("1", "01.10.2014", "30.11.2014", {Group27_1()}),
         P("2", "01.12.2014", "31.12.2014", {Lgot(1, Special("27-2", "23307000-17541"))})});
  EXPECT_EQ(Levels(TariffGroup::G27_1), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 30, 10, 0}));
  // The flag goes to the group of the code, 27-18-2, although the position makes the period a
  // leave.
  EXPECT_EQ(Months(TariffGroup::G27_18_2), (std::vector<int>{12}));
  EXPECT_EQ(PeriodMonthLevel(ctx, TariffGroup::G27_18_2, 12), 0);
}

TEST_F(PeriodFlagsTest, AllPeriodsQualify) {
  const std::string service27_14 = Lgot(1, "<ВыслугаЛет><ОснованиеВЛ>27-14</ОснованиеВЛ></ВыслугаЛет>");
  // One period that does not qualify is enough for 0, but periods may qualify through different
  // groups. The last row shows that a month flag is not sufficient: a leave position under 27-2
  // sets one, yet the period does not count here.
  struct {
    const char* what;
    std::vector<PeriodXml> periods;
    int allLgot;
  } cases[] = {
      {"27-1 and a 27-18-2 service code",
       {P("1", "01.10.2014", "31.10.2014", {Group27_1()}), P("2", "01.11.2014", "31.12.2014", {service27_14})},
       1},
      {"a period without blocks", {P("1", "01.10.2014", "31.10.2014", {Group27_1()}), P("2", "01.11.2014", "31.12.2014")}, 0},
      {"28-СЕВ", {InQuarter({Lgot(1, Special("28-СЕВ"))})}, 0},
      {"a block with neither code", {InQuarter({Lgot(1, Leave("ДЕКРЕТ"))})}, 0},
      {"a leave position under 27-2", {InQuarter({Lgot(1, Special("27-2", "23307000-17541"))})}, 0},
  };
  for (const auto& c : cases) {
    Check(c.periods);
    EXPECT_EQ(PeriodsAllQualify(ctx), c.allLgot) << c.what;
  }
}

TEST_F(PeriodFlagsTest, EachCallReplacesTheFlags) {
  Check({InQuarter({Group27_1()})});
  // Kept to show that the next call puts a new array into the context. Otherwise months flagged
  // for one person could carry over to the next, here one without periods.
  const MultiArrayPtr first = ctx.InsurancePeriodFlags;
  Check({});
  EXPECT_NE(ctx.InsurancePeriodFlags, first);
  EXPECT_EQ(Months(TariffGroup::G27_1), std::vector<int>{});
  // Month keys are integers: the digit strings are not written.
  Check({InQuarter({Group27_1()})});
  EXPECT_FALSE(ctx.InsurancePeriodFlags->Items("27-1")->Exist("10"));
  EXPECT_EQ(ctx.InsurancePeriodFlags->Items("27-1")->Items(10)->AsInteger(), 1);
}

}  // namespace
}  // namespace rovlak::test
