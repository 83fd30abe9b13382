/*
 * Exercises ReadCalcRow, which stores a row's columns 3 to 6 in ReportValues and files findings on
 * them, and AccumulateCalcRow, which adds the columns to running totals without filing anything. A
 * row may hold sums, headcounts or shares, told apart by element names, and each layout has its
 * own rules. The helpers build the XML for a layout, the fixture loads it, and the tests compare
 * stored cells, sums and findings. Cells are overwritten by a later read of the same line, while
 * its "sum" keeps growing.
 */
#include "rates/CalcRow.h"

#include <array>

#include "RowTestSupport.h"

namespace rovlak {
namespace {

using test::RowFinding;

std::string Neg(int column) { return "Значение строки 200 графы " + std::to_string(column) + " не должно быть меньше нуля"; }
// The trailing space belongs to the expected text, since findings are compared whole. The wording
// says 100%, but the bound is looser: 100.01 passes and 100.02 is filed.
std::string Share(int column) {
  return "Значение строки 200 графы " + std::to_string(column) + " не должно быть больше 100% ";
}
// Filed under column 3 whichever month is too large, so the text names no single month.
const std::string kHeadcount =
    "Значение строки 200 графы 3 не должна быть меньше максимального значения из граф 4-6 по данной строке.";

// A null argument leaves the element out, while "" writes an empty one, so a test can tell an
// absent column from one without text. c3 is the total from the start of the period, c4 to c6 are
// the three months.
std::string Sums(const char* c3, const char* c4, const char* c5, const char* c6) {
  std::string s;
  if (c3) s += std::string("<СуммаВсегоСначалаРасчетногоПериода>") + c3 + "</СуммаВсегоСначалаРасчетногоПериода>";
  if (c4) s += std::string("<СуммаПоследние1месяц>") + c4 + "</СуммаПоследние1месяц>";
  if (c5) s += std::string("<СуммаПоследние2месяц>") + c5 + "</СуммаПоследние2месяц>";
  if (c6) s += std::string("<СуммаПоследние3месяц>") + c6 + "</СуммаПоследние3месяц>";
  return s;
}

std::string Heads(const char* c3, const char* c4, const char* c5, const char* c6) {
  std::string s;
  if (c3) s += std::string("<КоличествоЗЛ_Всего>") + c3 + "</КоличествоЗЛ_Всего>";
  if (c4) s += std::string("<КоличествоЗЛ_1месяц>") + c4 + "</КоличествоЗЛ_1месяц>";
  if (c5) s += std::string("<КоличествоЗЛ_2месяц>") + c5 + "</КоличествоЗЛ_2месяц>";
  if (c6) s += std::string("<КоличествоЗЛ_3месяц>") + c6 + "</КоличествоЗЛ_3месяц>";
  return s;
}

std::string Shares(const char* c3, const char* c4, const char* c5, const char* c6) {
  std::string s;
  if (c3) s += std::string("<УдельныйВес_Всего>") + c3 + "</УдельныйВес_Всего>";
  if (c4) s += std::string("<УдельныйВес_1месяц>") + c4 + "</УдельныйВес_1месяц>";
  if (c5) s += std::string("<УдельныйВес_2месяц>") + c5 + "</УдельныйВес_2месяц>";
  if (c6) s += std::string("<УдельныйВес_3месяц>") + c6 + "</УдельныйВес_3месяц>";
  return s;
}

// The rows sit three levels below the root element; the tests pass doc.Root() with a path that
// starts at Раздел.
std::string Report(const std::string& rowElements) {
  return "<Файл><Раздел><Выплаты><РасчетСумм>" + rowElements + "</РасчетСумм></Выплаты></Раздел></Файл>";
}

class CalcRowTest : public test::ReportFixture {};

struct RowCase {
  const char* name;
  std::string row;
  // Lifts the rule against figures below zero; the comparison of column 3 with the months stays in
  // force.
  bool allowNegative;
  std::array<double, 4> columns;
  // Months alone make up this figure, and just in the sums layout: 5, absent and 3 give 8,
  // whatever column 3 holds. Headcounts and shares leave it at 0, and so do months without column
  // 3.
  double sum;  // ReportValues["200"]["sum"] after the read
  std::vector<RowFinding> findings;
};

// The total rule tolerates months up to a thousandth above column 3: 100.001 against 100 passes,
// 100.002 is filed, and so is 1000.1011 against 1000.1, an excess of 0.0011. Headcounts compare
// column 3 with the largest month under the same tolerance, so 5.001 against 5 passes.
TEST_F(CalcRowTest, ReadsEachLayoutWithItsRules) {
  // Rules are applied independently. In "negative figures" the months add up to -5, equal to
  // column 3, so just the three sign findings appear; in "negative headcount" -1 is below zero and
  // also below the months, giving two findings for column 3. When both layouts are present the
  // cells come from the headcounts, yet the line sum of 3 still comes from the sums.
  const RowCase cases[] = {
      {"sums within tolerance", Sums("100", "33.33", "33.33", "33.34"), false, {100, 33.33, 33.33, 33.34}, 100, {}},
      {"column 3 below the months", Sums("100", "40", "40", "20.002"), false, {100, 40, 40, 20.002}, 100.002,
       {{200, 3,
         "Значение строки 200 графы \"Всего с начала расчетного периода\" (100) должно быть больше или равно "
         "сумме граф за 1,2,3 месяцы (100,002) по данной строке."}}},
      // A thousandth over column 3 is within the tolerance, whatever binary makes of 100.001 - 100.
      {"months a thousandth over", Sums("100", "100.001", nullptr, nullptr), false, {100, 100.001, 0, 0}, 100.001, {}},
      {"months beyond a thousandth over", Sums("1000.1", "300.03", "300.03", "400.0411"), false,
       {1000.1, 300.03, 300.03, 400.0411}, 1000.1011,
       {{200, 3,
         "Значение строки 200 графы \"Всего с начала расчетного периода\" (1000,1) должно быть больше или равно "
         "сумме граф за 1,2,3 месяцы (1000,1011) по данной строке."}}},
      {"a headcount month a thousandth over", Heads("5", "5.001", "5", "5"), false, {5, 5.001, 5, 5}, 0, {}},
      {"comma separator, unreadable text", Sums("12,5", "abc", "", "2"), false, {12.5, 0, 0, 2}, 2, {}},
      {"absent month reads 0", Sums("10", "5", nullptr, "3"), false, {10, 5, 0, 3}, 8, {}},
      {"months without column 3 are not read", Sums(nullptr, "5", "6", "7"), false, {0, 0, 0, 0}, 0, {}},
      {"negative figures", Sums("-5", "1", "-2", "-4"), false, {-5, 1, -2, -4}, -5,
       {{200, 3, Neg(3)}, {200, 5, Neg(5)}, {200, 6, Neg(6)}}},
      {"negatives allowed, total rule still applies", Sums("-5", "-1", "-1", "-1"), true, {-5, -1, -1, -1}, -3,
       {{200, 3,
         "Значение строки 200 графы \"Всего с начала расчетного периода\" (-5) должно быть больше или равно "
         "сумме граф за 1,2,3 месяцы (-3) по данной строке."}}},
      {"headcount month above the total", Heads("5", "5", "6", "4"), false, {5, 5, 6, 4}, 0, {{200, 3, kHeadcount}}},
      {"headcounts equal", Heads("5", "5", "5", "5"), false, {5, 5, 5, 5}, 0, {}},
      {"negative headcount", Heads("-1", "0", "0", nullptr), false, {-1, 0, 0, 0}, 0,
       {{200, 3, Neg(3)}, {200, 3, kHeadcount}}},
      {"shares up to the bound", Shares("100", "100.0099", "0", "50"), false, {100, 100.0099, 0, 50}, 0, {}},
      {"shares above 100.01", Shares("100.01", "100.02", nullptr, "-1"), false, {100.01, 100.02, 0, -1}, 0,
       {{200, 4, Share(4)}, {200, 6, Neg(6)}}},
      {"headcounts overwrite sums", Sums("3", "1", "1", "1") + Heads("9", "8", "7", "6"), false, {9, 8, 7, 6}, 3,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ctx.ReportValues = NewMultiArray();
    ctx.ResultRegistry = NewMultiArray();
    Load(Report(c.row));
    ReadCalcRow(ctx, kTitle, kFile, "200", doc.Root(), "Раздел/Выплаты/РасчетСумм", c.allowNegative);
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(Value("200", std::to_string(i + 3)), c.columns[i]) << "column " << i + 3;
    // The sum is a result of binary additions such as 40 + 40 + 20.002, so it is compared with a
    // margin.
    EXPECT_NEAR(ctx.ReportValues->Items("200")->Items("sum")->AsFloat(), c.sum, 1e-9);
    EXPECT_EQ(Findings(), c.findings);
  }
}

TEST_F(CalcRowTest, EmptyRowPathReadsUnderTheSectionItself) {
  Load(Report(Sums("7", "1", "2", "3")));
  const auto row = doc.SelectSingleNode("//РасчетСумм");
  // With an empty path the elements are looked for directly under the node given. Joining "" with
  // "/" and the name would give an absolute path instead, which starts at the document root and
  // would miss them. The line code here is no number and serves as the key as it stands.
  ReadCalcRow(ctx, kTitle, kFile, "Р5ИТОГ", row, "", false);
  EXPECT_EQ(Value("Р5ИТОГ", "3"), 7);
  EXPECT_EQ(Value("Р5ИТОГ", "6"), 3);
}

// Each element is the first that RowPath + "/" + element selects: a column missing under the
// first row node comes from a later one, a path from anywhere finds rows outside the section, a
// predicate picks its node.
TEST_F(CalcRowTest, RowPathSelectsElementByElement) {
  // The first row lacks columns 5 and 6, the second lacks 6, and the row under Д has just 3 and 6.
  // So "Р" takes 10 and 1 from the first row and 5 from the second and leaves column 6 at 0, while
  // "//Р" also reaches the 9 outside the section.
  Load("<Файл><П><Р>" + Sums("10", "1", nullptr, nullptr) + "</Р><Р>" + Sums("20", "4", "5", nullptr) +
       "</Р></П><Д><Р>" + Sums("30", nullptr, nullptr, "9") + "</Р></Д></Файл>");
  const xml::Node part = doc.SelectSingleNode("/Файл/П");
  struct Case {
    const char* path;
    std::array<double, 4> columns;
  };
  const Case cases[] = {
      {"Р", {10, 1, 5, 0}},
      {"//Р", {10, 1, 5, 9}},
      {"Р[2]", {20, 4, 5, 0}},
      {"../Д/Р", {30, 0, 0, 9}},
  };
  for (const Case& c : cases) {
    // No reset is needed between paths, since each read writes all four cells again, with 0 for a
    // column not found. Findings go unchecked: for "//Р" the months come to 15 against 10.
    ReadCalcRow(ctx, kTitle, kFile, "200", part, c.path, true);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Value("200", std::to_string(i + 3)), c.columns[i]) << c.path << " " << i + 3;
  }
}

TEST_F(CalcRowTest, LineCodeThatIsNoNumberGivesLineZero) {
  Load(Report(Shares("-1", nullptr, nullptr, nullptr)));
  ReadCalcRow(ctx, kTitle, kFile, "3 Раздела 5", doc.Root(), "Раздел/Выплаты/РасчетСумм", false);
  ASSERT_EQ(Findings().size(), 1u);
  EXPECT_EQ(Findings()[0], (RowFinding{0, 3, "Значение строки 3 Раздела 5 графы 3 не должно быть меньше нуля"}));
}

TEST_F(CalcRowTest, MissingRowReadsZeroAndRepeatedReadsAddToTheLineSum) {
  Load("<Файл><П><Р>" + Sums("10", "1", "2", "3") + "</Р></П><П><Р>" + Sums("20", "4", "5", "6") +
       "</Р></П></Файл>");
  const auto parts = doc.SelectNodes("/Файл/П");
  // A stale value is planted so that the read of a missing row has to overwrite it with 0, not
  // just leave the cell alone.
  ctx.ReportValues->Items("200")->Items("4")->SetAsFloat(99);
  ReadCalcRow(ctx, kTitle, kFile, "200", parts[0], "Нет", false);
  EXPECT_EQ(Value("200", "4"), 0);
  EXPECT_EQ(Value("999", "3"), 0);

  ReadCalcRow(ctx, kTitle, kFile, "200", parts[0], "Р", false);
  // The second read replaces the cells, leaving 20 and 6 from the later row, but the line sum goes
  // on: 1 + 2 + 3 and then 4 + 5 + 6 make 21. The missing row added nothing.
  ReadCalcRow(ctx, kTitle, kFile, "200", parts[1], "Р", false);
  EXPECT_EQ(Value("200", "3"), 20);
  EXPECT_EQ(Value("200", "6"), 6);
  EXPECT_EQ(ctx.ReportValues->Items("200")->Items("sum")->AsFloat(), 21);
  EXPECT_TRUE(Findings().empty());
}

// A row path that selects several rows: each column is the first of its element in document
// order, so a column the first row lacks comes from the next one, and a "//" path searches all.
TEST_F(CalcRowTest, SeveralRowsGiveTheFirstOfEachColumn) {
  // Columns 4 and 6 are absent from the first row, so the result mixes both: 10 and 2 from the
  // first, 4 and 6 from the second. The rows lie under different Выплаты elements, so the choice
  // has to work across parents too.
  Load("<Файл><Раздел><Выплаты><РасчетСумм>" + Sums("10", nullptr, "2", nullptr) +
       "</РасчетСумм></Выплаты><Выплаты><РасчетСумм>" + Sums("20", "4", "5", "6") +
       "</РасчетСумм></Выплаты></Раздел></Файл>");
  for (const char* path : {"Раздел/Выплаты/РасчетСумм", "//Выплаты/РасчетСумм"}) {
    ReadCalcRow(ctx, kTitle, kFile, "200", doc.Root(), path, true);
    EXPECT_EQ(Value("200", "3"), 10) << path;
    EXPECT_EQ(Value("200", "4"), 4) << path;
    EXPECT_EQ(Value("200", "5"), 2) << path;
    EXPECT_EQ(Value("200", "6"), 6) << path;
  }
}

TEST_F(CalcRowTest, AccumulatesSumsAndHeadcountsOverSubsections) {
  // The middle subsection has no column 3 in either layout, which is where sums and headcounts
  // part ways. The shares appear once, to show that they add nothing.
  Load("<Файл>"
       "<П><Р>" + Sums("10", "1", "2", "3") + "</Р><Ч>" + Heads("4", "3", "2", "1") + "</Ч><В>" +
       Shares("50", "50", "50", "50") + "</В></П>"
       "<П><Р>" + Sums(nullptr, "4", "5.5", nullptr) + "</Р><Ч>" + Heads(nullptr, "9", "9", "9") + "</Ч></П>"
       "<П><Р>" + Sums("20", "4", "5", "6") + "</Р><Ч>" + Heads("2", nullptr, "1", "1") + "</Ч></П>"
       "</Файл>");
  for (const auto& part : doc.SelectNodes("/Файл/П")) {
    AccumulateCalcRow(ctx, kTitle, kFile, "201", part, "Р", false);
    AccumulateCalcRow(ctx, kTitle, kFile, "202", part, "Ч", false);
    AccumulateCalcRow(ctx, kTitle, kFile, "203", part, "В", false);
  }
  // Totals hang under each column's own "sum", unlike the single "sum" per line that ReadCalcRow
  // keeps.
  const auto total = [&](const char* line, const char* column) {
    return ctx.ReportValues->Items(line)->Items(column)->Items("sum")->AsFloat();
  };
  struct Case {
    const char* line;
    std::array<double, 4> totals;
  } cases[] = {
      {"201", {30, 9, 12.5, 9}},  // months without column 3 still count
      {"202", {6, 3, 3, 2}},      // months without a total do not
      {"203", {0, 0, 0, 0}},      // shares are never totalled
  };
  for (const auto& c : cases)
    for (int i = 0; i < 4; ++i)
      EXPECT_DOUBLE_EQ(total(c.line, std::to_string(i + 3).c_str()), c.totals[i]) << c.line << " column " << i + 3;
  // The cells themselves are not written, and nothing is filed.
  EXPECT_EQ(ctx.ReportValues->Items("201")->Items("3")->OwnValue().IsEmpty(), true);
  EXPECT_TRUE(Findings().empty());
}

}  // namespace
}  // namespace rovlak
