/*
 * Checks the rules for special working conditions by running small ЛьготныйСтаж blocks through the
 * period check and comparing the findings with tables of expected ones. String helpers build the
 * XML fragments, which are joined into blocks and passed to CheckBlocks; a case passes when rule,
 * level, column and period agree in the same order. One table holds rules about single codes and
 * their values, the other rules about combinations. Separate tests cover the reader that turns a
 * block into plain values and a look-up that fails for want of a database. The position cases need
 * the fixture's database, so the failing look-up test must put it back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/ReferenceData.h"
#include "personal/SpecialConditions.h"
#include "platform/db/db.h"
#include "platform/xml/xml.h"
#include "tests/personal/PeriodsFixture.h"

namespace rovlak::test {
namespace {

// The block cases put their blocks into one insurance period, so the expected place of their
// findings is period 1.
const char* const kNo1 = ", стажевой период № 1";

std::string Territorial(const std::string& inner) { return "<ТерриториальныеУсловия>" + inner + "</ТерриториальныеУсловия>"; }
std::string Calculated(const std::string& inner) { return "<ИсчисляемыйСтаж>" + inner + "</ИсчисляемыйСтаж>"; }
std::string Service(const std::string& inner) { return "<ВыслугаЛет>" + inner + "</ВыслугаЛет>"; }
// Wraps a text in the named element. It serves for coefficients as well as for basis codes, and
// inserts the text unescaped, so it must be valid XML content.
std::string Basis(const char* element, const std::string& code) {
  return std::string("<") + element + ">" + code + "</" + element + ">";
}
std::string Hours(const char* h, const char* m) {
  return std::string("<ВыработкаВчасах><Часы>") + h + "</Часы><Минуты>" + m + "</Минуты></ВыработкаВчасах>";
}
// Writes the three parts in the order years, months, days; Calendar("0", "6", "0") is six months.
std::string Calendar(const char* y, const char* m, const char* d) {
  return std::string("<ВыработкаКалендарная><ВсеГоды>") + y + "</ВсеГоды><ВсеМесяцы>" + m + "</ВсеМесяцы><ВсеДни>" + d +
         "</ВсеДни></ВыработкаКалендарная>";
}
std::string Share(const char* s) { return std::string("<ДоляСтавки>") + s + "</ДоляСтавки>"; }

// The blocks of a case belong to one period, which lets the rules on numbering and repetition look
// across them. An empty want list means that no finding may appear, so each case also guards
// against extra findings.
struct BlockCase {
  const char* what;
  std::vector<std::string> blocks;
  std::vector<Found> want;
};

// The column is kDocNo or 0 depending on the rule, which is why each case states it.
Found At(const char* rule, const char* level, int column) { return {rule, level, column, kNo1}; }

TEST_F(PeriodsTest, BlockCodeRules) {
  const std::string s27_3 = Special("27-3");
  // A repeated code is reported for each block after the first, so three blocks with 27-3 give two
  // findings. Spaces around a code don't hide a repetition, and empty codes don't count as one.
  // The position cases expect a quote, a % sign or 9000 characters to be treated as an unknown
  // position, not as part of a query or a pattern. Shares may be written with a decimal comma: 1,4
  // passes for 27-ПДРК, while 0,5 and 1,5 do not. For 27-СМ, 1.0000005 still counts as within the
  // limit, and 1.1 is reported at level 10.
  const BlockCase cases[] = {
      {"27-3 alone", {Lgot(1, s27_3)}, {}},
      {"first block numbered 2", {Lgot(2, s27_3)}, {At("B1", "30", kDocNo)}},
      {"a special-conditions code twice", {Lgot(1, s27_3), Lgot(2, s27_3), Lgot(3, s27_3)},
       {At("B2", "30", kDocNo), At("B2", "30", kDocNo)}},
      {"two different codes", {Lgot(1, s27_3), Lgot(2, Special("27-4"))}, {}},
      {"a long-service code twice",
       {Lgot(1, Service(Basis("ОснованиеВЛ", "27-14"))), Lgot(2, Service(Basis("ОснованиеВЛ", " 27-14 ")))},
       {At("B3", "30", kDocNo)}},
      {"empty codes are no repetition",
       {Lgot(1, Special("") + Service(Basis("ОснованиеВЛ", ""))), Lgot(2, Special("") + Service(Basis("ОснованиеВЛ", "")))},
       {}},
      {"empty features", {Lgot(1, "")}, {At("B4", "30", kDocNo)}},
      {"territorial conditions without basis or coefficient", {Lgot(1, Territorial(""))}, {At("B5", "30", kDocNo)}},
      {"territorial conditions with a child leave",
       {Lgot(1, Territorial(Basis("ОснованиеТУ", "РКС")) + Leave("ДЕТИ"))},
       {At("B6", "30", 0), At("B9", "30", 0)}},
      {"unknown territorial code", {Lgot(1, Territorial(Basis("ОснованиеТУ", "ЮГ")))}, {At("B7", "30", 0)}},
      {"Ч33 with a coefficient",
       {Lgot(1, Territorial(Basis("ОснованиеТУ", "Ч33") + Basis("Коэффициент", "1.5")))},
       {At("B8", "30", kDocNo)}},
      {"Ч32 with a coefficient", {Lgot(1, Territorial(Basis("ОснованиеТУ", "Ч32") + Basis("Коэффициент", "1.5")))}, {}},
      {"a special code with leave ДЕТИПРЛ", {Lgot(1, s27_3 + Leave("ДЕТИПРЛ"))}, {At("B9", "30", 0)}},
      {"27-1 without position", {Lgot(1, Special("27-1"))}, {At("B10", "30", kDocNo)}},
      {"27-1 with an unknown position", {Lgot(1, Special("27-1", "1999999А-00000"))}, {At("B10", "30", kDocNo)}},
      {"27-1 with a quoted position", {Lgot(1, Special("27-1", "1010100А-17531' or '1'='1"))}, {At("B10", "30", kDocNo)}},
      {"27-1 with a pattern", {Lgot(1, Special("27-1", "1010100%"))}, {At("B10", "30", kDocNo)}},
      {"27-1 with a position longer than any", {Lgot(1, Special("27-1", std::string(9000, '1')))}, {At("B10", "30", kDocNo)}},
      {"27-1 with a list-1 position", {Lgot(1, Special("27-1", "1010100А-17531"))}, {}},
      {"27-1 with a list-2 position", {Lgot(1, Special("27-1", "2010100А-17531"))}, {At("B11", "30", 0)}},
      {"27-2 with a list-2 position", {Lgot(1, Special("27-2", "2140000А-11908"))}, {}},
      {"27-2 with a list-1 position", {Lgot(1, Special("27-2", "1010100А-17531"))}, {At("B12", "30", kDocNo)}},
      {"27-2 with an accepted list-1 position in lower case", {Lgot(1, Special("27-2", "1010100г-11908"))}, {}},
      {"27-3 with a position", {Lgot(1, Special("27-3", "2010100А-17531"))}, {At("B13", "30", 0)}},
      {"unknown special code", {Lgot(1, Special("27-99"))}, {At("B14", "30", kDocNo)}},
      {"unknown calculated code", {Lgot(1, Calculated(Basis("ОснованиеИС", "ЗИМА")))}, {At("B15", "30", kDocNo)}},
      {"hour-measured service with minutes",
       {Lgot(1, Service(Basis("ОснованиеВЛ", "ЗП80ПД") + Hours("10", "30")))},
       {At("B16", "30", 0)}},
      {"hour-measured service in whole hours", {Lgot(1, Service(Basis("ОснованиеВЛ", "ЗП80ПД") + Hours("10", "0")))}, {}},
      {"a leave code in the second block", {Lgot(1, s27_3), Lgot(2, Leave("ДЕКРЕТ"))}, {At("B17", "30", kDocNo)}},
      {"27-ПДРК share 1,4", {Lgot(1, Service(Basis("ОснованиеВЛ", "27-ПДРК") + Share("1,4")))}, {}},
      {"27-ПДРК share 1,5", {Lgot(1, Service(Basis("ОснованиеВЛ", "27-ПДРК") + Share("1,5")))}, {At("B18", "30", kDocNo)}},
      {"27-ПДРК share 0,5", {Lgot(1, Service(Basis("ОснованиеВЛ", "27-ПДРК") + Share("0,5")))}, {At("B18", "30", kDocNo)}},
      {"27-ПДРК share 1E30", {Lgot(1, Service(Basis("ОснованиеВЛ", "27-ПДРК") + Share("1E30")))}, {At("B18", "30", kDocNo)}},
      {"27-ГД share 0", {Lgot(1, Service(Basis("ОснованиеВЛ", "27-ГД") + Share("0")))}, {At("B19", "30", kDocNo)}},
      {"27-СМ share 1.0000005", {Lgot(1, Service(Basis("ОснованиеВЛ", "27-СМ") + Share("1.0000005")))}, {}},
      {"27-СМ share 1.1", {Lgot(1, Service(Basis("ОснованиеВЛ", "27-СМ") + Share("1.1")))}, {At("B20", "10", kDocNo)}},
  };
  // The name of the case is printed on failure, since all cases share this one line.
  for (const BlockCase& c : cases) EXPECT_EQ(CheckBlocks(c.blocks), c.want) << c.what;

  // The table doesn't look at wording, so it is pinned here: the message gives the block's place
  // in the period, 1, beside the number written in it, 2.
  CheckBlocks({Lgot(2, s27_3)});
  EXPECT_EQ(Texts()[0], "Значение элемента <НомерСтроки> в 1-м по счету блоке <ЛьготныйСтаж> должно быть равно 1, а указано: 2");
}

// The repetition rule and the block numbering start again with each period: both blocks are number
// 1 and carry 27-3. The periods adjoin, 31.10.2014 and 01.11.2014, so no gap between them disturbs
// the result.
TEST_F(PeriodsTest, SameCodeInBlocksOfDifferentPeriodsIsNoRepetition) {
  PeriodXml first{"1", "01.10.2014", "31.10.2014", {Lgot(1, Special("27-3"))}};
  PeriodXml second{"2", "01.11.2014", "31.12.2014", {Lgot(1, Special("27-3"))}};
  EXPECT_EQ(Check({first, second}), std::vector<Found>{});
}

TEST_F(PeriodsTest, BlockCombinationRules) {
  // Both positions are accepted under 27-1, as no B10 or B11 is expected beside the combination
  // rules.
  const std::string diver = Special("27-1", "12100000-11465");
  const std::string mine = Special("27-1", "12003000-17541");
  // Several rules can speak for one block, and then they are listed in rule order, as C2 before
  // C3. Leave codes don't lift the same demands: ВРНЕТРУД frees УИК104 from its measures, while
  // ДЛОТПУСК leaves C5 standing for ВОДОЛАЗ. The rate share cases start from a block that passes
  // and spoil one thing at a time, first the long-service code, then the hours, so C7 can be
  // traced to that change. Writing the share as 0,5 or 0.5 makes no difference.
  const BlockCase cases[] = {
      {"calendar measures without a code", {Lgot(1, Calculated(Calendar("2", "0", "0")))}, {At("C1", "30", kDocNo)}},
      {"УИК104 without measures", {Lgot(1, Calculated(Basis("ОснованиеИС", "УИК104")))}, {At("C3", "10", kDocNo)}},
      {"УИК104 with a long-service code",
       {Lgot(1, Calculated(Basis("ОснованиеИС", "УИК104")) + Service(Basis("ОснованиеВЛ", "27-14")))},
       {At("C2", "30", kDocNo), At("C3", "10", kDocNo)}},
      {"УИК104 with calendar measures", {Lgot(1, Calculated(Basis("ОснованиеИС", "УИК104") + Calendar("1", "0", "0")))}, {}},
      {"УИК104 on sick leave", {Lgot(1, Calculated(Basis("ОснованиеИС", "УИК104")) + Leave("ВРНЕТРУД"))}, {}},
      {"diver position with a seasonal code",
       {Lgot(1, diver + Calculated(Basis("ОснованиеИС", "СЕЗОН")))},
       {At("C4", "30", kDocNo), At("C5", "10", kDocNo)}},
      {"diver with hours", {Lgot(1, diver + Calculated(Basis("ОснованиеИС", "ВОДОЛАЗ") + Hours("12", "0")))}, {}},
      {"diver without hours",
       {Lgot(1, diver + Calculated(Basis("ОснованиеИС", "ВОДОЛАЗ")))},
       {At("C5", "10", kDocNo)}},
      {"diver on extended leave", {Lgot(1, Calculated(Basis("ОснованиеИС", "ВОДОЛАЗ")) + Leave("ДЛОТПУСК"))}, {At("C5", "10", kDocNo)}},
      {"mine position with 27-14 and calendar years",
       {Lgot(1, mine + Calculated(Calendar("2", "0", "0")) + Service(Basis("ОснованиеВЛ", "27-14")))},
       {}},
      {"mine position with 27-15", {Lgot(1, mine + Service(Basis("ОснованиеВЛ", "27-15")))}, {At("C6", "30", kDocNo)}},
      {"mine position on maternity leave", {Lgot(1, mine + Leave("ДЕКРЕТ"))}, {}},
      {"rate share 0,5 with all it needs",
       {Lgot(1, Special("27-5") + Calculated(Calendar("0", "6", "0")) + Service(Basis("ОснованиеВЛ", "27-ГД") + Share("0,5")))},
       {}},
      {"rate share 0,5 without a long-service code",
       {Lgot(1, Special("27-5") + Calculated(Calendar("0", "6", "0")) + Service(Share("0,5")))},
       {At("C7", "30", kDocNo)}},
      {"rate share 0.5 without a long-service code",
       {Lgot(1, Special("27-5") + Calculated(Calendar("0", "6", "0")) + Service(Share("0.5")))},
       {At("C7", "30", kDocNo)}},
      {"rate share 0,5 with hours",
       {Lgot(1, Special("27-5") + Calculated(Hours("3", "0") + Calendar("0", "6", "0")) +
                    Service(Basis("ОснованиеВЛ", "27-ГД") + Share("0,5")))},
       {At("C7", "30", kDocNo)}},
      {"ДЕТИ with a special code", {Lgot(1, Special("27-3") + Leave("ДЕТИ"))}, {At("B9", "30", 0), At("C8", "30", kDocNo)}},
      {"ДЕТИ with a calculated code", {Lgot(1, Calculated(Basis("ОснованиеИС", "СЕЗОН")) + Leave("ДЕТИ"))}, {}},
      {"ДЕКРЕТ with long-service days", {Lgot(1, Leave("ДЕКРЕТ") + Service(Calendar("0", "0", "10")))}, {At("C9", "30", kDocNo)}},
      {"МЕСЯЦ alone", {Lgot(1, Leave("МЕСЯЦ"))}, {At("C10", "30", kDocNo)}},
      {"МЕСЯЦ with territorial conditions", {Lgot(1, Leave("МЕСЯЦ") + Territorial(Basis("ОснованиеТУ", "РКС")))}, {}},
  };
  for (const BlockCase& c : cases) EXPECT_EQ(CheckBlocks(c.blocks), c.want) << c.what;
}

// Needs neither context nor database, because the reader works on the XML element alone. The block
// mixes filled, empty, malformed and absent values to fix what the rules get to see for each.
TEST(SpecialConditionsBlockTest, ValuesReadOnce) {
  xml::Document doc;
  ASSERT_TRUE(doc.LoadXml(
      "<ЛьготныйСтаж><НомерСтроки>1</НомерСтроки><ОсобенностиУчета>"
      "<ОсобыеУсловияТруда><ОснованиеОУТ> 27-1 </ОснованиеОУТ><ПозицияСписка></ПозицияСписка></ОсобыеУсловияТруда>"
      "<ИсчисляемыйСтаж><ВыработкаВчасах><Часы>012</Часы><Минуты>x</Минуты></ВыработкаВчасах></ИсчисляемыйСтаж>"
      "<ДекретДети></ДекретДети><ВыслугаЛет><ДоляСтавки>0,0</ДоляСтавки></ВыслугаЛет>"
      "</ОсобенностиУчета></ЛьготныйСтаж>"));
  const SpecialConditionsBlock b = ReadSpecialConditions(doc.Root());
  // The code is kept twice: as written, with its spaces, and trimmed for comparison with the
  // lists.
  EXPECT_EQ(b.special, " 27-1 ");
  EXPECT_EQ(b.specialListed, "27-1");
  EXPECT_EQ(b.serviceListed, "-1");
  // An element that is present but empty reads as "-1", just like the absent territorial
  // conditions below.
  EXPECT_EQ(b.listPosition, "-1");
  EXPECT_EQ(b.leave, "-1");
  // Hours stay text, so the leading zero survives, whereas minutes that are not a number become
  // "0".
  EXPECT_EQ(b.calcHours, "012");
  EXPECT_EQ(b.calcMinutes, "0");
  // A share of zero, here "0,0", is read as if none were given.
  EXPECT_EQ(b.rateShare, "-1");
  EXPECT_EQ(b.territorial, "-1");
  // Child elements are enough to make this true, even though several of them are empty.
  EXPECT_TRUE(b.hasFeatureChild);
}

TEST_F(PeriodsTest, AFailingLookupPassesToTheCaller) {
  // Declared before the data module, so the directory outlives it.
  TempDir empty;
  TfmDM noDatabase(empty.Path());
  // Asserted before the context is changed: a failure here leaves the test with the fixture's own
  // database still in place.
  ASSERT_FALSE(noDatabase.Connected());
  ctx.fmDM = &noDatabase;
  // This position is accepted when the database answers. Without one the error must reach the
  // caller, or a broken look-up would pass for an unknown position and be filed as B10.
  EXPECT_THROW(CheckBlocks({Lgot(1, Special("27-1", "1010100А-17531"))}), db::DbError);
  // Blocks that need no look-up are checked without the database.
  EXPECT_EQ(CheckBlocks({Lgot(1, Special("27-3"))}), std::vector<Found>{});
  // noDatabase ends with this test body, while ctx belongs to the fixture and would keep a
  // dangling pointer.
  ctx.fmDM = dm_.get();
}

}  // namespace
}  // namespace rovlak::test
