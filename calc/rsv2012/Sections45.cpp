// Section 4 (additional accruals for earlier periods: the total row, in 2013 against the sum of
// the period rows) and section 5 (payments to students, read row by row). The rows of both are
// read over every element of the section; each element's total stands as its subtotal or as the
// whole, wherever the whole stands, and the rules read the whole.
#include <string>
#include <vector>

#include "calc/common/Comparison.h"
#include "calc/common/Unchecked.h"
#include "calc/rsv2012/Run.h"
#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
#include "rates/CalcRow.h"

namespace rovlak::calc::rsv2012 {

void Section4(Run& run) {
  const CalcContext& calc = run.calc;
  const MultiArrayPtr& values = calc.ctx.ReportValues;
  const auto columns = run.profile.section4Columns;
  if (run.profile.section4RowSums && !run.section4Rows.empty()) {
    for (const Section4Column& c : columns) values->Items("р4sum")->Items(c.key)->SetAsAmount(fmt::Amount());
    for (const xml::Node& row : run.section4Rows) {
      for (const Section4Column& c : columns) {
        const xml::Node n = row.SelectSingleNode("СуммаДоначисленныхСтраховыхВзносов/" + std::string(c.element));
        if (!n) continue;
        const MultiArrayPtr sum = values->Items("р4sum")->Items(c.key);
        sum->SetAsAmount(sum->AsAmount() + ReadAmount(n.Text()));
      }
    }
  }
  std::vector<TotalColumn> totalColumns;
  for (const Section4Column& c : columns)
    totalColumns.push_back({"СуммаДоначисленныхСтраховыхВзносов/" + std::string(c.element), std::string(c.element)});
  const TotalsReading totals =
      ReadTotalsOverElements(run.section4, "СуммаДоначисленныхВзносовЗаПериод", "ИтогоДоначислено", totalColumns);
  for (std::size_t k = 0; k < columns.size(); ++k)
    if (const auto& figure = totals.figures[k]) values->Items("р4итог")->Items(columns[k].key)->SetAsAmount(*figure);
  if (run.profile.section4RowSums)
    for (const Section4Column& c : columns)
      CheckTotalAgainstRows(calc, Error30("РСВР4", 0, std::stoi(std::string(c.key))), "Итого доначисленно", "4",
                            c.key, {"р4sum", c.key}, {"р4итог", c.key});
  // Where the format has no rule on the total against its rows, such a total stays unchecked.
  if (!totals.off.empty() && !run.profile.section4RowSums) calc.File(Unchecked("РСВР4"), kUnreadTotal4);
  if (run.profile.section4RowSums)
    for (const LaterTotalOff& o : totals.off) {
      const Section4Column& c = columns[o.column];
      values->Items("р4итог+")->Items(c.key)->SetAsAmount(o.stated);
      values->Items("р4sum+")->Items(c.key)->SetAsAmount(o.expected);
      CheckTotalAgainstRows(calc, Error30("РСВР4", 0, std::stoi(std::string(c.key))), "Итого доначисленно", "4",
                            c.key, {"р4sum+", c.key}, {"р4итог+", c.key});
    }
}

void Section5(Run& run) {
  const CalcContext& calc = run.calc;
  if (!run.profile.section5RowsAtSetUp)
    run.section5Rows = calc.SelectAll("Раздел5СведенияОВыплатахВпользуОбучающихся/СведенияОбОбучающемся");
  const TotalsReading totals =
      ReadTotalsOverElements(run.section5, "СведенияОбОбучающемся", "ИтогоВыплат", StudentTotalColumns());
  ReadCalcRow(calc.ctx, calc.Title + "Раздел 5, Итого выплат.", calc.FileName, "Р5ИТОГ",
              run.section5[totals.read < run.section5.size() ? totals.read : 0], "ИтогоВыплат", false);
  // A student's row has no rule beyond its own and is never read again: not stored.
  for (std::size_t n = 0; n < run.section5Rows.size(); ++n) {
    ReadCalcRowFigures(calc.ctx, calc.Title + "Раздел 5, №п/п: " + std::to_string(n + 1), calc.FileName,
                "Р5" + std::to_string(n), run.section5Rows[n], "СуммыВыплатИвознаграждений", false);
  }
  // The format holds no total of section 5 to its rows: a later total that is neither a subtotal nor
  // a grand total stays unchecked.
  if (!totals.off.empty()) calc.File(Unchecked("РСВР5"), kUnreadTotal5);
}

}  // namespace rovlak::calc::rsv2012
