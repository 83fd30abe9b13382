// Subsection 6.6 of section-6 person documents: order, periods, amounts by year, the total row,
// the package's 6.6 figures and the corrections that the package's corrective records index.
#include "tests/personal/section6_support.h"

namespace rovlak::test {
namespace {

using Texts = std::vector<std::string>;
using S6 = Section6PackBuilder;

// Findings are compared as whole texts, so these constants must match the messages to the letter,
// quotes and punctuation included. This one text answers a gap, a wrong first number and a
// repeated number alike.
const std::string kLineOrder =
    "Блоки СведенияОкорректировках должны следовать в порядке возрастания значения элемента Номер строки, пропуск номеров "
    "не допускается";
const std::string kPeriodOrder =
    "Блоки СведенияОкорректировках должны следовать в порядке возрастания значения периода в блоке Отчетный период";
// The amounts of a Row66 stand in the order of columns 3, 4 and 5. This message is about column 3,
// the next one about columns 4 and 5.
const std::string kBefore2014 =
    "При указании в элементе Год значения с 2010 по 2013 года (включительно): должен отсутствовать элемент Сумма "
    "доначисленных страховых взносов на ОПС на базу, не превышающую предельную";
const std::string kFrom2014 =
    "При указании в элементе Год значения начиная с 2014 года (включительно): должны отсутствовать элементы Сумма "
    "доначисленных страховых взносов на страховую часть на базу, не превышающую предельную, и Сумма доначисленных "
    "страховых взносов на накопительную часть на базу, не превышающую предельную";
const std::string kTotalLast = "Блок со значением «ИТОГ» элемента Тип строки должен быть только один и должен быть последним";

std::string Uncorrected(const std::string& quarter, const std::string& year) {
  return "Так как в разделе 6.6 присутствует запись за отчетный период \"" + quarter + "-" + year +
         "\", то должна быть корректирующая или отменяющая форма за тот же период.";
}

// Most tests here go through Rows, which turns a list of 6.6 rows into a one-person pack, checks
// it and returns the texts of the findings. An empty result therefore means that no rule of the
// whole pack objected, not just none of 6.6.
class Corrections66Test : public Section6Test {
 protected:
  // One person; every period of the rows is corrected somewhere in the package unless told.
  Texts Rows(std::vector<Row66> rows, const char* type = "ИСХОДНАЯ", bool indexed = true) {
    S6 b;
    // The running pack counter picks a new person and a new pack number for each call. With a
    // fixed person, a second initial pack in the same test would add the finding about a repeated
    // insurance number.
    b.Persons(1).FirstPerson(static_cast<std::size_t>(packs_)).PackNumbers(packs_ + 1, 0);
    if (std::string(type) != "ИСХОДНАЯ") b.InfoType(type);
    Add66(b, 1, rows);
    // The index has to be filled before the check, which looks the periods up while it reads the
    // rows. Rows lacking a code or a year, such as a total, have null pointers here and are
    // skipped.
    if (indexed)
      for (const Row66& r : rows)
        if (r.quarter && r.year)
          Section6Store(ctx).IndexCorrection(b.PersonList()[0].number, r.year, r.quarter, "ИВАНОВ", "CORR.XML");
    return TextsOf(Check(b));
  }
};

TEST_F(Corrections66Test, LineNumbersRunWithoutGaps) {
  EXPECT_EQ(Rows({{"1", "МЕСЦ", "3", "2014"}, {"2", "МЕСЦ", "6", "2014"}, {"3", "ИТОГ", nullptr, nullptr}}), Texts{});
  // Each number must be the previous one plus 1: after 2 comes 4 where 3 is due, which gives a
  // single finding.
  EXPECT_EQ(Rows({{"1", "МЕСЦ", "3", "2014"}, {"2", "МЕСЦ", "6", "2014"}, {"4", "ИТОГ", nullptr, nullptr}}),
            Texts{kLineOrder});
  // Counting starts at 1, so a first row numbered 2 is a fault. The second row, 3, follows 2
  // correctly and adds no finding of its own.
  EXPECT_EQ(Rows({{"2", "МЕСЦ", "3", "2014"}, {"3", "ИТОГ", nullptr, nullptr}}), Texts{kLineOrder});
  EXPECT_EQ(Rows({{"1", "МЕСЦ", "3", "2014"}, {"1", "ИТОГ", nullptr, nullptr}}), Texts{kLineOrder});
  // A row without its number keeps the one before: a repeat.
  EXPECT_EQ(Rows({{"1", "МЕСЦ", "3", "2014"}, {nullptr, "ИТОГ", nullptr, nullptr}}), Texts{kLineOrder});
}

TEST_F(Corrections66Test, PeriodsRise) {
  EXPECT_EQ(Rows({{"1", "МЕСЦ", "6", "2014"}, {"2", "МЕСЦ", "3", "2014"}}), Texts{kPeriodOrder});
  // Equal neighbours are admitted: two rows may correct the same period, only a step back is
  // reported.
  EXPECT_EQ(Rows({{"1", "МЕСЦ", "6", "2014"}, {"2", "МЕСЦ", "6", "2014"}}), Texts{});
  // The year weighs more than the code: 4 of 2013 stands before 3 of 2014 although 4 is greater
  // than 3.
  EXPECT_EQ(Rows({{"1", "МЕСЦ", "4", "2013"}, {"2", "МЕСЦ", "3", "2014"}}), Texts{});
  // "0" is the year, after every quarter; the index keeps the text "0".
  EXPECT_EQ(Rows({{"1", "МЕСЦ", "0", "2014"}, {"2", "МЕСЦ", "9", "2014"}}), Texts{kPeriodOrder});
  // The Rows call above has already moved the counter on, so its person is the one at packs_ - 1.
  EXPECT_TRUE(Section6Store(ctx).HasCorrection(S6().FirstPerson(packs_ - 1).PersonList()[0].number, "2014", "0"));
  // The missing code breaks two rules at once, that a month row names its period and that a code
  // from 2014 on is one of the four listed. No correction is asked for a period that is
  // incomplete.
  EXPECT_EQ(Rows({{"1", "МЕСЦ", nullptr, "2014"}}),
            (Texts{"При значении «МЕСЦ», элемента \"Тип строки\", элементы Код отчетного периода и год должны быть "
                   "указаны",
                   "При указании в элементе Год значения, начиная с «2014» Код отчетного периода должен принимать одно "
                   "из значений: 3,6,9,0"}));
}

// The two amount rules differ in what counts as filled. Before 2014 a column 3 of 0.01 is a fault
// but -5 is not, so only positive sums count. From 2014 on a column 4 of -1 is a fault, while
// 0.00001 in column 5 passes as zero. The code rules start with 2010, so code 7 of 2009 gives
// nothing.
TEST_F(Corrections66Test, AmountsAndCodesByYear) {
  const struct {
    Row66 row;
    Texts expected;
  } cases[] = {
      {{"1", "МЕСЦ", "4", "2013", "0.01"}, {kBefore2014}},
      {{"1", "МЕСЦ", "4", "2013", "-5", "100", "20"}, {}},
      {{"1", "МЕСЦ", "3", "2014", "10", "-1"}, {kFrom2014}},
      {{"1", "МЕСЦ", "3", "2014", "10", nullptr, "0.00001"}, {}},
      {{"1", "МЕСЦ", "3", "2010"},
       {"При указании в элементе Год значения «2010» Код отчетного периода должен принимать одно из значений: 1,2,0"}},
      {{"1", "МЕСЦ", "6", "2012"},
       {"При указании в элементе Год значения «2011», «2012» или «2013» Код отчетного периода должен принимать одно из "
        "значений: 1,2,3,4,0"}},
      {{"1", "МЕСЦ", "4", "2015"},
       {"При указании в элементе Год значения, начиная с «2014» Код отчетного периода должен принимать одно из "
        "значений: 3,6,9,0"}},
      {{"1", "МЕСЦ", "7", "2009"}, {}},
  };
  for (const auto& c : cases) {
    // Each case must name both code and year, since a null year cannot become a std::string.
    SCOPED_TRACE(std::string(c.row.year) + "/" + c.row.quarter);
    EXPECT_EQ(Rows({c.row}), c.expected);
  }
}

TEST_F(Corrections66Test, TotalRow) {
  // A total followed by a month is one finding, and so are two totals in a row below, even though
  // the last row there is a total.
  EXPECT_EQ(Rows({{"1", "ИТОГ", nullptr, nullptr}, {"2", "МЕСЦ", "3", "2014"}}), Texts{kTotalLast});
  EXPECT_EQ(Rows({{"1", "МЕСЦ", "3", "2014"}, {"2", "ИТОГ", nullptr, nullptr}, {"3", "ИТОГ", nullptr, nullptr}}),
            Texts{kTotalLast});
  EXPECT_EQ(Rows({{"1", "ИТОГ", "3", nullptr}}),
            Texts{"При значении «ИТОГ», элемента \"Тип строки\", элементы Код отчетного периода и год должны "
                  "отсутствовать"});
  // Columns 3 of 10 and 20 against a total of 30.00005 and of 30.001.
  EXPECT_EQ(Rows({{"1", "МЕСЦ", "4", "2013", "-10"}, {"2", "МЕСЦ", "4", "2013", "-20"},
                 {"3", "ИТОГ", nullptr, nullptr, "-30.00005"}}),
            Texts{});
  // The difference of 0.001 is reported where 0.00005 above was tolerated. Column 4 agrees, 1
  // against 1, and stays silent. The amounts are negative because a positive column 3 in 2013
  // would bring the finding of kBefore2014 as well.
  EXPECT_EQ(Rows({{"1", "МЕСЦ", "4", "2013", "-10", "1"}, {"2", "МЕСЦ", "4", "2013", "-20"},
                 {"3", "ИТОГ", nullptr, nullptr, "-30.001", "1"}}),
            Texts{"Сумма значений по графе 3 раздела 6.6 должно быть равно значению строки Итого данного раздела по той "
                  "же графе Указано в строке Итого: -30,001, Сумма по строкам: -30)"});
}

TEST_F(Corrections66Test, PackageFiguresOfInitialPersonsOnly) {
  // Month and total carry the same figures, so the expected -10, 2 and 3 also show that a row and
  // its total are not added together, which would give -20, 4 and 6.
  Rows({{"1", "МЕСЦ", "4", "2013", "-10", "2", "3"}, {"2", "ИТОГ", nullptr, nullptr, "-10", "2", "3"}});
  Section6Store totals(ctx);
  EXPECT_EQ(totals.CorrectedPersons()->AsInteger(), 1);
  EXPECT_DOUBLE_EQ(totals.Corrections66(3)->AsFloat(), -10);
  EXPECT_DOUBLE_EQ(totals.Corrections66(4)->AsFloat(), 2);
  EXPECT_DOUBLE_EQ(totals.Corrections66(5)->AsFloat(), 3);
  // A corrective person's 6.6 is checked for its order but adds nothing and needs no correction.
  EXPECT_EQ(Rows({{"1", "ИТОГ", nullptr, nullptr, "5"}, {"2", "МЕСЦ", "3", "2014", "1"}}, "КОРРЕКТИРУЮЩАЯ", false),
            Texts{kTotalLast});
  // The store reads the context anew at each call, so this object would see a change. Had the
  // corrective person's month of 1 been added, column 3 would now be -9.
  EXPECT_EQ(totals.CorrectedPersons()->AsInteger(), 1);
  EXPECT_DOUBLE_EQ(totals.Corrections66(3)->AsFloat(), -10);
}

TEST_F(Corrections66Test, EveryCorrectedPeriodNeedsACorrectiveRecord) {
  // A period that no record corrects: one finding, the period as code, hyphen and year.
  EXPECT_EQ(Rows({{"1", "МЕСЦ", "4", "2013"}}, "ИСХОДНАЯ", false), Texts{Uncorrected("4", "2013")});

  // The index as an SZV-6 pack writes it: the insurance number as its record writes it.
  S6 b;
  b.Persons(1).FirstPerson(20);
  Add66(b, 1, {{"1", "МЕСЦ", "4", "2013"}, {"2", "МЕСЦ", "3", "2014"}});
  // The arguments are year, then code. The blanks around the number must not hinder the match, so
  // 4 of 2013 counts as corrected.
  Section6Store(ctx).IndexCorrection(" " + b.PersonList()[0].number + " ", "2013", "4", "ИВАНОВ", "SZV.XML");
  Section6Store(ctx).IndexCorrection(b.PersonList()[0].number, "2014", "03", "ИВАНОВ", "SZV.XML");
  EXPECT_EQ(TextsOf(Check(b)), Texts{Uncorrected("3", "2014")}) << "\"03\" is not \"3\"";

  // A corrective section-6 pack checked first indexes its persons for its corrected period.
  S6 corrective, initial;
  // Both packs hold person 21. A corrective record does not make the initial one a repeated
  // person, so neither pack has a finding.
  corrective.Persons(1).FirstPerson(21).InfoType("КОРРЕКТИРУЮЩАЯ").Corrected("2014", "3").PackNumbers(7, 0);
  initial.Persons(1).FirstPerson(21).PackNumbers(8, 0);
  Add66(initial, 1, {{"1", "МЕСЦ", "3", "2014"}});
  // The order of the two checks matters: the corrective pack has to be through before the initial
  // pack looks for 3 of 2014.
  EXPECT_EQ(TextsOf(Check(corrective)), Texts{});
  EXPECT_EQ(TextsOf(Check(initial)), Texts{});
}

// The calculation runs its corrective packs first; in the other order the initial pack does not
// find the corrections.
TEST_F(Corrections66Test, CorrectivePacksRunBeforeInitialOnes) {
  S6 corrective, initial;
  corrective.Persons(1).FirstPerson(30).InfoType("ОТМЕНЯЮЩАЯ").Corrected("2014", "9").PackNumbers(7, 0);
  initial.Persons(1).FirstPerson(30).PackNumbers(8, 0);
  Add66(initial, 1, {{"1", "МЕСЦ", "9", "2014"}});
  EXPECT_EQ(TextsOf(Check(initial)), Texts{Uncorrected("9", "2014")});
  // The later corrective pack has no finding itself, and the one already given to the initial pack
  // is not taken back by it.
  EXPECT_EQ(TextsOf(Check(corrective)), Texts{});
}

}  // namespace
}  // namespace rovlak::test
