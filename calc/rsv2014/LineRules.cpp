// The lines of a subsection 2.1 against each other, column by column, and its accruals against
// base times rate. The two formats share one table: a row names the formats and report years it is
// for (the 2014 form's medical block holds the amounts above the maximum base as line 213, so its
// base and accrual are lines 214 and 215, and from 2015 its texts speak of them by their 2015
// numbers).
#include <algorithm>
#include <array>
#include <string>

#include "calc/common/Comparison.h"
#include "calc/common/Numbers.h"
#include "calc/common/RateRule.h"
#include "calc/rsv2014/Run.h"
#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
#include "platform/format/format.h"
#include "platform/text/text.h"

namespace rovlak::calc::rsv2014 {
namespace {

constexpr Finding kError = Error30("РСВР2");
constexpr Finding kCaption10{"РСВР2", "10", "10"};
constexpr Finding kCaption20{"РСВР2", "20", "20"};
constexpr Finding kCaption30{"РСВР2", "30", "30"};
constexpr std::string_view kColumns[] = {"3", "4", "5", "6"};

// A rule for one line, applied in each of the four columns when the report's format and year and
// the subsection's tariff code all match.
struct LineRule {
  unsigned formats;
  Years years;
  std::string_view tariffs;  // the codes the rule is for, comma-separated; empty: every code
  Finding finding;
  long double tolerance;
  ColumnRule rule;
};

constexpr Compare kDiffers = Compare::Differs;
constexpr Compare kExceeds = Compare::Exceeds;
constexpr Compare kZeroAgainst = Compare::ZeroAgainstNonZero;

const LineRule kLineRules[] = {
    {kFormat2014, kEveryYear, "03", kError, 0.0001L,
     {"334", {{+1, "200"}},
      "Если код тарифа указан 03, то значения в строке 334 подраздела 3.2 должно быть не больше строк 200 подраздела "
      "2.1 по графе {c}",
      kExceeds, true}},
    {kBothFormats, kEveryYear, "01,52,53", kError, 0,
     {"206", {{+1, "203"}}, "Если стр.206 больше 0, то и стр.203 должна быть больше 0 по графе {c} и наоборот.",
      Compare::PositiveMismatch}},
    {kFormat2014, kBefore2015, "", kError, 0,
     {"207", {{+1, "205"}, {+1, "206"}},
      "Если сумма строк 205-206 по графе {c} не равна нулю, то и строка 207 {c} не должна равняться нулю(Строка "
      "207={s}, Строки 205+206={x})",
      kZeroAgainst}},
    {kFormat2014, kBefore2015, "", kError, 0.001L,
     {"214", {{+1, "210"}, {-1, "211"}, {-1, "212"}, {-1, "213"}},
      "Стр.214 графа {c} должна быть равна стр.210- стр.211- стр.212- стр.213 по графе {c}(Строка 214={s}, Рассчитано "
      "={x})"}},
    {kBothFormats, kFrom2015, "", kError, 0,
     {"207", {{+1, "204"}},
      "Если строка 204 по графе {c} не равна нулю, то и строка 207 {c} не должна равняться нулю(Строка 207={s}, Строка "
      "204={x})",
      kZeroAgainst}},
    {kFormat2015, kFrom2015, "", kError, 0.0001L,
     {"215", {{+1, "214"}},
      "Если строка 214 по графе {c} не равна нулю, то и строка 215 {c} не должна равняться нулю(Строка 215={s}, Строка "
      "214={x})",
      Compare::NearZeroAgainstNonZero}},
    {kFormat2015, kFrom2015, "", kError, 0.001L,
     {"213", {{+1, "210"}, {-1, "211"}, {-1, "212"}},
      "Стр.213 графа {c} должна быть равна стр.210- стр.211- стр.212 по графе {c}(Строка 213={s}, Рассчитано ={x})"}},
    {kFormat2014, kFrom2015, "", kError, 0.001L,
     {"214", {{+1, "210"}, {-1, "211"}, {-1, "212"}},
      "Стр.213 графа {c} должна быть равна стр.210- стр.211- стр.212 по графе {c}(Строка 213={s}, Рассчитано ={x})",
      kDiffers, false, "213"}},
    // The first letter of this text is a Latin C.
    {kFormat2014, kFrom2015, "", kError, 0.001L, {"213", {}, "Cтрока 213 по графе {c} должна быть равна 0 "}},
    {kBothFormats, kEveryYear, "", kCaption10, 0.0005L,
     {"200", {{+1, "210"}},
      "Значения граф строки 200 должно быть меньше либо равно значениям соответствующих граф строки 210(Строка "
      "200:{s}, Строка 210:{x})",
      kExceeds}},
    {kBothFormats, kEveryYear, "", kCaption30, 0.0005L,
     {"208", {{+1, "207"}},
      "Значения граф строки 208 должно быть меньше либо равно значениям соответствующих граф строки 207(Строка "
      "208:{s}, Строка 207:{x})",
      kExceeds}},
    {kFormat2015, kEveryYear, "", kCaption10, 0.0005L,
     {"211", {{+1, "201"}},
      "Значение стр.211 должно быть равно значению соответствующей графы стр.201(Строка 211:{s}, Строка 201:{x})",
      kExceeds}},
    {kFormat2014, kEveryYear, "", kCaption10, 0.0005L,
     {"211", {{+1, "201"}},
      "Значение стр.211 должно быть равно значению  соответствующей графы стр.201(Строка 211:{s}, Строка 201:{x})",
      kExceeds}},
    {kFormat2015, kEveryYear, "", kCaption10, 0.0005L,
     {"212", {{+1, "202"}},
      "Значение стр.212 должно быть равно значению соответствующей графы стр.202(Строка 212:{s}, Строка 202:{x})",
      kExceeds}},
    {kFormat2014, kEveryYear, "", kCaption10, 0.0005L,
     {"212", {{+1, "202"}},
      "Значение стр.212 должно быть равно значению  соответствующей графы стр.202(Строка 212:{s}, Строка 202:{x})",
      kExceeds}},
    {kFormat2015, kEveryYear, "", kCaption20, 0.0005L,
     {"213", {{+1, "204"}},
      "Значение стр.213 должно быть равно значению  соответствующей графы стр.204(Строка 213:{s}, Строка 204:{x})",
      kExceeds}},
    {kFormat2014, kBefore2015, "", kCaption10, 0.0005L,
     {"213", {{+1, "203"}},
      "Значение стр.213 должно быть равно значению  соответствующей графы стр.203(Строка 213:{s}, Строка 203:{x})",
      kExceeds}},
    {kFormat2014, kFrom2015, "", kCaption20, 0.0005L,
     {"214", {{+1, "204"}},
      "Значение стр.213 должно быть равно значению  соответствующей графы стр.204(Строка 213:{s}, Строка 204:{x})",
      kExceeds, false, "213"}},
    {kBothFormats, kEveryYear, "", kError, 0,
     {"208", {{+1, "203"}}, "Если стр.203 не равна нулю, то и стр.208 не должна быть равна нулю по графе {c}",
      kZeroAgainst, true}},
    {kBothFormats, kEveryYear, "", kError, 0.001L,
     {"204", {{+1, "200"}, {-1, "201"}, {-1, "202"}, {-1, "203"}},
      "Стр.204 графа {c} должна быть равна стр.200- стр.201- стр.202- стр.203 по графе {c}(Строка 204={s}, Рассчитано "
      "={x})"}},
};

// Compares whole codes: "5" does not match the list 01,52,53. An empty list accepts every code,
// even an empty one, so a subsection without a code still meets the general rules but none tied to
// a tariff.
bool ForTariff(std::string_view tariffs, std::string_view code) {
  if (tariffs.empty()) return true;
  for (std::size_t start = 0; start <= tariffs.size();) {
    // After the last comma find gives npos, which min turns into the end of the list, so the last
    // code is compared too. In 01,52,53 the items start at 0, 3 and 6; then start becomes 9, past
    // the size of 8, and the loop ends.
    const std::size_t comma = std::min(tariffs.find(',', start), tariffs.size());
    if (tariffs.substr(start, comma - start) == code) return true;
    start = comma + 1;
  }
  return false;
}

// The accrual texts: {A} the accrual line, {B} its base line, as the text names them.
constexpr std::array<std::string_view, 4> k205Messages = {
    "Стр.205гр.3 должна быть равна стр.204гр.3*тариф (Указано в РСВ :",
    "Стр.205 гр.4 = ((стр.204гр.3 - стр.204гр.5 - стр.204гр.6)*т) – (стр.204гр.3 - стр.204гр.4 - "
    "стр.204гр.5 - стр.204гр.6)*т (могут различаться не более чем на значение в 0,5 копейки, умноженное "
    "на количество застрахованных лиц )(Указано в РСВ :",
    "Стр.205гр.5=((стр.204гр.3-стр.204гр.6)*т–(стр.204гр.3-стр.204гр.4-стр.204гр.5-стр.204гр.6)*т) - "
    "стр.205гр.4  (Могут различаться не более чем на значение в 0,5 копейки, умноженное на количество "
    "застрахованных лиц)(Указано в РСВ :",
    "Стр.205гр.6 = (стр.204гр.3*т  - (стр.204гр.3 - стр.204гр.4 - стр.204гр.5 - стр.204гр.6)*т)  - "
    "(стр.205гр.4 + стр.205гр.5) (Могут различаться не более чем на значение в 0,5 копейки, умноженное "
    "на количество застрахованных лиц)(Указано в РСВ :",
};
// Entries 0 to 3 are for columns 3 to 6. A month is the difference of two cumulative products,
// less the accruals of the months before it. With 600 in column 3, 100 in each month and a rate of
// 0.2, column 4 is 400 * 0.2 - 300 * 0.2 = 20, column 5 is 500 * 0.2 - 300 * 0.2 - 20 = 20, and
// column 6 is 600 * 0.2 - 300 * 0.2 - 40 = 20.
constexpr std::array<std::string_view, 4> k206Messages = {
    "Стр.206 гр.3 должна быть равна стр.203 гр.3*тариф, применяемый свыше установленного предела "
    "величины базы(Указано в РСВ :",
    "Стр.206гр.4=(стр.203гр.3-стр.203гр.5-стр.203гр.6)*т-(стр.203гр.3-стр.203гр.4-стр.203гр.5- "
    "стр.203гр.6)*т (могут различаться не более чем на значение в 0,5 копейки, умноженное на количество "
    "застрахованных лиц )(Указано в РСВ :",
    "Стр.206гр.5=(стр.203гр.3 - стр.203гр.6)*т -(стр.203гр.3- стр.203гр.4 - стр.203гр.5 - "
    "стр.203гр.6)*т- стр.206гр.4  (Могут различаться не более чем на значение в 0,5 копейки, умноженное "
    "на количество застрахованных лиц)(Указано в РСВ :",
    "Стр.206гр.6=(стр.203гр.3)*т-(стр.203гр.3-стр.203гр.4-стр.203гр.5-стр.203гр.6)*т- (стр.206гр.4+ "
    "стр.206гр.5) (Могут различаться не более чем на значение в 0,5 копейки, умноженное на количество "
    "застрахованных лиц)(Указано в РСВ :",
};
// The medical accrual, named as line {A} on base line {B}.
constexpr std::array<std::string_view, 4> kMedicalMessages = {
    "Стр.{A} гр.3= стр.{B}гр.3*тариф. (Указано в РСВ :",
    "Стр.{A}гр.4 = (стр.{B}гр.3 - стр.{B}гр.5 - стр.{B}гр.6) * тариф – (стр.{B}гр.3 - стр.{B}гр.4 - "
    "стр.{B}гр.5 - стр.{B}гр.6) * тариф  (могут различаться не более чем на значение в 0,5 копейки, "
    "умноженное на количество застрахованных лиц )(Указано в РСВ :",
    "Стр.{A}гр.5 = (стр.{B}гр.3 - стр.{B}гр.6) * тариф – (стр.{B}гр.3 - стр.{B}гр.4 - стр.{B}гр.5 - "
    "стр.{B}гр.6) * тариф  -  стр.{A}гр.4.  (Могут различаться не более чем на значение в 0,5 копейки, "
    "умноженное на количество застрахованных лиц)(Указано в РСВ :",
    "Стр.{A}гр.6=стр.{B}гр.3*тариф–(стр.{B}гр.3-стр.{B}гр.4-стр.{B}гр.5-стр.{B}гр.6)* тариф - "
    "(стр.{A}гр.4 + стр.{A}гр.5). (Могут различаться не более чем на значение в 0,5 копейки, умноженное "
    "на количество застрахованных лиц)(Указано в РСВ :",
};

// An accrual line recomputed from its base line at a rate part. Texts with placeholders name the
// accrual as namedLine on namedBase, and the finding stands at namedLine.
struct Accrual {
  unsigned formats;
  Years years;
  std::string_view line, base, part;
  const std::array<std::string_view, 4>& messages;
  std::string_view namedLine = {}, namedBase = {};
};
const Accrual kAccruals[] = {
    {kBothFormats, kEveryYear, "205", "204", "ЗЮК", k205Messages},
    {kBothFormats, kEveryYear, "206", "203", "ПРЕДЕЛ", k206Messages},
    {kFormat2015, kEveryYear, "214", "213", "ФОМС", kMedicalMessages, "214", "213"},
    {kFormat2014, kBefore2015, "215", "214", "ФОМС", kMedicalMessages, "215", "214"},
    {kFormat2014, kFrom2015, "215", "214", "ФОМС", kMedicalMessages, "214", "213"},
};

// Looks up the rate by report year, tariff code and the row's part, and leaves the arithmetic of
// the four columns to CheckCumulativeRate. run.tariffCode must already belong to the subsection
// whose figures are stored, or they are judged at another tariff's rate.
void CheckAccrual(const Run& run, const Accrual& a, const Tolerances& tolerances) {
  const CalcContext& calc = run.calc;
  // Owns the replaced texts that messages only views, so it must live until CheckCumulativeRate
  // has returned.
  std::array<std::string, 4> texts;
  std::array<std::string_view, 4> messages = a.messages;
  Finding finding = kError;
  if (!a.namedLine.empty()) {
    for (std::size_t i = 0; i < texts.size(); ++i)
      messages[i] = texts[i] = text::ReplaceAll(text::ReplaceAll(a.messages[i], "{A}", a.namedLine), "{B}", a.namedBase);
    finding = kError.At(fmt::StrToIntDef(a.namedLine, 0), 0);
  }
  const RateBase base[] = {BaseOf(calc, {a.base}, Rate(calc.ctx, calc.YearText, run.tariffCode, a.part))};
  CheckCumulativeRate(calc, {a.line, finding, messages}, base, tolerances);
}

// The 2014 form's persons of line 207: there whenever there is a base, and, from 2015, the period's
// count not below any month's.
void PersonsOfLine207(const Run& run) {
  if (!run.Applies(kFormat2014, kEveryYear)) return;
  const CalcContext& calc = run.calc;
  Evaluate(calc, {{"207", "3"}, {{+1, {"204", "3"}}}, Compare::NearZeroAgainstNonZero, 0.0001L, kError.At(207, 3),
                  "Гр. 3 стр.207 должна иметь ненулевое значение при ненулевом значении гр.3 стр. 204."});
  if (!run.Applies(kFormat2014, kFrom2015)) return;
  // The largest month stands for all three, so at most one finding is filed: months of 10, 12 and
  // 11 against 11 in column 3 fail through the 12.
  const double months = std::max({calc.Value("207", "4"), calc.Value("207", "5"), calc.Value("207", "6")});
  if (AmountExceeds(months, calc.Value("207", "3"), 0.0001L))
    calc.File(kError.At(207, 3),
              "Гр.3 стр.207 должна иметь значение, не меньше максимального значения граф 4-6 стр.207.");
}

}  // namespace

// Section21 calls this for each subsection once its rows are read and run.tariffCode is set;
// called earlier, it would judge the figures and the code of the subsection before.
void SubsectionLineRules(const Run& run) {
  const CalcContext& calc = run.calc;
  PersonsOfLine207(run);
  // With the columns in the outer loop, every rule has been applied to column 3 before the first
  // one reaches column 4.
  for (std::size_t i = 0; i < std::size(kColumns); ++i)
    for (const LineRule& r : kLineRules)
      if (run.Applies(r.formats, r.years) && ForTariff(r.tariffs, run.tariffCode))
        CheckColumnRule(calc, r.rule, kColumns, i, r.finding, r.tolerance);

  const double l208 = calc.Value("208", "3");
  const double months = std::max({calc.Value("208", "4"), calc.Value("208", "5"), calc.Value("208", "6")});
  if (AmountExceeds(months, l208, 0.0001L))
    calc.File(kError.At(208, 3), "Значение гр.3 стр.208 должно быть не меньше значений граф  4, или 5, или 6  "
                                 "(гр.3 стр.208 :" + F(l208) + ",Максимальное из граф 4,5,6 : " + F(months) + ")");

  const Tolerances tolerances = HeadcountTolerances(calc, "207");
  for (const Accrual& a : kAccruals)
    if (run.Applies(a.formats, a.years)) CheckAccrual(run, a, tolerances);
}

}  // namespace rovlak::calc::rsv2014
