// Section 4 of a 2010-2011 calculation: the table of payments to disabled workers against its
// total row and line 300, and the conditions of organisations of disabled persons (lines 421 to
// 429), whose shares are compared as the printed five-decimal figures.
#include <array>
#include <cmath>
#include <string>

#include "calc/common/Comparison.h"
#include "calc/common/Numbers.h"
#include "calc/common/Unchecked.h"
#include "calc/rsv2010/Run.h"
#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
#include "platform/format/format.h"
#include "rates/CalcRow.h"

namespace rovlak::calc::rsv2010 {
namespace {

constexpr const char* kColumns[] = {"3", "4", "5", "6"};
constexpr const char* kHeadcount[] = {"КоличествоЗЛ_Всего", "КоличествоЗЛ_1месяц", "КоличествоЗЛ_2месяц",
                                      "КоличествоЗЛ_3месяц"};
constexpr const char* kShare[] = {"УдельныйВес_Всего", "УдельныйВес_1месяц", "УдельныйВес_2месяц",
                                  "УдельныйВес_3месяц"};

#define BLOCK_A "ДляОрганизацийУставныйКапиталСостоитИзВкладовОбщОргИнвалидов"
#define BLOCK_B "ДляОбщественныхОрганизацийИнвалидов"

// The workers' table: each row against the total within half a rouble per row, the total against
// line 300 of section 3. The workers of every table are read in one sequence, and the total is the
// first one found.
void CheckDisabledWorkers(const Run& run) {
  if (run.grounds.empty()) return;
  const CalcContext& calc = run.calc;
  CheckContext& ctx = calc.ctx;
  xml::Node totalTable = run.grounds.front();
  for (const xml::Node& table : run.grounds)
    if (table.ChildNamed("ИтогоВыплат")) {
      totalTable = table;
      break;
    }
  ReadCalcRow(ctx, calc.Title, calc.FileName, "р4ИТОГ", totalTable, "ИтогоВыплат", false);
  const xml::NodeList workers = DisabledWorkerRows(run);
  if (workers.empty()) {
    // The total is checked against the workers alone.
    if (AnyTotalHoldsFigures(run.grounds, "ИтогоВыплат"))
      calc.File(Unchecked(kGroup4),
                "Строка «Итого выплат» раздела 4.1 не проверена: в разделе не указан ни один работник");
    return;
  }
  FileUnreadTotals(calc, Unchecked(kGroup4), run.grounds, "ИтогоВыплат", TotalRead::FirstFound,
                   "Строка «Итого выплат» раздела 4.1 не проверена: проверяется только первая такая строка раздела");

  // The rows' figures are summed as they are read: no rule reads a single row again, and a report
  // may hold tens of thousands of them.
  std::array<fmt::Amount, 4> sums{};
  for (std::size_t k = 0; k < workers.size(); ++k) {
    const CalcRowFigures row = ReadCalcRowFigures(ctx, calc.Title, calc.FileName, "P" + std::to_string(k), workers[k],
                                                  "СуммыВыплатИвознаграждений", true);
    for (int i = 0; i < 4; ++i) sums[i] += row.columns[i];
  }
  for (int i = 0; i < 4; ++i) ctx.ReportValues->Items("P")->Items(kColumns[i])->Items("SUM")->SetAsAmount(sums[i]);

  const long double tolerance = 0.5L * static_cast<long double>(workers.size());
  for (int i = 0; i < 4; ++i) {
    const std::string_view c = kColumns[i];
    const Finding finding = Error30(kGroup4, 0, i + 5);
    Evaluate(calc, {{"р4ИТОГ", c}, {{+1, {"P", c, "SUM"}}}, Compare::Differs, tolerance, finding,
                    "Значение строки \"Итого выплат\" раздела 4.1, графы {c} должно быть равно сумме графы {c} по всем "
                    "строкам данной таблицы (допускается расхождение в 50коп на каждую заполненную строку), ожидаемое "
                    "значение: {X}, текущее значение: {S}"});
    const std::string w2 = "Строка \"Итого выплат в графе {c} должна быть равна данным строки 300 графы " +
                           std::string(c) + ", ожидаемое значение: {X}, текущее значение: {S}";
    Evaluate(calc, {{"р4ИТОГ", c}, {{+1, {"300", c}}}, Compare::Differs, 0.001L, finding, w2});
  }
}

// A line whose columns are single elements of a group: a missing one reads 0.
void ReadDirect(const CalcContext& calc, const xml::Node& section, std::string_view line, const char* group,
                const char* const (&elements)[4]) {
  const MultiArrayPtr values = calc.ctx.ReportValues->Items(line);
  for (int i = 0; i < 4; ++i) {
    const std::string path = std::string(group) + "/" + elements[i];
    values->Items(kColumns[i])->SetAsAmount(ReadAmount(section.SelectSingleNode(path).Text()));
  }
}

struct ShareLine {
  std::string_view share, part, whole;
  bool roundStated;  // the stated share is rounded to five decimals before it is compared
};

// The share against part / whole * 100, both printed; only for a whole above 0.
void CheckShareLine(const CalcContext& calc, const ShareLine& rule, int column) {
  const std::string_view c = kColumns[column - 3];
  const double whole = calc.Value(rule.whole, c);
  if (!(whole > 0)) return;
  const std::string expected = fmt::FloatToStr(RoundTo5(static_cast<long double>(calc.Value(rule.part, c)) / whole * 100));
  const double stated = calc.Value(rule.share, c);
  const std::string shown = rule.roundStated ? fmt::FloatToStr(RoundTo5(stated)) : fmt::FloatToStr(stated);
  if (expected == shown) return;
  calc.File(Error30(kGroup4, fmt::StrToIntDef(rule.share, 0), column),
            "Строка " + std::string(rule.share) + " графа " + std::string(c) + " должна быть равна отношению граф " +
                std::string(c) + " строк " + std::string(rule.part) + " и " + std::string(rule.whole) +
                " умноженному на 100, ожидаемое значение: " + expected +
                ",текущее значение: " + AsString(Find(calc.ctx, {rule.share, c})));
}

}  // namespace

xml::NodeList DisabledWorkerRows(const Run& run) {
  xml::NodeList rows;
  for (const xml::Node& table : run.grounds)
    for (const xml::Node& row : table.ChildElements("СведенияОработникеИнвалиде")) rows.push_back(row);
  return rows;
}

void CheckDisabledOrgSection(const CalcContext& calc, const xml::NodeList& List) {
  if (List.empty()) return;
  CheckContext& ctx = calc.ctx;
  const xml::Node section = List.front();
  if (section.Count(BLOCK_A) > 0) {
    ReadDirect(calc, section, "424", BLOCK_A "/СреднесписочнаяЧисленность", kHeadcount);
    ReadDirect(calc, section, "425", BLOCK_A "/СреднесписочнаяЧисленностьИнвалидов", kHeadcount);
    ReadDirect(calc, section, "426", BLOCK_A "/УдельныйВесЧисленности", kShare);
    ReadCalcRow(ctx, calc.Title, calc.FileName, "427", section, BLOCK_A "/ФондОплатыТруда/РасчетСумм", false);
    ReadCalcRow(ctx, calc.Title, calc.FileName, "428", section, BLOCK_A "/ЗарплатаИнвалидов/РасчетСумм", false);
    ReadDirect(calc, section, "429", BLOCK_A "/УдельныйВесЗарплатыИнвалидов", kShare);
    if (calc.Value("ТИТУЛ", "СрСпЧисл") != calc.Value("424", "3") && ctx.CurrentTariffCode == "03")
      calc.File(Error30(kGroup4, 424, 3),
                "Графа 3 строки 424 должна быть равна данным ячейки \"Среднесписочнаячисленность\" титульного листа, "
                "текущее значение: " +
                    AsString(Find(ctx, {"424", "3"})) + ", ожидаемое значение: " + AsString(Find(ctx, {"ТИТУЛ", "СрСпЧисл"})));
    for (int c = 3; c <= 6; ++c) {
      CheckShareLine(calc, {"426", "425", "424", false}, c);
      CheckShareLine(calc, {"429", "428", "427", false}, c);
    }
  }
  if (section.Count(BLOCK_B) > 0) {
    ReadDirect(calc, section, "421", BLOCK_B "/ЧисленностьЧленовОрганизации", kHeadcount);
    ReadDirect(calc, section, "422", BLOCK_B "/ЧисленностьИнвалидов", kHeadcount);
    ReadDirect(calc, section, "423", BLOCK_B "/УдельныйВесЧисленности", kShare);
    for (int c = 3; c <= 6; ++c) CheckShareLine(calc, {"423", "422", "421", true}, c);
  }
}

#undef BLOCK_A
#undef BLOCK_B

void Section4Stage(Run& run) {
  CheckDisabledWorkers(run);
  if (!run.section4.empty()) CheckDisabledOrgSection(run.calc, run.section4);
}

}  // namespace rovlak::calc::rsv2010
