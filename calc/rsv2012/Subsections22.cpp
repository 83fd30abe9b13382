// Subsections 2.2 and 2.3 of the 2013 format: the contributions at the two additional tariffs,
// read before the section-2.1 passes and checked after the last one.
#include <string>

#include "calc/common/Comparison.h"
#include "calc/common/Numbers.h"
#include "calc/common/RateRule.h"
#include "calc/rsv2012/Run.h"
#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
#include "platform/format/format.h"
#include "rates/CalcRow.h"

namespace rovlak::calc::rsv2012 {
namespace {

// Everything in which the two additional tariffs differ. The functions below run the same steps on
// either, so a change of numbering belongs in the table and not in the code.
struct AdditionalTariff {
  std::string_view element;
  // Positions are fixed: the code takes the base at 3, the accrued line at 4 and the persons at 5,
  // and index i is read from kRowPaths[i].
  std::string_view lines[6];  // payments, exempt, deductions, base, accrued, persons
  // Selects the rate of this tariff when Rate is asked under code 01.
  std::string_view ratePart;
  ColumnRule base;
  std::string_view personsText;  // followed by c and the tail
  // Line, finding and one text for each of columns 3 to 6, handed over whole to
  // CheckCumulativeRate.
  CumulativeRule accrued;
};

// Must stay in step with AdditionalTariff::lines. The last path has no inner element for sums,
// since that row is a count of people.
constexpr std::string_view kRowPaths[] = {
    "СуммаВыплатИвознаграждений/РасчетСумм",
    "НеПодлежащиеОбложению/РасчетСумм",
    "СуммаРасходовПринимаемыхКвычету/РасчетСумм",
    "БазаДляНачисленияСтраховыхВзносовПоДопТарифу/РасчетСумм",
    "НачисленоПоДопТарифу/РасчетСумм",
    "КоличествоФЛПоКоторымСВначисленыПоДопТарифу",
};

const AdditionalTariff kTariffs[] = {
    {"Раздел2_2_РасчетСВпоДопТарифуЧ_1",
     {"280", "281", "282", "283", "284", "285"},
     "ДОП1",
     {"283", {{+1, "280"}, {-1, "281"}, {-1, "282"}},
      "Значение показателя строки 283 графы {c} должно быть равно: стр.280-стр.281-стр.282 (по соответствующей "
      "графе)(Указано в РСВ :{s}, Расчитано: {x})"},
     "Стр.285 графа ",
     {"284",
      Error30("РСВР2"),
      {"Стр.284гр.3= стр.283гр.3*тариф  (Указано в РСВ :",
       "Стр.284гр.4 = ((стр.283гр.3 - стр.283гр.5 - стр.283гр.6)*т – ((стр.283гр.3 - стр.283гр.4 - стр.283гр.5 - "
       "стр.283гр.6)*т. Могут различаться не более чем на значение в 0,5 копейки, умноженное на количество лиц, "
       "отраженных по стр.285(Указано в РСВ :",
       "Стр.284гр.5=((стр.283гр.3-стр.283гр.6)*т–((стр.283гр.3-стр.283гр.4-стр.283гр.5-стр.283гр.6)*т - "
       "стр.284гр.4. Могут различаться не более чем на значение в 0,5 копейки, умноженное на количество лиц, "
       "отраженных по стр.285(Указано в РСВ :",
       "Стр.284гр.6 = стр.283гр.3*т - ((стр.283гр.3 - стр.283гр.4 - стр.283гр.5 - стр.283гр.6)*т   - (стр.284гр.4 + "
       "стр.284гр.5). Могут различаться не более чем на значение в 0,5 копейки, умноженное на количество лиц, "
       "отраженных по стр.285(Указано в РСВ :"}}},
    {"Раздел2_3_РасчетСВпоДопТарифуЧ_2",
     {"290", "291", "292", "293", "294", "295"},
     "ДОП2",
     {"293", {{+1, "290"}, {-1, "291"}, {-1, "292"}},
      "Значение показателя строки 293 графы {c} должно быть равно: стр.290-стр.291-стр.292 (по соответствующей "
      "графе)(Указано в РСВ :{s}, Расчитано: {x})"},
     "Стр.295 графа ",
     {"294",
      Error30("РСВР2"),
      {"Стр.294гр.3= стр.293гр.3*тариф  (Указано в РСВ :",
       "Стр.294гр.4 = ((стр.293гр.3 - стр.293гр.5 - стр.293гр.6)*т – ((стр.293гр.3 - стр.293гр.4 - стр.293гр.5 - "
       "стр.293гр.6)*т. Могут различаться не более чем на значение в 0,5 копейки, умноженное на количество лиц, "
       "отраженных по стр.295(Указано в РСВ :",
       "Стр.294гр.5=((стр.293гр.3-стр.293гр.6)*т–((стр.293гр.3-стр.293гр.4-стр.293гр.5-стр.293гр.6)*т - "
       "стр.294гр.4. Могут различаться не более чем на значение в 0,5 копейки, умноженное на количество лиц, "
       "отраженных по стр.295(Указано в РСВ :",
       "Стр.294гр.6 = стр.293гр.3*т - ((стр.293гр.3 - стр.293гр.4 - стр.293гр.5 - стр.293гр.6)*т   - (стр.294гр.4 + "
       "стр.294гр.5). Могут различаться не более чем на значение в 0,5 копейки, умноженное на количество лиц, "
       "отраженных по стр.295(Указано в РСВ :"}}},
};

constexpr std::string_view kColumns[] = {"3", "4", "5", "6"};
const Finding kFinding = Error30("РСВР2");

// Stores one tariff's six rows and the sum of its base over columns 4 to 6. Section 2 must be
// present, as its first element is taken untested; if the subsection is absent, nothing is read or
// stored.
void ReadTariff(Run& run, const AdditionalTariff& tariff) {
  const CalcContext& calc = run.calc;
  const xml::Node subsection = run.section2.front().SelectSingleNode(std::string(tariff.element));
  if (!subsection) return;
  for (int i = 0; i < 6; ++i) {
    ReadCalcRow(calc.ctx, calc.Title, calc.FileName, tariff.lines[i], subsection, kRowPaths[i], false);
    // Only the accrued line is accumulated as well as read, the same pair of calls that ReadRows
    // makes for the rows its profile marks.
    if (i == 4) AccumulateCalcRow(calc.ctx, calc.Title, calc.FileName, tariff.lines[i], subsection, kRowPaths[i], false);
  }
  // Columns 4, 5 and 6 are added without column 3 and kept under the key "sum" beside the line's
  // columns: 100, 200 and 300 store 600.
  const std::string_view base = tariff.lines[3];
  const fmt::Amount months = calc.Figure(base, "4") + calc.Figure(base, "5") + calc.Figure(base, "6");
  calc.ctx.ReportValues->Items(base)->Items("sum")->SetAsAmount(months);
}

// Accrued contributions ask for persons; a headcount that rounds to 0 counts none.
void PersonsRule(const Run& run, const AdditionalTariff& tariff, std::size_t i) {
  const CalcContext& calc = run.calc;
  const std::string_view c = kColumns[i];
  // Any accrued amount from one kopeck up asks for persons, while a count of 0.4 rounds to 0 and
  // is as good as none. A negative accrued amount asks for nobody.
  if (AmountExceeds(calc.Figure(tariff.lines[4], c), fmt::Amount(), 0.0001L) &&
      RoundWhole(calc.Value(tariff.lines[5], c)) == 0) {
    calc.File(kFinding.At(fmt::StrToIntDef(tariff.lines[5], 0), fmt::StrToIntDef(c, 0)),
              std::string(tariff.personsText) + std::string(c) + " должна иметь ненулевое значение при ненулевом значении стр." +
                  std::string(tariff.lines[4]) + " (по соответствующей графе)");
  }
}

// Both bases together are not above the section-2.1 bases of the tariffs they were charged on;
// the text is opening + X + between + S + ")".
void BasesRule(const Run& run, bool all, std::initializer_list<std::string_view> lines, std::string_view opening,
               std::string_view between) {
  // The flag is raised before the section-2.1 passes and lowered by AddToGroup: a general code
  // lowers ALL_LGOT, another code lowers ALL_NOT_LGOT. A report that mixes both kinds therefore
  // has neither rule run.
  if (!all) return;
  const CalcContext& calc = run.calc;
  const fmt::Amount x = calc.Figure("283", "3") + calc.Figure("293", "3");
  fmt::Amount s;
  for (std::string_view line : lines) s += calc::Read(calc.ctx, {line, "3", "sum"});
  // Up to half a unit of excess is allowed: 1000.00 against 999.60 passes, against 999.40 it is a
  // finding.
  if (AmountExceeds(x, s, 0.5L))
    calc.File(kFinding.At(283, 3), std::string(opening) + F(x) + std::string(between) + F(s) + ")");
}

}  // namespace

// Each tariff is read on its own, so a report with only one of the two subsections is read as far
// as it goes.
void ReadSubsections22And23(Run& run) {
  for (const AdditionalTariff& tariff : kTariffs) ReadTariff(run, tariff);
}

// Has to follow the section-2.1 passes: they set the subsection tolerance used for the bases and
// settle the two flags read at the end.
void Subsections22And23Rules(Run& run) {
  const CalcContext& calc = run.calc;
  // Both tariffs are checked in column 3 before column 4 is begun, so their findings alternate.
  for (std::size_t i = 0; i < std::size(kColumns); ++i) {
    for (const AdditionalTariff& tariff : kTariffs) {
      CheckColumnRule(calc, tariff.base, kColumns, i, kFinding, run.subsectionTolerance);
      PersonsRule(run, tariff, i);
    }
  }
  for (const AdditionalTariff& tariff : kTariffs) {
    // This tolerance rests on the tariff's own persons in column 3, not on the title's headcount:
    // 200 persons allow 200 * 0.005 + 0.0001 = 1.0001, and none still leave 0.0001.
    const long double persons = PersonsForTolerance(calc.Value(tariff.lines[5], "3"));
    const long double t = persons * 0.005L + 0.0001L;
    // A single base at a single rate. The code 01 is fixed, whatever codes the section-2.1
    // subsections carry; ratePart alone tells the two tariffs apart.
    const RateBase base[] = {BaseOf(calc, {tariff.lines[3]}, Rate(calc.ctx, calc.YearText, "01", tariff.ratePart))};
    CheckCumulativeRate(calc, tariff.accrued, base, {t, t});
  }
  const MultiArrayPtr& values = calc.ctx.ReportValues;
  BasesRule(run, values->Items("ALL_LGOT")->AsBoolean(), {"240", "241"},
            "Сумма значений гр3. стр. 283 и гр.3 стр 293 должна быть меньше или равна сумме значенийгр3. стр. 240 и "
            "гр.3 стр 241. (гр3. стр. 283+гр.3 стр 293:",
            ", гр3. стр. 240 + гр.3 стр 241: ");
  BasesRule(run, values->Items("ALL_NOT_LGOT")->AsBoolean(), {"240", "241", "231", "232", "233"},
            "Сумма значений гр3. стр. 283 и гр.3 стр 293 должна быть меньше или равна сумме значенийгр3. стр. 240 + "
            "гр.3 стр 241 + гр.3 стр 231 + гр.3 стр 232 + гр.3 стр 233 (гр3. стр. 283+гр.3 стр 293:",
            ", гр3. стр. 240 + гр.3 стр 241 + гр.3 стр 231 + гр.3 стр 232 + гр.3 стр 233: ");
}

}  // namespace rovlak::calc::rsv2012
