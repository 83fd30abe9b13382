// Sections 2.2 and 2.3 (contributions at the additional tariffs for the listed kinds of work, one
// family of two members) and section 2.4 (the additional tariffs by the class of working
// conditions, per basis code and class, totalled for the balance checks).
#include <array>
#include <string>

#include "calc/common/Comparison.h"
#include "calc/common/Numbers.h"
#include "calc/common/RateRule.h"
#include "calc/common/Unchecked.h"
#include "calc/rsv2014/Run.h"
#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
#include "platform/format/format.h"
#include "platform/text/text.h"
#include "rates/CalcRow.h"

namespace rovlak::calc::rsv2014 {
namespace {

constexpr Finding kError = Error30("РСВР2");
constexpr std::string_view kColumns[] = {"3", "4", "5", "6"};

// Takes the first character alone, so it holds for one-digit columns such as "3" to "6"; "13"
// would give 1, and an empty view must not be passed.
int ColumnNumber(std::string_view c) { return c.front() - '0'; }
std::int32_t LineNumber(std::string_view line) { return fmt::StrToIntDef(line, 0); }

// The title count of insured persons, 0 when the report states none.
double TitlePersons(const CalcContext& calc) {
  // Lookup leaves the fact unwritten when it is absent. The title step stores it only if the
  // report has the element, hence the null test.
  const MultiArrayPtr n = calc.ctx.PackageFacts->Items("РСВ")->Lookup("КоличествоЗЛ");
  return n ? n->AsFloat() : 0;
}

// --- Sections 2.2 and 2.3 ------------------------------------------------------------------------

struct AdditionalTariff {
  // Element name of the section, looked up directly under section 2.
  std::string_view element;
  std::string_view payments, exempt, base, accrued, persons;
  // Key of the rate part, looked up in the rate table below year and tariff code.
  std::string_view part;
  // Begins with a space because it is joined straight onto the column digit.
  std::string_view personsTail;  // of R1
  bool accruedWithPersons;       // R3 the other way round: persons need an accrual
  // Each text ends in "по графе " so that the column can be appended; a new text must end the same
  // way.
  std::array<std::string_view, 4> rules;     // R2 to R5, followed by the column
  std::array<std::string_view, 4> messages;  // R6 to R9
};

const AdditionalTariff kAdditionalTariffs[] = {
    {"Раздел_2_2",
     "220", "221", "223", "224", "225", "ДОП1",
     " стр.225 не должно быть больше значения поля «Количество застрахованных лиц» на титульном листе",
     false,
     {"Стр.223  должна быть равна стр.220-стр.221 по графе ",
      "Если стр.224 не равна 0, то и стр.225 не должна быть равна 0 по графе ",
      "Если стр.223 больше 0, то и стр.225 должна быть больше 0 (и наоборот) по графе ",
      "Стр.225 должна быть не больше стр.207 по графе "},
     {"Стр.224гр.3= стр.223гр.3*тариф (Указано в РСВ :",
      "Стр.224гр.4 = ((стр.223гр.3 - стр.223гр.5 - стр.223гр.6)*т – ((стр.223гр.3 - стр.223гр.4 - "
      "стр.223гр.5 - стр.223гр.6)*т) (могут различаться не более чем на значение в 0,5 копейки, "
      "умноженное на количество застрахованных лиц )(Указано в РСВ :",
      "Стр.224гр.5=((стр.223гр.3-стр.223гр.6)*т–(стр.223гр.3-стр.223гр.4-стр.223гр.5-стр.223гр.6)*т) - "
      "стр.224гр.4   (Могут различаться не более чем на значение в 0,5 копейки, умноженное на "
      "количество застрахованных лиц)(Указано в РСВ :",
      "Стр.224гр.6 = стр.223гр.3*т - ((стр.223гр.3 - стр.223гр.4 - стр.223гр.5 - стр.223гр.6)*т   - "
      "(стр.224гр.4 + стр.224гр.5) (Могут различаться не более чем на значение в 0,5 копейки, "
      "умноженное на количество застрахованных лиц)(Указано в РСВ :"}},
    {"Раздел_2_3",
     "230", "231", "233", "234", "235", "ДОП2",
     " стр.235 не должно быть больше значения поля «Количество застрахованных лиц» на титульном листе",
     true,
     {"Стр.233  должна быть равна стр.230-стр.231 по графе ",
      "Если стр.235 не равна 0, то и стр.234 не должна быть равна 0 по графе ",
      "Если стр.233 больше 0, то и стр.235 должна быть больше 0 (и наоборот) по графе ",
      "Стр.235 должна быть не больше стр.207 по графе "},
     {"Стр.234гр.3= стр.233гр.3*тариф (Указано в РСВ :",
      "Стр.234гр.4 = ((стр.233гр.3 - стр.233гр.5 - стр.233гр.6)*т – ((стр.233гр.3 - стр.233гр.4 - "
      "стр.233гр.5 - стр.233гр.6)*т (могут различаться не более чем на значение в 0,5 копейки, "
      "умноженное на количество застрахованных лиц )(Указано в РСВ :",
      "Стр.234гр.5=(стр.233гр.3-стр.233гр.6)*т–(стр.233гр.3-стр.233гр.4-стр.233гр.5-стр.233гр.6)*т - "
      "стр.234гр.4  (Могут различаться не более чем на значение в 0,5 копейки, умноженное на "
      "количество застрахованных лиц)(Указано в РСВ :",
      "Стр.234гр.6 = стр.233гр.3*т - (стр.233гр.3 - стр.233гр.4 - стр.233гр.5 - стр.233гр.6)*т   - "
      "(стр.234гр.4 + стр.234гр.5)  (Могут различаться не более чем на значение в 0,5 копейки, "
      "умноженное на количество застрахованных лиц)(Указано в РСВ :"}},
};

// Runs parallel to the lines array in CheckAdditionalTariff: payments, exempt, base, accrued,
// persons. Reordering one without the other would store figures under the wrong line. The persons
// path has no РасчетСумм level.
constexpr std::string_view kRowPaths[] = {
    "СуммаВыплатИвознагражденийПоДопТарифу/РасчетСумм", "НеПодлежащиеОбложениюПоДопТарифу/РасчетСумм",
    "БазаДляНачисленияСтраховыхВзносовПоДопТарифу/РасчетСумм", "НачисленоПоДопТарифу/РасчетСумм",
    "КоличествоФЛпоДопТарифу"};

// The additional rate part of the year: within a year it is the same under every code that holds
// it, so it is taken under the first code of section 2.1 that does, whatever the order of the
// subsections.
long double AdditionalRate(const Run& run, std::string_view part) {
  // The table is nested as year, code, part. A year it does not hold makes every code miss, and
  // the result is 0.
  const MultiArrayPtr year = run.calc.ctx.RateTable->Lookup(run.calc.YearText);
  for (const std::string& code : run.tariffCodes) {
    const MultiArrayPtr c = year ? year->Lookup(code) : nullptr;
    // The part is probed first, so that a code lacking it is passed over and the next one is
    // tried.
    if (c && c->Lookup(part)) return Rate(run.calc.ctx, run.calc.YearText, code, part);
  }
  return 0;
}

void CheckAdditionalTariff(const Run& run, const AdditionalTariff& m, const xml::Node& section) {
  const CalcContext& calc = run.calc;
  const std::string_view lines[] = {m.payments, m.exempt, m.base, m.accrued, m.persons};
  for (std::size_t i = 0; i < std::size(lines); ++i)
    ReadCalcRow(calc.ctx, calc.Title, calc.FileName, lines[i], section, kRowPaths[i], false);

  const std::int32_t base = LineNumber(m.base), persons = LineNumber(m.persons);
  // With no count on the title this is 0, so a positive headcount such as 3 in columns 4 to 6 is
  // reported.
  const double title = TitlePersons(calc);
  for (std::string_view c : {"4", "5", "6"})
    if (AmountExceeds(calc.Value(m.persons, c), title, 0.0001L))
      calc.File(kError.At(persons, ColumnNumber(c)), "Значения в графе " + std::string(c) + std::string(m.personsTail));

  for (std::string_view c : kColumns) {
    const int n = ColumnNumber(c);
    const std::string column(c);
    const double b = calc.Value(m.base, c), a = calc.Value(m.accrued, c), h = calc.Value(m.persons, c);
    Evaluate(calc, {{m.base, c}, {{+1, {m.payments, c}}, {-1, {m.exempt, c}}}, Compare::Differs, 0.001L,
                    kError.At(base, n), std::string(m.rules[0]) + column});
    // Section 2.2 objects to an accrual of 50 with 0 persons, section 2.3 to 3 persons with an
    // accrual of 0. The flag picks one direction; the opposite case is not reported by this rule.
    if (m.accruedWithPersons ? (h != 0 && a == 0) : (a != 0 && h == 0))
      calc.File(kError.At(persons, n), std::string(m.rules[1]) + column);
    // The sum of roubles and persons serves only for its sign. Base 800 with 0 persons gives 800
    // and is reported; both 0 gives 0 and passes, and so does a base of -800 with 3 persons, as
    // -797 is not positive.
    if ((calc.Figure(m.base, c) + calc.Figure(m.persons, c)).Sign() > 0 && (b == 0 || h == 0))
      calc.File(kError.At(base, n), std::string(m.rules[2]) + column);
    if (calc.Figure(m.persons, c) > Read(calc.ctx, {"207", c, "sum"}))
      calc.File(kError.At(persons, n), std::string(m.rules[3]) + column);
  }

  // A single base line at a single rate; the cumulative check takes a list, hence the array of
  // one.
  const RateBase rate[] = {BaseOf(calc, {m.base}, AdditionalRate(run, m.part))};
  CheckCumulativeRate(calc, {m.accrued, kError, m.messages}, rate, HeadcountTolerances(calc, m.persons));
}

// --- Section 2.4 ---------------------------------------------------------------------------------

// The rows of a calculation: the path of their line code and of their figures.
constexpr std::string_view kCalculationRows[] = {
    "РасчетНачисленныхПоДопТарифу/СуммаВыплатИвознагражденийПоДопТарифу",
    "РасчетНачисленныхПоДопТарифу/НеПодлежащиеОбложениюПоДопТарифу",
    "РасчетНачисленныхПоДопТарифу/БазаДляНачисленияСтраховыхВзносовПоДопТарифу",
    "РасчетНачисленныхПоДопТарифу/НачисленоПоДопТарифу",
    "РасчетНачисленныхПоДопТарифу/КоличествоФЛпоДопТарифу",
};
// Index into kCalculationRows, to be moved along with the persons path. Section24 uses it to read
// that row without the РасчетСумм level and to keep it out of the totals.
constexpr std::size_t kPersonsRow = 4;

// A line code of section 2.4: lines 240 to 269 alone, so that a row never lands on a line of
// another section.
bool IsSection24Line(const std::string& code) {
  // The length test matters because the text itself becomes the storage key: "0245" would parse as
  // 245 but be stored where the rules, which build "245" from the number, never look.
  std::int32_t line = 0;
  return code.size() == 3 && fmt::TryStrToInt(code, line) && line >= 240 && line <= 269;
}

// Whether a row of a calculation holds figures beside its line code.
bool RowHoldsFigures(const xml::Node& row) {
  // The line code is skipped, or a row with nothing but its code would count as holding figures.
  for (const xml::Node& n : row.Children())
    if (n.Kind() == xml::NodeKind::Element && n.Name() != "КодСтроки" && HoldsFigures(n)) return true;
  return false;
}

// Writes 0 to 30 lines of four columns, creating entries that do not exist yet. The totals under
// line and basis code have other keys and are left alone.
void ResetLines240To269(const CalcContext& calc) {
  for (int line = 240; line <= 269; ++line)
    for (std::string_view c : kColumns) calc.ctx.ReportValues->Items(std::to_string(line))->Items(c)->SetAsFloat(0);
}

// Turns the payments line into the accrued and base lines of the same group: for b = 240, {A}
// becomes 244 and {B} becomes 243.
std::string Replaced(std::string_view text, std::int32_t b) {
  std::string s = text::ReplaceAll(text, "{A}", std::to_string(b + 4));
  return text::ReplaceAll(s, "{B}", std::to_string(b + 3));
}

constexpr std::array<std::string_view, 4> kSection24Messages = {
    "Стр.{A}гр.3= стр.233 гр.3*тариф (Указано в РСВ :",
    "Стр.{A}гр.4 = ((стр.{B}гр.3 - стр.{B}гр.5 - стр.{B}гр.6)*т – ((стр.{B}гр.3 - стр.{B}гр.4 - стр.{B}гр.5 - "
    "стр.{B}гр.6)*т (могут различаться не более чем на значение в 0,5 копейки, умноженное на количество "
    "застрахованных лиц )(Указано в РСВ :",
    "Стр.{A}гр.5=(стр.{B}гр.3-стр.{B}гр.6)*т–(стр.{B}гр.3-стр.{B}гр.4-стр.{B}гр.5-стр.{B}гр.6)*т - стр.{A}гр.4  "
    "(Могут различаться не более чем на значение в 0,5 копейки, умноженное на количество застрахованных "
    "лиц)(Указано в РСВ :",
    "Стр.{A}гр.6 = стр.{B}гр.3*т - (стр.{B}гр.3 - стр.{B}гр.4 - стр.{B}гр.5 - стр.{B}гр.6)*т   - (стр.{A}гр.4 + "
    "стр.{A}гр.5)  (Могут различаться не более чем на значение в 0,5 копейки, умноженное на количество "
    "застрахованных лиц)(Указано в РСВ :",
};

// Finds its lines by fixed distance from the payments line b: for 240 these are 241 exempt, 243
// base, 244 accrued and 245 persons. The rows must have been read under those numbers beforehand.
void Section24Rules(const Run& run, std::int32_t b, const std::string& classCode) {
  const CalcContext& calc = run.calc;
  const std::string s = std::to_string(b), n = std::to_string(b + 1), base = std::to_string(b + 3),
                    accrued = std::to_string(b + 4), persons = std::to_string(b + 5);
  const double title = TitlePersons(calc);
  for (std::string_view c : {"4", "5", "6"})
    if (AmountExceeds(calc.Value(persons, c), title, 0.0001L))
      calc.File(kError.At(b + 5, ColumnNumber(c)),
                "Значения в графе " + std::string(c) + " стр." + persons +
                    " не должно быть больше значения поля «Количество застрахованных лиц» на титульном листе");
  for (std::string_view c : kColumns) {
    const int column = ColumnNumber(c);
    Evaluate(calc, {{base, c}, {{+1, {s, c}}, {-1, {n, c}}}, Compare::Differs, 0.001L, kError.At(b + 3, column),
                    "Стр. " + base + "  должна быть равна стр. " + s + "-стр." + n + " по графе " + std::string(c)});
    // Same direction as section 2.2, an accrual without persons, but the finding is placed on the
    // accrued line instead of the persons line.
    if (calc.Value(accrued, c) != 0 && calc.Value(persons, c) == 0)
      calc.File(kError.At(b + 4, column), "Если стр." + accrued + " не равна 0, то и стр." + persons +
                                              " не должна быть равна 0 по графе " + std::string(c));
  }
  std::array<std::string, 4> texts;
  std::array<std::string_view, 4> messages;
  // The views in messages point into texts, so texts must stay alive and unchanged until
  // CheckCumulativeRate has returned.
  for (std::size_t i = 0; i < texts.size(); ++i) messages[i] = texts[i] = Replaced(kSection24Messages[i], b);
  // The rate is looked up by the class code of the calculation, where sections 2.2 and 2.3 go
  // through the tariff codes of section 2.1.
  const RateBase rate[] = {BaseOf(calc, {base}, Rate(calc.ctx, calc.YearText, classCode, ""))};
  CheckCumulativeRate(calc, {accrued, kError, messages}, rate, HeadcountTolerances(calc, persons));
}

}  // namespace

void Sections22And23(Run& run) {
  const xml::Node section2 = run.Section2();
  if (!section2) return;
  // Either section may be absent; it is then skipped without a finding, and the other is still
  // checked.
  for (const AdditionalTariff& m : kAdditionalTariffs)
    if (const xml::Node section = section2.SelectSingleNode(m.element)) CheckAdditionalTariff(run, m, section);
}

void Section24(Run& run) {
  const xml::Node section2 = run.Section2();
  if (!section2) return;
  const CalcContext& calc = run.calc;
  // A subsection without a basis code keeps the one before it; before any, the totals stand under
  // no code, where the checks between the sections do not look.
  std::string basis, classCode;
  // Declared outside the loops, so the finding about a missing basis code is filed once per
  // report, however many calculations lack it.
  bool unbasedFiled = false;
  for (const xml::Node& subsection : section2.SelectNodes("Раздел_2_4")) {
    if (const xml::Node n = subsection.SelectSingleNode("КодОснованияРасчетаПоДопТарифу")) basis = n.Text();
    // Needed for a subsection with no calculations, which would otherwise leave the figures of the
    // previous one standing in these lines.
    ResetLines240To269(calc);
    for (const xml::Node& calculation : subsection.SelectNodes("РасчетНачисленныхПоКодуСпецОценкиУТ")) {
      // Like the basis, the class code carries over: a calculation that states none is rated by
      // the last one read.
      if (const xml::Node n = calculation.SelectSingleNode("КодСпециальнойОценкиУсловийТруда")) classCode = n.Text();
      // Each calculation is tested with its own figures alone.
      ResetLines240To269(calc);
      std::int32_t b = 0;
      bool figures = false, uncoded = false;  // figures in any row; in a row without its line code
      for (std::size_t i = 0; i < std::size(kCalculationRows); ++i) {
        const std::string row(kCalculationRows[i]);
        const bool holds = RowHoldsFigures(calculation.SelectSingleNode(row));
        figures = figures || holds;
        const xml::Node code = calculation.SelectSingleNode(row + "/КодСтроки");
        if (!code) uncoded = uncoded || holds;
        // A row whose code lies outside 240 to 269 is dropped here without being marked as
        // uncoded; only a missing code element does that.
        if (!code || !IsSection24Line(code.Text())) continue;
        const std::string line = code.Text();
        // Only the payments row sets b. If its code is missing or out of range, b stays 0 and the
        // rules do not run, even when the other rows were read.
        if (i == 0) b = LineNumber(line);
        const std::string path = i == kPersonsRow ? row : row + "/РасчетСумм";
        // Stored under the plain line number for the rules of this calculation, and wiped before
        // the next one.
        ReadCalcRow(calc.ctx, calc.Title, calc.FileName, line, calculation, path, false);
        if (i != kPersonsRow)
          AccumulateCalcRow(calc.ctx, calc.Title, calc.FileName, line + "_" + basis, calculation, path, false);
      }
      // The rules find their lines by the payments row's code; a row without a code is not read.
      if (b > 0)
        Section24Rules(run, b, classCode);
      else if (figures)
        calc.File(Unchecked("РСВР2"), "Расчет подраздела 2.4 не проверен: в строке выплат не указан код строки");
      // The rules ran, but a row with figures and no code was left out of them, so this is
      // reported beside their findings. With b at 0 the branch above has already spoken for the
      // whole calculation.
      if (b > 0 && uncoded)
        calc.File(Unchecked("РСВР2"), "Строка расчета подраздела 2.4 не проверена: в строке не указан код строки");
      if (basis.empty() && figures && !unbasedFiled) {
        unbasedFiled = true;
        calc.File(Unchecked("РСВР2"), "Суммы подраздела 2.4 не сверены с другими разделами расчета: не указан код "
                                      "основания расчета по дополнительному тарифу");
      }
    }
  }
}

}  // namespace rovlak::calc::rsv2014
