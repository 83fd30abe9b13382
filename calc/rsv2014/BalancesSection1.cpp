// Section 1 of the calculation against itself and against sections 2 and 4: the signs of the
// opening balance by year, line 110 against the average headcount, lines 110 to 113 against the
// accruals of sections 2.1 to 2.4, the sums within section 1, the signs of lines 140 and 150, and
// lines 120 and 121 against section 4.
#include <string>

#include "calc/common/Comparison.h"
#include "calc/common/Numbers.h"
#include "calc/rsv2014/Balances.h"
#include "calc/rsv2014/Run.h"
#include "engine/core/Context.h"
#include "engine/core/Helpers.h"

namespace rovlak::calc::rsv2014 {
namespace {

// Checks section 1 of the calculation by comparing its figures with fixed bounds, with each other
// and with the totals of sections 2 and 4, and files a finding for each rule that fails.
// Section1Balances runs the groups one after another; they only read the figures through the
// calculation context and pass nothing to each other, so their order decides just the order of the
// findings. Most rules are rows that name a stated cell, the signed cells it is computed from, a
// tolerance and a text. Rows that depend on the form or the year are chosen through run.Applies.
constexpr Finding kCaption30{"РСВР1", "30", "30"};
constexpr Finding kError = Error30("РСВР1");
// The marker {s} stands for the stated figure and {x} for the computed one, as in the texts of the
// tables below.
constexpr std::string_view kEnding = "(Указано в РСВ :{s}, Расчитано: {x})";

// Like every year test of the calculation, by the year read once as a number.
void OpeningBalance(const CalcContext& calc) {
  // The tests in this function are independent of each other, so one cell can file more than once:
  // in 2013 a column 4 of -5 fails both the general rule and the one for the years before 2014.
  // Passing zero as the first argument turns the test into one for a negative figure.
  if (calc.Year == 2014 && AmountExceeds(calc.Value("100", "3"), 0, 0.0001L))
    calc.File(kCaption30.At(100, 3), "Значение гр.3 стр. 100 за 2014 год должно быть меньше или равно «0».");
  if (AmountExceeds(0, calc.Value("100", "4"), 0.0001L))
    calc.File(kCaption30.At(100, 4), "Значение гр.4 стр. 100 не может быть меньше «0».");
  // One finding placed at column 4 covers both columns, so a negative column 5 alone is reported
  // there too.
  if (calc.Year < 2014 && (AmountExceeds(0, calc.Value("100", "4"), 0.0001L) || AmountExceeds(0, calc.Value("100", "5"), 0.0001L)))
    calc.File(kCaption30.At(100, 4),
              "Значение гр.4 и гр. 5 стр. 100 за периоды 2010-2013 гг. год должны больше или равно «0».");
  // Both conditions compare with exact zero, without a tolerance, and the headcount comes from the
  // title values, not from section 1.
  if (calc.Value("110", "3") > 0 && calc.Value("ТИТУЛ", "СрСпЧисл") == 0)
    calc.File(Finding{"РСВР1", "10", "10", 110, 3},
              "Если значение гр.3 стр.110 больше «0», то среднесписочная численность больше «0»");
}

// The medical accruals of section 2.1 that column 8 of lines 110 to 113 is held against: the
// 2015 form's line 214 from 2015 on; the 2014 form's line 215 in every year, named by its 2015
// number from 2015 on.
struct MedicalAccrual {
  unsigned formats;
  Years years;
  // The first is the line whose figures are read, the second only goes into the text of the
  // finding.
  std::string_view line, named;
};
// For a given form and year at most one row applies. The 2015 form has no row for years before
// 2015, so column 8 goes unchecked there.
constexpr MedicalAccrual kMedicalAccruals[] = {
    {kFormat2015, kFrom2015, "214", "214"},
    {kFormat2014, kBefore2015, "215", "215"},
    {kFormat2014, kFrom2015, "215", "214"},
};

// Lines 110 to 113 against the period and the months of section 2.
void AccruedAgainstSection2(const Run& run) {
  const CalcContext& calc = run.calc;
  for (int i = 0; i <= 3; ++i) {
    const std::string line = std::to_string(110 + i), c = std::to_string(3 + i);
    const auto sum = [&](std::string_view l) { return Entry(l, c, "sum"); };
    const std::string t5 = "Значение показателя по графе 3 строки " + line +
                           " равно сумме значений строк 205 и 206 графы " + c +
                           " подразделов 2.1 расчета по всем кодам тарифов" + std::string(kEnding);
    // The tolerance of 0.001 is below one kopeck, so a difference of 0.01 files while rounding
    // noise does not.
    Evaluate(calc,
             {{line, "3"}, {{+1, sum("205")}, {+1, sum("206")}}, Compare::Differs, 0.001L, kError.At(110 + i, 3), t5});
    const std::string t6 = "Значение показателя по графе 6 строки " + line + " равно сумме значений строк 224 графы " +
                           c + " подраздела 2.2 и сумме строк 244, 250, 256, 262, 268 граф " + c +
                           " подразделов 2.4 расчета с кодом основания – «1»" + std::string(kEnding);
    Evaluate(calc, {{line, "6"},
                    {{+1, {"224", c}},
                     {+1, sum("244_1")},
                     {+1, sum("250_1")},
                     {+1, sum("256_1")},
                     {+1, sum("262_1")},
                     {+1, sum("268_1")}},
                    Compare::Differs,
                    0.001L,
                    kError.At(110 + i, 6),
                    t6});
    const std::string t7 = "Значение показателя по графе 7 строки " + line + " равно сумме строк 234 графы " + c +
                           " подраздела 2.3 и сумме строк 244, 250, 256, 262, 268 граф " + c +
                           " подразделов 2.4 расчета с кодом основания – «2»" + std::string(kEnding);
    Evaluate(calc, {{line, "7"},
                    {{+1, {"234", c}},
                     {+1, sum("244_2")},
                     {+1, sum("250_2")},
                     {+1, sum("256_2")},
                     {+1, sum("262_2")},
                     {+1, sum("268_2")}},
                    Compare::Differs,
                    0.001L,
                    kError.At(110 + i, 7),
                    t7});
    for (const MedicalAccrual& m : kMedicalAccruals) {
      if (!run.Applies(m.formats, m.years)) continue;
      const std::string t8 = "Значение показателя по графе 8 строки " + line + " равно сумме значений строк " +
                             std::string(m.named) + " графы " + c + " подраздела 2.1 расчета по всем кодам тарифов" +
                             std::string(kEnding);
      Evaluate(calc, {{line, "8"}, {{+1, sum(m.line)}}, Compare::Differs, 0.001L, kError.At(110 + i, 8), t8});
    }
  }
}

// The sums within section 1, column by column; each rule for its columns.
struct Identity {
  ColumnRule rule;
  unsigned columns;  // bit c for column c
};
// Builds the mask at compile time: {3, 6, 7, 8} gives 8 + 64 + 128 + 256 = 456 and {4, 5} gives 16
// + 32 = 48.
constexpr unsigned Columns(std::initializer_list<int> cs) {
  unsigned bits = 0;
  for (int c : cs) bits |= 1u << c;
  return bits;
}
const Identity kIdentities[] = {
    {{"114",
      {{+1, "111"}, {+1, "112"}, {+1, "113"}},
      "Значение показателя  по графе {c} строки 114 равно  сумме показателей графы {c} строк 111,112 и 113(Указано в "
      "РСВ :{s}, Расчитано: {x})"},
     Columns({3, 6, 7, 8})},
    {{"130",
      {{+1, "100"}, {+1, "110"}, {+1, "120"}},
      "Значение показателя  по графе {c} строки 130 равно  сумме показателей графы {c} строк 100,110 и 120(Указано в "
      "РСВ :{s}, Расчитано: {x})"},
     Columns({3, 6, 7, 8})},
    {{"130",
      {{+1, "100"}, {+1, "120"}},
      "Значение показателя  по графе {c} строки 130 равно  сумме показателей графы {c} строк 100, 120(Указано в РСВ "
      ":{s}, Расчитано: {x})"},
     Columns({4, 5})},
    {{"144",
      {{+1, "141"}, {+1, "142"}, {+1, "143"}},
      "Значение показателя  по графе {c} строки 144 равно  сумме показателей графы {c} строк 141, 142, 143(Указано в "
      "РСВ :{s}, Расчитано: {x})"},
     Columns({3, 4, 5, 6, 7, 8})},
    {{"150",
      {{+1, "130"}, {-1, "140"}},
      "Показатель гр.{c} строки 150 \"Остаток страховых взносов, подлежащих уплате на конец отчетного периода\" равен  "
      "разности гр.{c} строк 130 и 140 (Указано в РСВ :{s}, Расчитано: {x})"},
     Columns({3, 4, 5, 6, 7, 8})},
};

void Identities(const CalcContext& calc) {
  // Must start at "3" and run without gaps, because the loop takes index + 3 as the column number
  // when it tests the mask.
  static constexpr std::string_view kColumns[] = {"3", "4", "5", "6", "7", "8"};
  // Columns are the outer loop, so the findings come grouped by column: every rule that holds for
  // column 3, then those for column 4, and so on.
  for (std::size_t i = 0; i < std::size(kColumns); ++i)
    for (const Identity& id : kIdentities)
      if (id.columns & (1u << (i + 3))) CheckColumnRule(calc, id.rule, kColumns, i, kError, 0.001L);
}

// The payments of the insurance part, column 4 of line 140, against what was payable: line 130 in
// the 2015 form; in the 2014 form line 100 before 2015 and lines 100 + 120 - 130 from 2015 on.
struct Paid140 {
  unsigned formats;
  Years years;
  ComparisonRow row;
};
const Paid140 kPaid140[] = {
    {kFormat2015, kEveryYear,
     {{"140", "4"},
      {{+1, {"130", "4"}}},
      Compare::Exceeds,
      0.001L,
      Finding{"РСВР1", "20", "20", 140, 4},
      "Значение стр.140 гр. 4({s})  не должно быть больше значения стр.130 гр.4 ({x})"}},
    {kFormat2014, kBefore2015,
     {{"140", "4"},
      {{+1, {"100", "4"}}},
      Compare::Exceeds,
      0.001L,
      Finding{"РСВР1", "20", "20", 140, 4},
      "Значение стр.140 гр. 4({s})  не должно быть больше значения стр.100 гр.4 ({x})"}},
    {kFormat2014, kFrom2015,
     {{"140", "4"},
      {{+1, {"100", "4"}}, {+1, {"120", "4"}}, {-1, {"130", "4"}}},
      Compare::Exceeds,
      0.001L,
      kCaption30.At(140, 4),
      "Значение стр.140 гр. 4({s})  не должно быть больше значения определенного по следующей формуле:  стр.100 "
      "гр.4+стр.120 гр.4-стр.130 гр.4 ({x})"}},
};

// A debt for the insurance part at the end while line 120 adds to it: from 2015 the rule shows the
// figures, before it it does not; either files once.
void Signs140And150(const Run& run) {
  const CalcContext& calc = run.calc;
  const double l120 = calc.Value("120", "4"), l150 = calc.Value("150", "4");
  const bool negativeEnd = AmountExceeds(l120, 0, 0.001L) && AmountExceeds(0, l150, 0.001L);
  if (negativeEnd && calc.Year < 2015)
    calc.File(kError.At(150, 4),
              "Значение гр.4 строки 150 должно иметь неотрицательное значение, если неотрицательное "
              "значение имеет графа 4 строки 120");
  for (const Paid140& p : kPaid140)
    if (run.Applies(p.formats, p.years)) Evaluate(calc, p.row);
  if (negativeEnd && calc.Year >= 2015)
    calc.File(kError.At(150, 4), "Значение гр.4 строки 150 (" + F(l150) +
                                     ") должно иметь неотрицательное значение, если неотрицательное значение имеет "
                                     "графа 4 строки 120 (" +
                                     F(l120) + ")");
}

// Lines 120 and 121 against the total row and the sums of section 4.
const ComparisonRow kSection4[] = {
    {{"120", "3"},
     {{+1, {"р4итог", "6"}}},
     Compare::Differs,
     0.001L,
     kError.At(120, 3),
     "Значение показателя  по графе 3 строки 120 равно  значению, указанному в строке «Итого доначислено» графы 6 "
     "Раздела 4 (Указано в РСВ :{s}, Расчитано: {x})"},
    {{"120", "4"},
     {{+1, {"р4итог", "8"}}},
     Compare::Differs,
     0.001L,
     kError.At(120, 4),
     "Значение показателя  по графе 4 строки 120 равно  значению, указанному в строке «Итого доначислено» графы 8 "
     "Раздела 4 (Указано в РСВ :{s}, Расчитано: {x})"},
    {{"120", "5"},
     {{+1, {"р4итог", "10"}}},
     Compare::Differs,
     0.001L,
     kError.At(120, 5),
     "Значение показателя  по графе 5 строки 120 равно  значению, указанному в строке «Итого доначислено» графы 10 "
     "Раздела 4 (Указано в РСВ :{s}, Расчитано: {x})"},
    {{"120", "6"},
     {{+1, {"р4sum_1", "13"}}, {+1, {"р4sum", "11"}}},
     Compare::Differs,
     0.001L,
     kError.At(120, 6),
     "Значение показателя  по графе 6 строки 120 равно  сумме значений, указанных в строке «Итого доначислено» графы "
     "11 "
     "Раздела 4 и графы 13 Раздела 4 с кодом основания «1» в графе 3(Указано в РСВ :{s}, Расчитано: {x})"},
    {{"120", "7"},
     {{+1, {"р4sum_2", "13"}}, {+1, {"р4sum", "12"}}},
     Compare::Differs,
     0.001L,
     kError.At(120, 7),
     "Значение показателя  по графе 7 строки 120 равно  сумме значений, указанных в строке «Итого доначислено» графы "
     "12 "
     "Раздела 4 и графы 13 Раздела 4 с кодом основания «2» в графе 3 (Указано в РСВ :{s}, Расчитано: {x})"},
    {{"120", "8"},
     {{+1, {"р4итог", "14"}}},
     Compare::Differs,
     0.001L,
     kError.At(120, 8),
     "Значение показателя  по графе 8 строки 120 равно  значению, указанному в строке «Итого доначислено» графы 14 "
     "Раздела 4(Указано в РСВ :{s}, Расчитано: {x})"},
    {{"121", "3"},
     {{+1, {"р4итог", "7"}}},
     Compare::Differs,
     0.001L,
     kError.At(121, 3),
     "Значение показателя по графе 3 строки 121 равно значению, указанному в строке «Итого доначислено» графы 7 "
     "раздела "
     "4 (Указано в РСВ :{s}, Расчитано: {x})"},
    {{"121", "4"},
     {{+1, {"р4итог", "9"}}},
     Compare::Differs,
     0.001L,
     kError.At(121, 4),
     "Значение показателя по графе 4 строки 121 равно значению, указанному в строке «Итого доначислено» графы 9 "
     "раздела "
     "4 (Указано в РСВ :{s}, Расчитано: {x})"},
};

}  // namespace

void Section1Balances(const Run& run) {
  const CalcContext& calc = run.calc;
  OpeningBalance(calc);
  AccruedAgainstSection2(run);
  Identities(calc);
  Signs140And150(run);
  EvaluateAll(calc, kSection4);
}

}  // namespace rovlak::calc::rsv2014
