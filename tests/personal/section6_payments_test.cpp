// Subsection 6.4 of section-6 person documents, the sums it leaves for the calculation and the
// rules of subsection 6.5.
#include "tests/personal/section6_support.h"

namespace rovlak::test {
namespace {

using Texts = std::vector<std::string>;
using S6 = Section6PackBuilder;

// Some of these messages end in a blank. It belongs to the text, and the comparison fails without
// it.
const std::string kCodeOrder =
    "Блоки \"СведенияОсуммеВыплатИвознагражденийВпользуЗЛ\" должны следовать в порядке возрастания значения элемента "
    "КодСтроки ";
const std::string kMonthOrder =
    "Блоки \"СведенияОсуммеВыплатИвознагражденийВпользуЗЛ\" должны следовать в порядке возрастания значения элемента "
    "Месяц ";
const std::string kWindow =
    "Значения элемента Месяц должно быть в пределах отчетного периода (корректируемого отчетного периода)";
const std::string kTotalNegative =
    "Значение элемента Сумма выплат и иных вознаграждений с типом строки ИТОГ должно быть больше либо равно 0";
const std::string kMonthZero =
    "Значение элемента Сумма выплат и иных вознаграждений c типом строки МЕСЦ должно быть больше 0";
// This text is compared as a whole too, so it fits only the category НР.
const std::string kTwice = "В разделе 6 присутствует больше одной записи с типом \"ИТОГО\" и кодом категории \"НР";

// Builds the expected text for a group whose total and months disagree. In the first quarter the
// months shown are all the months of the period, so the total must equal their sum. Later periods
// also hold earlier months that are not listed, so the total only has to reach the sum. The
// amounts are passed as the message prints them, with a decimal comma.
std::string Group(const char* code, int column, bool firstQuarter, const char* total, const char* sum) {
  return std::string("Значение строки ") + code + " графы " + std::to_string(column) +
         (firstQuarter ? " для первого квартала должно быть равно" : " должно быть больше либо равно") +
         " сумме значений одноименных элементов всех блоков со значением «МЕСЦ» элемента Тип строки с тем же значением "
         "элемента Код категории Указано в строке " +
         code + " графе " + std::to_string(column) + ": " + total + ", Сумма по строкам: " + sum + ")";
}

// Run checks one person's 6.4 in a pack of 2015. It returns the findings themselves and not just
// their texts, because several tests also look at line, column and heading.
class Payments64Test : public Section6Test {
 protected:
  // One person of a pack of period `quarter` of 2015 whose 6.4 holds `blocks`.
  std::vector<Finding> Run(const char* quarter, std::vector<Block64> blocks, const char* type = "ИСХОДНАЯ") {
    S6 b;
    // The pack counter gives each call its own person and pack number, so that repeated calls in
    // one test do not bring the finding about a repeated insurance number.
    b.Persons(1).FirstPerson(static_cast<std::size_t>(packs_)).PackNumbers(packs_ + 1, 0).Period("2015", quarter);
    if (std::string(type) != "ИСХОДНАЯ") b.InfoType(type);
    Set64(b, 1, std::move(blocks));
    return CheckWithout68(b);
  }
};

TEST_F(Payments64Test, OrderOfCodesNumbersAndMonths) {
  // A Block64 lists the number, row type, category, row code and month, then the amounts from
  // column 4 on. A total has no month, hence the null.
  const Block64 total{"1", "ИТОГ", "НР", "400", nullptr, "3000", "3000"};
  EXPECT_EQ(TextsOf(Run("0", {total, {"2", "МЕСЦ", "НР", "401", "10", "1000", "1000"},
                              {"3", "МЕСЦ", "НР", "402", "11", "1000", "1000"},
                              {"4", "МЕСЦ", "НР", "403", "12", "1000", "1000"}})),
            Texts{});
  // The codes still fit their months, so only the order is wrong. Both steps down, 403 to 402 and
  // 402 to 401, break the order of codes and that of months, which makes four findings in pairs.
  EXPECT_EQ(TextsOf(Run("0", {total, {"2", "МЕСЦ", "НР", "403", "12", "1000", "1000"},
                              {"3", "МЕСЦ", "НР", "402", "11", "1000", "1000"},
                              {"4", "МЕСЦ", "НР", "401", "10", "1000", "1000"}})),
            (Texts{kCodeOrder, kMonthOrder, kCodeOrder, kMonthOrder}));
  // A month before the window is still summed, under its own row code.
  ctx.Section6Totals = NewMultiArray();
  // The half year admits the months 4 to 6. Month 3 is outside, yet 403 is its right code as the
  // third month of a quarter, so the window is the one finding.
  EXPECT_EQ(TextsOf(Run("6", {{"1", "ИТОГ", "НР", "400", nullptr, "1000", "1000"},
                              {"2", "МЕСЦ", "НР", "403", "3", "1000", "1000"}})),
            Texts{kWindow});
  // The two runs above have each added 1000 under 403. The new array was therefore needed, as this
  // would otherwise read 3000.
  EXPECT_DOUBLE_EQ(Section6Store(ctx).Payments("403", 4)->AsFloat(), 1000);
  // The last digit of the code is the month's place in its quarter and the first two belong to the
  // category's group. Month 2 in the group of 410 therefore needs 412.
  EXPECT_EQ(TextsOf(Run("3", {{"1", "ИТОГ", "НР", "410", nullptr, "1000", "1000"},
                              {"2", "МЕСЦ", "НР", "411", "2", "1000", "1000"}})),
            Texts{"Неверное значение 411 элемента <КодСтроки>. Для 2 месяца необходимо указать код строки: 412"});
  // A block without its code reads "0": nothing past the end of that text.
  EXPECT_EQ(TextsOf(Run("3", {{"1", "ИТОГ", "НР", "400", nullptr, "1000", "1000"},
                              {"2", "МЕСЦ", "НР", nullptr, "1", "1000", "1000"}})),
            Texts{"Неверное значение 0 элемента <КодСтроки>. Для 1 месяца необходимо указать код строки: 41"});
  // The first block must be a total.
  const std::string kFirst =
      "В первом блоке СведенияОсуммеВыплатИвознагражденийВпользуЗЛ элемент ТипСтроки должен принимать значение ИТОГ";
  const auto month = Run("3", {{"1", "МЕСЦ", "НР", "401", "1", "1000", "1000"}});
  // Other rules object to a pack without a total as well, so the test counts this one text instead
  // of comparing the whole list.
  ASSERT_EQ(CountOf(month, kFirst), 1u) << Dump(month);
  for (const Finding& f : month)
    if (f.text == kFirst) {
      EXPECT_EQ(f.line, 400);
      EXPECT_EQ(f.column, 4);
      EXPECT_TRUE(f.heading.ends_with(", строка 1")) << f;
    }
  // The numbers jump from 1 to 3, and the heading names the row code of the block after the gap.
  const auto gap = Run("3", {{"1", "ИТОГ", "НР", "400", nullptr, "1000", "1000"},
                             {"3", "МЕСЦ", "НР", "401", "1", "1000", "1000"}});
  ASSERT_EQ(gap.size(), 1u) << Dump(gap);
  EXPECT_TRUE(gap[0].heading.ends_with(" Код строки: 401")) << gap[0];
}

TEST_F(Payments64Test, GroupAgainstItsTotal) {
  // Column 4 always agrees, 100 against 50 and 50, so only column 5 can give a finding.
  auto blocks = [](const char* m1, const char* m2, const char* total5, const char* month5) {
    return std::vector<Block64>{{"1", "ИТОГ", "НР", "400", nullptr, "100", total5},
                                {"2", "МЕСЦ", "НР", "401", m1, "50", "50"},
                                {"3", "МЕСЦ", "НР", "402", m2, "50", month5}};
  };
  // In the first quarter 50 and 49.99 make 99.99, which is not the 100 of the total, and equality
  // is required.
  const auto first = Run("3", blocks("1", "2", "100", "49.99"));
  ASSERT_EQ(first.size(), 1u) << Dump(first);
  EXPECT_EQ(first[0].text, Group("400", 5, true, "100", "99,99"));
  EXPECT_EQ(first[0].line, 400);
  EXPECT_EQ(first[0].column, 5);
  // The same amounts pass in the half year, where the total may exceed its months. Turned round, a
  // total of 99.99 against 100 is a fault there too.
  EXPECT_EQ(TextsOf(Run("6", blocks("4", "5", "100", "49.99"))), Texts{});
  EXPECT_EQ(TextsOf(Run("6", blocks("4", "5", "99.99", "50"))), Texts{Group("400", 5, false, "99,99", "100")});
}

TEST_F(Payments64Test, TotalOfTheGroupIsNotNegative) {
  // Column 5 of the total, 0, is also below its months' 200, so further findings are expected and
  // this one is counted by its text.
  const auto negative = Run("6", {{"1", "ИТОГ", "НР", "400", nullptr, "-10", "0"},
                                  {"2", "МЕСЦ", "НР", "401", "4", "100", "100"},
                                  {"3", "МЕСЦ", "НР", "402", "5", "100", "100"}});
  ASSERT_EQ(CountOf(negative, kTotalNegative), 1u) << Dump(negative);
  for (const Finding& f : negative)
    if (f.text == kTotalNegative) {
      // The heading must lead to row 1, the total, and not to the last month read before the group
      // was closed.
      EXPECT_TRUE(f.heading.ends_with(", строка 1")) << f;
    }
  // A negative last month is a month's fault, not the total's.
  const auto month = Run("6", {{"1", "ИТОГ", "НР", "400", nullptr, "300", "0"},
                               {"2", "МЕСЦ", "НР", "401", "4", "100", "0"},
                               {"3", "МЕСЦ", "НР", "402", "5", "-1", "0"}});
  // The total is 300 here, so the -1 of the last month must not be taken for it. The month rule
  // looks at column 4, as the zeros in column 5 add nothing to its count.
  EXPECT_EQ(CountOf(month, kTotalNegative), 0u) << Dump(month);
  EXPECT_EQ(CountOf(month, kMonthZero), 1u) << Dump(month);
  // A group without months is judged as well: the total alone is enough for the finding.
  EXPECT_EQ(CountOf(Run("6", {{"1", "ИТОГ", "НР", "400", nullptr, "-5", "0"}}), kTotalNegative), 1u);
}

TEST_F(Payments64Test, OneTotalPerCategory) {
  // The same category twice within one person is reported once.
  EXPECT_EQ(TextsOf(CheckWithout68(S6().Persons(1).FirstPerson(40).Categories({"НР", "НР"}))), Texts{kTwice});
  // Two persons with one total each are no fault, since the totals are counted for each person
  // separately.
  EXPECT_EQ(TextsOf(CheckWithout68(S6().Persons(2).FirstPerson(42))), Texts{});
}

TEST_F(Payments64Test, CategoryNeedsItsTariffInTheCalculation) {
  // The calculation has only the tariff 01. That covers БЕЗР but not ООИ, which needs 03, and a
  // corrective person is not held to it.
  Calculation(2015, 3, "01");
  const std::string missing = "В разделе 6 присутствует запись с кодом категории \"ООИ\", но раздел 2.1 Расчета с "
                              "соответствующим кодом тарифа (03) отсутствует";
  EXPECT_EQ(TextsOf(CheckWithout68(S6().Persons(1).FirstPerson(50).Categories({"ООИ"}))), Texts{missing});
  EXPECT_EQ(TextsOf(CheckWithout68(S6().Persons(1).FirstPerson(51).Categories({"БЕЗР"}))), Texts{});
  EXPECT_EQ(TextsOf(CheckWithout68(S6().Persons(1).FirstPerson(52).Categories({"ООИ"}).InfoType("КОРРЕКТИРУЮЩАЯ"))), Texts{});
  // A category the rate table does not know has no tariff codes at all.
  S6 unknown;
  unknown.Persons(1).FirstPerson(53);
  Set64(unknown, 1, {{"1", "ИТОГ", "ЯЯ", "400", nullptr, "1000", "1000"}, {"2", "МЕСЦ", "ЯЯ", "401", "1", "1000", "1000"}});
  // The category must still lead to a finding, with nothing between the brackets where the tariff
  // codes would stand.
  EXPECT_EQ(TextsOf(CheckWithout68(unknown)),
            Texts{"В разделе 6 присутствует запись с кодом категории \"ЯЯ\", но раздел 2.1 Расчета с соответствующим "
                  "кодом тарифа () отсутствует"});
}

// Line 321 of the calculation tells that its sections 3.1 and 3.2 are filled; then only the
// categories of disabled persons may stand in section 6.
TEST_F(Payments64Test, SectionsThreeOneAndThreeTwoAdmitOnlyDisabledPersons) {
  // Both tariffs are stated, so that the rule on missing tariffs stays silent and only the rule on
  // the categories can speak.
  Calculation(2015, 3, "01,03");
  const struct {
    const char* line321;  // nullptr: the calculation stores no line 321
    const char* category;
    const char* type;
    bool fault;
  } cases[] = {{nullptr, "НР", "ИСХОДНАЯ", false}, {"100", "НР", "ИСХОДНАЯ", true},  {"0.01", "НР", "ИСХОДНАЯ", true},
               {"0.0005", "НР", "ИСХОДНАЯ", false}, {"100", "ООИ", "ИСХОДНАЯ", false}, {"100", "ВЖОИ", "ИСХОДНАЯ", false},
               {"100", "НР", "КОРРЕКТИРУЮЩАЯ", false}};
  // Each case takes the next person, as all seven packs are checked in one context.
  std::size_t first = 110;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line321 ? c.line321 : "none") + " " + c.category + " " + c.type);
    ctx.ReportValues = NewMultiArray();
    if (c.line321) ctx.ReportValues->Items("321")->Items("3")->SetAsFloat(std::stod(c.line321));
    S6 b;
    b.Persons(1).FirstPerson(first++).Categories({c.category});
    if (std::string(c.type) != "ИСХОДНАЯ") b.InfoType(c.type);
    EXPECT_EQ(TextsOf(CheckWithout68(b)),
              c.fault ? Texts{"В разделе 6 присутствует запись с кодом категории \"" + std::string(c.category) +
                              "\", но при заполнении раздела 3.1 или 3.2 допускается указание только кодов категорий "
                              "\"ООИ\", \"ВПОИ\", \"ВЖОИ\""}
                      : Texts{});
    // Going through Items for a line that is not there could add an empty entry. The count must
    // stay 0 in that case, so the rule has to test for the line first.
    EXPECT_EQ(ctx.ReportValues->Count(), c.line321 ? 1 : 0) << "the rule only reads the calculation's values";
  }
}

TEST_F(Payments64Test, CancellingPersonStatesNoPayments) {
  // The 10 in both blocks is the amount that a cancelling form must not state, and the columns
  // left null are absent as they should be.
  const auto found = Run("3", {{"1", "ИТОГ", "НР", "400", nullptr, nullptr, "10", nullptr, nullptr},
                               {"2", "МЕСЦ", "НР", "401", "1", nullptr, "10", nullptr, nullptr}},
                         "ОТМЕНЯЮЩАЯ");
  // The amount is reported for each block that has it, the total and the month, hence 2. The row
  // type below is reported for the month block alone.
  EXPECT_EQ(CountOf(found, "Если указан тип формы ОТМЕНЯЮЩАЯ элемент НеПревышающиеВсего в блоке "
                           "СведенияОсуммеВыплатИвознагражденийВпользуЗЛ должен отсутствовать"),
            2u)
      << Dump(found);
  EXPECT_EQ(CountOf(found, "Если указан тип формы ОТМЕНЯЮЩАЯ указание в элементе \"ТипСтроки\" блока "
                           "\"СведенияОсуммеВыплатИвознагражденийВпользуЗЛ\" значения МЕСЦ не допускается"),
            1u);
}

// 6.5 against the month bases at the category's rate of the year; the tolerance grows with the
// period and with the number of categories.
TEST_F(Payments64Test, ContributionsOfSixFive) {
  // Three months of 1000 at 22 % make 660. In the year a difference of 0.06 passes and 0.07 does
  // not, in the first quarter 0.02 passes and 0.03 does not.
  const struct {
    const char* quarter;
    const char* value;
    bool fault;
  } cases[] = {{"0", "660.06", false}, {"0", "659.93", true}, {"3", "660.02", false}, {"3", "660.03", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.quarter) + " " + c.value);
    S6 b;
    b.Persons(1).FirstPerson(static_cast<std::size_t>(60 + packs_)).Period("2015", c.quarter);
    // The months must lie in the last quarter of the period, or the finding about the window would
    // join the one under test: 10 to 12 for the year, 1 to 3 for the first quarter.
    const bool year = std::string(c.quarter) == "0";
    Set64(b, 1, {{"1", "ИТОГ", "НР", "400", nullptr, "3000", "3000"},
                 {"2", "МЕСЦ", "НР", "401", year ? "10" : "1", "1000", "1000"},
                 {"3", "МЕСЦ", "НР", "402", year ? "11" : "2", "1000", "1000"},
                 {"4", "МЕСЦ", "НР", "403", year ? "12" : "3", "1000", "1000"}});
    // The header's sum is set to the same value, so that only the comparison with 6.4 can fail.
    b.Set(b.Person(1) + "/СуммаВзносовНаОПС", c.value).Set(std::string(S6::kHeader) + "/СтраховыхВзносовОПС", c.value);
    const auto found = CheckWithout68(b);
    ASSERT_EQ(found.size(), c.fault ? 1u : 0u) << Dump(found);
    if (!c.fault) continue;
    // Index 3 is the decimal point, because every value of the table has three digits before it.
    // "659.93" becomes "659,93", as the message writes it.
    EXPECT_EQ(found[0].text,
                "По каждому разделу 6 по типу «ИСХОДНАЯ» значение, указанное в подразделе 6.5 должно быть равно сумме "
                "значений, указанных в графе 5 строк 401,402 и 403  (411, 412, 413 и т.д. (зависит от количества "
                "тарифов страховых взносов), умноженных на соответствующий текущему периоду тариф страховых взносов. "
                "Указано в разделе 6.5: " + std::string(c.value).replace(3, 1, ",") + ", Рассчитано по разделу 6.4: 660)");
  }
}

TEST_F(Payments64Test, CorrectivePackComputesAtTheCorrectedYearsRate) {
  // The corrected period, the whole of 2014, decides both the months that are admitted and the
  // rate that is applied.
  S6 b;
  b.Persons(1).FirstPerson(70).InfoType("КОРРЕКТИРУЮЩАЯ").Corrected("2014", "0").Categories({"ООИ"});
  // The months give 1000, 1000 and 0, a base of 2000, and 21 % of that is 420. The total of 12000
  // covers the entire year and takes no part in this.
  Set64(b, 1, {{"1", "ИТОГ", "ООИ", "400", nullptr, "12000", "12000"},
               {"2", "МЕСЦ", "ООИ", "401", "10", "1000", "1000"},
               {"3", "МЕСЦ", "ООИ", "402", "11", "1000", "1000"},
               {"4", "МЕСЦ", "ООИ", "403", "12", "0", "0"}});
  const auto found = CheckWithout68(b);
  EXPECT_EQ(CountOf(found, kMonthZero), 0u) << "a corrective person's month may be empty";
  Section6Store totals(ctx);
  EXPECT_DOUBLE_EQ(totals.ComputedContributions(b.PersonList()[0].number)->AsFloat(), 420) << "21 % in 2014, none in 2015";
  // The file's base includes corrective persons, unlike the two figures below, which stay at 0 for
  // the same pack.
  EXPECT_DOUBLE_EQ(totals.FileBase(b.FileName())->AsFloat(), 2000);
  EXPECT_DOUBLE_EQ(totals.FileColumn5(b.FileName())->AsFloat(), 0) << "initial persons only";
  EXPECT_DOUBLE_EQ(totals.Payments("401", 4)->AsFloat(), 0) << "initial persons only";
}

TEST_F(Payments64Test, SumsForTheCalculation) {
  S6 b;
  b.Persons(1).FirstPerson(80).Categories({"НР", "ООИ"});
  // Three categories: one with three months, one with a single month and one with a total only.
  // Each figure below therefore depends on which blocks it takes in.
  Set64(b, 1, {{"1", "ИТОГ", "НР", "400", nullptr, "300", "300"},
               {"2", "МЕСЦ", "НР", "401", "1", "100", "100"},
               {"3", "МЕСЦ", "НР", "402", "2", "100", "100"},
               {"4", "МЕСЦ", "НР", "403", "3", "100", "100"},
               {"5", "ИТОГ", "ООИ", "410", nullptr, "20", "20"},
               {"6", "МЕСЦ", "ООИ", "411", "1", "20", "20"},
               {"7", "ИТОГ", "ЕСХН", "420", nullptr, "7", "7"}});
  // The tariffs of all three categories are stated, since a missing one would add a finding.
  Calculation(2015, 3, "01,03,04");
  EXPECT_EQ(TextsOf(CheckWithout68(b)), Texts{});
  Section6Store totals(ctx);
  EXPECT_DOUBLE_EQ(totals.CategoryPayments("НР", "401", 4)->AsFloat(), 100);
  // The sum is stored under 401 although the block says 411: the codes of further categories are
  // brought back to those of the first group.
  EXPECT_DOUBLE_EQ(totals.CategoryPayments("ООИ", "401", 4)->AsFloat(), 20);
  // Across the categories 401 holds 100 and 20. For the totals it is 300, 20 and 7, which make the
  // 327 of the next line.
  EXPECT_DOUBLE_EQ(totals.Payments("401", 4)->AsFloat(), 120);
  EXPECT_DOUBLE_EQ(totals.Payments("400", 5)->AsFloat(), 327) << "a total without months counts too";
  EXPECT_DOUBLE_EQ(totals.CategoryPayments("ЕСХН", "400", 4)->AsFloat(), 7);
  // Both file figures come from the months, 300 and 20. The total of 7 has no months and is left
  // out, otherwise this would be 327.
  EXPECT_DOUBLE_EQ(totals.FileColumn5(b.FileName())->AsFloat(), 320);
  EXPECT_DOUBLE_EQ(totals.FileBase(b.FileName())->AsFloat(), 320);

  // A second pack adds into the section-wide sums and keeps its own.
  S6 second;
  second.Persons(1).FirstPerson(81).PackNumbers(2, 0);
  Set64(second, 1, {{"1", "ИТОГ", "НР", "400", nullptr, "10", "10"}, {"2", "МЕСЦ", "НР", "401", "1", "10", "10"}});
  EXPECT_EQ(TextsOf(CheckWithout68(second)), Texts{});
  // The store object was made before the second check and still sees its 10, because it reads the
  // sums in the context: 120 and 10 make 130.
  EXPECT_DOUBLE_EQ(totals.Payments("401", 4)->AsFloat(), 130);
  EXPECT_DOUBLE_EQ(totals.FileColumn5(second.FileName())->AsFloat(), 10);
  EXPECT_DOUBLE_EQ(totals.FileColumn5(b.FileName())->AsFloat(), 320);

  // An initial month without payments.
  S6 empty;
  // In an initial pack a month of 0 is a fault, while a corrective person may have one.
  empty.Persons(1).FirstPerson(82).PackNumbers(3, 0);
  Set64(empty, 1, {{"1", "ИТОГ", "НР", "400", nullptr, "0", "0"}, {"2", "МЕСЦ", "НР", "401", "1", "0", "0"}});
  const auto found = CheckWithout68(empty);
  EXPECT_EQ(CountOf(found, kMonthZero), 1u) << Dump(found);
}

TEST_F(Payments64Test, MaximumBaseOfTheYear) {
  // The total goes up to the limit while the months stay at 100 each. That is admitted in a year
  // report, where a total may exceed its months, so only the limit is tested.
  auto run = [&](const char* base) {
    S6 b;
    b.Persons(1).FirstPerson(static_cast<std::size_t>(90 + packs_)).Period("2015", "0");
    Set64(b, 1, {{"1", "ИТОГ", "НР", "400", nullptr, base, base}, {"2", "МЕСЦ", "НР", "401", "10", "100", "100"},
                 {"3", "МЕСЦ", "НР", "402", "11", "100", "100"}, {"4", "МЕСЦ", "НР", "403", "12", "100", "100"}});
    return TextsOf(CheckWithout68(b));
  };
  // The limit for 2015 is 711000. An excess of 0.0001 is tolerated and one of 0.01 is reported.
  EXPECT_EQ(run("711000.0001"), Texts{});
  EXPECT_EQ(run("711000.01"),
            Texts{"По каждому разделу 6 по типу «ИСХОДНАЯ» сумма значений, указанная в графе 5 строк 400, 410 и т.д. "
                  "подраздела 6.4 должно быть не больше размера базы для начисления страховых взносов, устанавливаемого "
                  "ежегодно Правительством Российской Федерации в соответствии с частью 5 статьи 8 Федерального закона "
                  "от 24 июля 2009 г. № 212-ФЗ Указано в разделе 6: 711000,01, Максимально возможное: 711000)"});
}

}  // namespace
}  // namespace rovlak::test
