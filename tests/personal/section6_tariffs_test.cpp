// Subsection 6.7 of section-6 person documents: payments at the additional tariffs.
#include "tests/personal/section6_support.h"

namespace rovlak::test {
namespace {

using Texts = std::vector<std::string>;
using S6 = Section6PackBuilder;

// These texts are compared whole, so spacing and punctuation count: kCodeOrder below ends in a
// space, and a version without it would no longer match the finding.
const std::string kLineOrder =
    "Блоки СведенияОсуммеВыплатИвознагражденийПоДопТарифу должны следовать в порядке возрастания значения элемента "
    "Номер строки, пропуск номеров не допускается";
const std::string kNegative4 =
    "Значение элемента Сумма выплат ЗЛ, занятому на работах с вредными условиями труда (27-1), должно быть больше либо "
    "равно 0";
const std::string kNegative5 =
    "Значение элемента Сумма выплат ЗЛ, занятому на работах с особыми условиями труда (27-2-18), должно быть больше "
    "либо равно 0";
const std::string kCodeOrder =
    "Блоки \"СведенияОсуммеВыплатИвознагражденийПоДопТарифу\" должны следовать в порядке возрастания значения элемента "
    "КодСтроки ";
const std::string kWindow =
    "Значения элемента Месяц должно быть в пределах отчетного периода (корректируемого отчетного периода)";

// Builds the message for a row whose two amounts give nothing above zero. Column 4 appears twice,
// first as written in the document and then as the number read from it, so "0.00" gives
// "(27-1:0.00):0". Column 5 appears as the number alone.
std::string Empty(const std::string& written, const char* a4, const char* a5) {
  return "Значение хотя бы одного из элементов \"Сумма выплат ЗЛ, занятому на работах с вредными условиями труда (27-1:" +
         written + "):" + a4 + " \", \"Сумма выплат ЗЛ, занятому на работах с особыми условиями труда (27-2-18):" + a5 +
         "\", должно быть больше 0";
}

std::string Tariffs(const char* type) {
  return std::string(
             "Сумма значений элементов Сумма выплат ЗЛ, занятому на работах с вредными условиями труда (27-1), и Сумма "
             "выплат ЗЛ, занятому на работах с особыми условиями труда (27-2-18), за конкретный период (блока со "
             "значением элемента Тип строки «") +
         type +
         "») должна быть меньше либо равна значения элемента Сумма выплат и иных вознаграждений блока Сведения о сумме "
         "выплат и иных вознаграждений, начисленных в пользу физического лица за этот же период";
}

// Puts the given 6.7 rows on the single person of a fresh pack and returns the findings of the
// check. The person and pack numbers are derived from packs_.
class Tariffs67Test : public Section6Test {
 protected:
  std::vector<Finding> Run(std::vector<Row67> rows, const char* quarter = "3", const char* type = "ИСХОДНАЯ") {
    S6 b;
    b.Persons(1).FirstPerson(static_cast<std::size_t>(packs_)).PackNumbers(packs_ + 1, 0).Period("2015", quarter);
    // Wrapping the pointer in std::string compares characters; two char pointers would compare
    // addresses.
    if (std::string(type) != "ИСХОДНАЯ") b.InfoType(type);
    Add67(b, 1, std::move(rows));
    number_ = b.PersonList()[0].number;
    return CheckWithout68(b);
  }
  std::string number_;
};

// A consistent group for quarter "3": the months 1 to 3 add up to 100 + 100 + 100 = 300, the
// amount of the total row. The total row has no month, hence nullptr. Tests that change one row
// must keep this sum, or the total rule may speak as well.
const Row67 kTotal{"1", "ИТОГ", "О4", "700", nullptr, "300", "0"};
const Row67 kMonth1{"2", "МЕСЦ", "О4", "701", "1", "100", "0"};
const Row67 kMonth2{"3", "МЕСЦ", "О4", "702", "2", "100", "0"};
const Row67 kMonth3{"4", "МЕСЦ", "О4", "703", "3", "100", "0"};

TEST_F(Tariffs67Test, CleanGroupAndItsOrder) {
  EXPECT_EQ(TextsOf(Run({kTotal, kMonth1, kMonth2, kMonth3})), Texts{});
  // The numbers run 1, 2, 4, 5. One gap gives one finding, although the row after it is off by one
  // too.
  EXPECT_EQ(TextsOf(Run({kTotal, kMonth1, {"4", "МЕСЦ", "О4", "702", "2", "100", "0"},
                         {"5", "МЕСЦ", "О4", "703", "3", "100", "0"}})),
            Texts{kLineOrder});
  // Consecutive numbers are not enough, the first row must be 1: here they run 2, 3.
  EXPECT_EQ(TextsOf(Run({{"2", "ИТОГ", "О4", "700", nullptr, "100", "0"}, {"3", "МЕСЦ", "О4", "701", "1", "100", "0"}})),
            Texts{kLineOrder});
  const auto codes = Run({kTotal, kMonth1, {"3", "МЕСЦ", "О4", "701", "2", "200", "0"}});
  EXPECT_EQ(CountOf(codes, kCodeOrder), 1u) << Dump(codes);
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes[0].line, 700);
  EXPECT_TRUE(codes[0].heading.ends_with(" Код строки: 701")) << codes[0];
}

TEST_F(Tariffs67Test, Amounts) {
  const auto zeros = Run({{"1", "ИТОГ", "О4", "700", nullptr, "0.00", "0"}});
  EXPECT_EQ(TextsOf(zeros), Texts{Empty("0.00", "0", "0")});
  EXPECT_EQ(zeros[0].line, 700);
  EXPECT_EQ(zeros[0].column, 4);
  // Column 4 is positive here, yet 100 with -100 still brings the first text, and the negative
  // column 5 adds its own. No month rows are given, and no finding about the total against its
  // months is expected.
  EXPECT_EQ(TextsOf(Run({{"1", "ИТОГ", "О4", "700", nullptr, "100", "-100"}})),
            (Texts{Empty("100", "100", "-100"), kNegative5}));
  // A small tolerance applies below zero: -0.00005 passes, and -0.0002 in the next check is
  // reported.
  EXPECT_EQ(TextsOf(Run({{"1", "ИТОГ", "О4", "700", nullptr, "-0.00005", "10"}})), Texts{});
  EXPECT_EQ(TextsOf(Run({{"1", "ИТОГ", "О4", "700", nullptr, "-0.0002", "10"}})), Texts{kNegative4});
}

// The months give 400 + 500 = 900 against a total of 1000, which is one finding for the group and
// not one per row.
TEST_F(Tariffs67Test, GroupAgainstItsTotal) {
  const Row67 total{"1", "ИТОГ", "О4", "700", nullptr, "1000", "0"};
  const Row67 first{"2", "МЕСЦ", "О4", "701", "1", "400", "0"}, second{"3", "МЕСЦ", "О4", "702", "2", "500", "0"};
  const auto found = Run({total, first, second});
  ASSERT_EQ(found.size(), 1u) << Dump(found);
  EXPECT_EQ(found[0].text,
            "Значение строки 700 графы 4 для первого квартала должно быть равно сумме значений одноименных элементов всех "
            "блоков со значением «МЕСЦ» элемента Тип строки с тем же значением элемента Код категории Указано в строке "
            "700 графе 4: 1000, Сумма по строкам: 900)");
  EXPECT_TRUE(found[0].heading.ends_with(" Код строки: 702")) << "filed at the last row";
  // The same mismatch of 900 against 1000 in quarter "6", with months 4 and 5, stays silent: the
  // comparison speaks for the first quarter.
  EXPECT_EQ(TextsOf(Run({total, {"2", "МЕСЦ", "О4", "701", "4", "400", "0"}, {"3", "МЕСЦ", "О4", "702", "5", "500", "0"}},
                        "6")),
            Texts{});
  // A difference of 0.00005 between the month and the total is within the tolerance.
  EXPECT_EQ(TextsOf(Run({total, {"2", "МЕСЦ", "О4", "701", "1", "1000.00005", "0"}})), Texts{});
}

TEST_F(Tariffs67Test, MonthOutsideThePeriodIsStillSummed) {
  // Month 4 lies outside quarter "3". Its 100 equals the total, so the window finding stands
  // alone, and the stored sum below shows that the amount was kept in spite of it.
  EXPECT_EQ(TextsOf(Run({{"1", "ИТОГ", "О4", "700", nullptr, "100", "0"}, {"2", "МЕСЦ", "О4", "701", "4", "100", "0"}})),
            Texts{kWindow});
  EXPECT_DOUBLE_EQ(Section6Store(ctx).AdditionalTariff("О4", "701", 4)->AsFloat(), 100);
}

TEST_F(Tariffs67Test, NotAboveTheSixFourPayments) {
  EXPECT_EQ(TextsOf(Run({})), Texts{});
  // The month payments of 6.4 are some 15 000 a month.
  EXPECT_EQ(TextsOf(Run({{"1", "ИТОГ", "О4", "700", nullptr, "80000", "0"}, {"2", "МЕСЦ", "О4", "701", "1", "20000", "0"},
                         {"3", "МЕСЦ", "О4", "702", "2", "60000", "0"}})),
            (Texts{Tariffs("ИТОГ"), Tariffs("МЕСЦ")}));
}

TEST_F(Tariffs67Test, SumsForTheCalculation) {
  // A missing category and an empty one are both stored under "НЕТ", which is the key a reader of
  // the sums has to use for them.
  Run({{"1", "ИТОГ", nullptr, "700", nullptr, "30", "3"}, {"2", "МЕСЦ", "", "701", "1", "30", "3"}});
  Section6Store totals(ctx);
  EXPECT_DOUBLE_EQ(totals.AdditionalTariff("НЕТ", "700", 4)->AsFloat(), 30) << "a row without class";
  EXPECT_DOUBLE_EQ(totals.AdditionalTariff("НЕТ", "701", 5)->AsFloat(), 3) << "an empty class";
  // The category О4 did not occur in the first run, so a 0 here can't be blurred by its amounts; a
  // counted correction would show as 7.
  Run({{"1", "ИТОГ", "О4", "700", nullptr, "7", "0"}}, "3", "КОРРЕКТИРУЮЩАЯ");
  EXPECT_DOUBLE_EQ(totals.AdditionalTariff("О4", "700", 4)->AsFloat(), 0) << "initial persons only";
}

}  // namespace
}  // namespace rovlak::test
