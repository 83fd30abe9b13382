// Section 2.1: one subsection per tariff code, each read into ReportValues (its rows and their
// totals over the subsections), its tariff code checked against the others and against section 3,
// then its lines against each other, column by column, and its accruals against base times rate.
#include <algorithm>
#include <cmath>
#include <array>
#include <string>

#include "calc/common/Comparison.h"
#include "calc/common/Numbers.h"
#include "calc/common/RateRule.h"
#include "calc/rsv2014/Run.h"
#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
#include "platform/format/format.h"
#include "rates/CalcRow.h"

namespace rovlak::calc::rsv2014 {
namespace {

constexpr Finding kError = Error30("РСВР2");
constexpr std::string_view kColumns[] = {"3", "4", "5", "6"};

// Reduced tariffs whose section 3 must be filled, from 2015 (the texts keep the printed form's
// numbering of these subsections).
struct Section3Need {
  std::string_view code;
  std::string_view subsection;
  std::string_view text;
};
constexpr Section3Need kSection3Needs[] = {
    {"06", "Раздел3_3_ДляОрганизацийИТ", "Если указан код тарифа 06, то должен быть заполнен раздел 3.1"},
    {"07", "Раздел3_5_ДляОрганизацийПрименяющихУСН", "Если указан код тарифа 07, то должен быть заполнен раздел 3.2"},
    {"12", "Раздел3_6_ДляНекоммерческихОрганизацийПрименяющихУСН",
     "Если указан код тарифа 12, то должен быть заполнен раздел 3.3"},
};

constexpr std::string_view kAbolished[] = {"03", "04", "09", "18", "19", "20"};

// A line not above another of the same column: the stated line, the other, and the finding.
struct NotAbove {
  std::string_view line, other;
  Finding finding;
  std::string_view text;
};
constexpr NotAbove kNotAbove[] = {
    {"200", "210", {"РСВР2", "10", "10"},
     "Значения граф строки 200 должно быть меньше либо равно значениям соответствующих граф строки 210(Строка 200:{s}, "
     "Строка 210:{x})"},
    {"208", "207", {"РСВР2", "30", "30"},
     "Значения граф строки 208 должно быть меньше либо равно значениям соответствующих граф строки 207(Строка 208:{s}, "
     "Строка 207:{x})"},
    {"211", "201", {"РСВР2", "10", "10"},
     "Значение стр.211 должно быть равно значению соответствующей графы стр.201(Строка 211:{s}, Строка 201:{x})"},
    {"212", "202", {"РСВР2", "10", "10"},
     "Значение стр.212 должно быть равно значению соответствующей графы стр.202(Строка 212:{s}, Строка 202:{x})"},
    {"213", "204", {"РСВР2", "20", "20"},
     "Значение стр.213 должно быть равно значению  соответствующей графы стр.204(Строка 213:{s}, Строка 204:{x})"},
};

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
constexpr std::array<std::string_view, 4> k214Messages = {
    "Стр.214 гр.3= стр.213гр.3*тариф. (Указано в РСВ :",
    "Стр.214гр.4 = (стр.213гр.3 - стр.213гр.5 - стр.213гр.6) * тариф – (стр.213гр.3 - стр.213гр.4 - "
    "стр.213гр.5 - стр.213гр.6) * тариф  (могут различаться не более чем на значение в 0,5 копейки, "
    "умноженное на количество застрахованных лиц )(Указано в РСВ :",
    "Стр.214гр.5 = (стр.213гр.3 - стр.213гр.6) * тариф – (стр.213гр.3 - стр.213гр.4 - стр.213гр.5 - "
    "стр.213гр.6) * тариф  -  стр.214гр.4.  (Могут различаться не более чем на значение в 0,5 копейки, "
    "умноженное на количество застрахованных лиц)(Указано в РСВ :",
    "Стр.214гр.6=стр.213гр.3*тариф–(стр.213гр.3-стр.213гр.4-стр.213гр.5-стр.213гр.6)* тариф - "
    "(стр.214гр.4 + стр.214гр.5). (Могут различаться не более чем на значение в 0,5 копейки, умноженное "
    "на количество застрахованных лиц)(Указано в РСВ :",
};


// An accrual line recomputed from its base line at a rate part.
struct Accrual {
  std::string_view line, base, part;
  const std::array<std::string_view, 4>& messages;
};
const Accrual kAccruals[] = {
    {"205", "204", "ЗЮК", k205Messages},
    {"206", "203", "ПРЕДЕЛ", k206Messages},
    {"214", "213", "ФОМС", k214Messages},
};

int ColumnNumber(std::string_view c) { return c.front() - '0'; }

void ReadRows(Run& run) {
  CalcContext& calc = run.calc;
  for (const RowSpec& row : run.profile.rows) {
    if (row.fromYear != 0 && calc.Year < row.fromYear) continue;
    ReadCalcRow(calc.ctx, calc.Title, calc.FileName, row.line, run.subsection, row.path, false);
    if (row.accumulated) AccumulateCalcRow(calc.ctx, calc.Title, calc.FileName, row.line, run.subsection, row.path, false);
  }
}

void TariffCodeRules(Run& run, std::size_t index) {
  const CalcContext& calc = run.calc;
  const MultiArrayPtr tariffs = calc.ctx.PackageFacts->Items("РСВ")->Items("ТАРИФЫ");
  const std::string& code = run.tariffCode;
  run.tariffCodes.push_back(code);
  if (ListsShareItem(code, tariffs->AsString()))
    calc.File(kError, "У двух подразделов раздела 2.1 не может быть одинакового кода тарифа");
  tariffs->SetAsString(tariffs->AsString() + (index > 0 ? "," : "") + code);

  // Line 200 of a tariff-03 subsection, for the balance checks; the tariff is abolished from 2015.
  if (code == "03" && calc.Year < 2015) {
    const MultiArrayPtr line200 = calc.ctx.ReportValues->Items("200_3");
    for (std::string_view c : kColumns) line200->Items(c)->SetAsFloat(calc.Value("200", c));
  }
  if (calc.Year < 2015) return;
  const std::string section3 = std::string(run.profile.section3Element) + "/";
  for (const Section3Need& need : kSection3Needs)
    if (code == need.code && !calc.Has(section3 + std::string(need.subsection))) calc.File(kError, need.text);
  if (std::find(std::begin(kAbolished), std::end(kAbolished), code) != std::end(kAbolished))
    calc.File(kError, "Указанный код тарифа (" + code + ") отменен с 01.01.2015 года");
}

void ColumnRules(const Run& run, std::string_view c) {
  const CalcContext& calc = run.calc;
  const std::string column(c);
  const int n = ColumnNumber(c);
  const double l203 = calc.Value("203", c), l208 = calc.Value("208", c);
  if (run.tariffCode == "01" || run.tariffCode == "52" || run.tariffCode == "53")
    Evaluate(calc, {{"206", c}, {{+1, {"203", c}}}, Compare::PositiveMismatch, 0, kError.At(206, n),
                    "Если стр.206 больше 0, то и стр.203 должна быть больше 0 по графе {c} и наоборот."});
  if (calc.Year >= 2015) {
    Evaluate(calc, {{"207", c}, {{+1, {"204", c}}}, Compare::ZeroAgainstNonZero, 0, kError.At(207, n),
                    "Если строка 204 по графе {c} не равна нулю, то и строка 207 {c} не должна равняться нулю"
                    "(Строка 207={s}, Строка 204={x})"});
    const double l215 = calc.Value("215", c), l214 = calc.Value("214", c);
    if (std::fabs(l215) < 0.0001L && std::fabs(l214) > 0.0001L)
      calc.File(kError.At(215, n), "Если строка 214 по графе " + column + " не равна нулю, то и строка 215 " + column +
                                       " не должна равняться нулю(Строка 215=" + F(l215) + ", Строка 214=" + F(l214) +
                                       ")");
    Evaluate(calc, {{"213", c}, {{+1, {"210", c}}, {-1, {"211", c}}, {-1, {"212", c}}}, Compare::Differs, 0.001L,
                    kError.At(213, n),
                    "Стр.213 графа {c} должна быть равна стр.210- стр.211- стр.212 по графе {c}(Строка 213={s}, "
                    "Рассчитано ={x})"});
  }
  for (const NotAbove& r : kNotAbove)
    Evaluate(calc, {{r.line, c}, {{+1, {r.other, c}}}, Compare::Exceeds, 0.0005L,
                    r.finding.At(fmt::StrToIntDef(r.line, 0), n), r.text});
  if (l203 != 0 && l208 == 0)
    calc.File(kError, "Если стр.203 не равна нулю, то и стр.208 не должна быть равна нулю по графе " + column);
  Evaluate(calc, {{"204", c}, {{+1, {"200", c}}, {-1, {"201", c}}, {-1, {"202", c}}, {-1, {"203", c}}},
                  Compare::Differs, 0.001L, kError.At(204, n),
                  "Стр.204 графа {c} должна быть равна стр.200- стр.201- стр.202- стр.203 по графе {c}(Строка 204={s}, "
                  "Рассчитано ={x})"});
}

}  // namespace

void SubsectionLineRules(const Run& run) {
  const CalcContext& calc = run.calc;
  for (std::string_view c : kColumns) ColumnRules(run, c);

  const double l208 = calc.Value("208", "3");
  const double months = std::max({calc.Value("208", "4"), calc.Value("208", "5"), calc.Value("208", "6")});
  if (months > l208 + 0.0001L)
    calc.File(kError.At(208, 3), "Значение гр.3 стр.208 должно быть не меньше значений граф  4, или 5, или 6  "
                                 "(гр.3 стр.208 :" + F(l208) + ",Максимальное из граф 4,5,6 : " + F(months) + ")");

  const Tolerances tolerances = HeadcountTolerances(calc, "207");
  for (const Accrual& a : kAccruals) {
    const RateBase base[] = {BaseOf(calc, {a.base}, Rate(calc.ctx, calc.YearText, run.tariffCode, a.part))};
    CheckCumulativeRate(calc, {a.line, kError, a.messages}, base, tolerances);
  }
}

void Section21(Run& run) {
  for (std::size_t i = 0; i < run.subsections.size(); ++i) {
    run.subsection = run.subsections[i];
    ReadRows(run);
    run.tariffCode = run.subsection.SelectSingleNode("КодТарифа").Text();
    TariffCodeRules(run, i);
    SubsectionLineRules(run);
  }
}

}  // namespace rovlak::calc::rsv2014
