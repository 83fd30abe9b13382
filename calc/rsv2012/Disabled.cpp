// Subsection 3.1: the disabled workers of a reduced tariff, their payments against the total row
// and against lines 201 to 203 of the tariff-03 subsection, and their certificates' dates.
#include <string>

#include "calc/common/Comparison.h"
#include "calc/common/Unchecked.h"
#include "calc/rsv2012/Run.h"
#include "engine/core/Context.h"
#include "platform/format/format.h"
#include "rates/CalcRow.h"

namespace rovlak::calc::rsv2012 {
namespace {

constexpr std::string_view kColumns[] = {"3", "4", "5", "6"};
const Finding kFinding = Error30("РСВР3");

double DateOf(const xml::Node& holder, std::string_view element) {
  double date = 0;
  const xml::Node n = holder.SelectSingleNode(element);
  return n && fmt::TryStrToDate(n.Text(), date) ? date : 0;
}

// An issue date after the expiry date; a missing or unreadable date is the zero date. The holder
// is the worker (one pair of dates) or one of the worker's certificates.
void CheckDates(const Run& run, const xml::Node& holder, const std::string& title) {
  if (DateOf(holder, "ДатаВыдачиСправки") > DateOf(holder, "ДатаОкончанияДействия"))
    FileFinding(run.calc.ctx, title, run.calc.FileName, kFinding,
                "Значение графы дата выдачи должно быть меньше значения в графе дата окончания действия ");
}

}  // namespace

void DisabledWorkers(Run& run) {
  const CalcContext& calc = run.calc;
  const xml::Node section = run.section3.front();
  const std::string subsection(run.profile.section31Element);
  // The workers of every element of the subsection, the total the first one found.
  const xml::NodeList workers = section.SelectNodes(subsection + "/СведенияОработникеИнвалиде");
  const xml::NodeList blocks = section.SelectNodes(subsection);
  if (workers.empty()) {
    // The total is checked against the workers alone.
    if (AnyTotalHoldsFigures(blocks, "ИтогоВыплат"))
      calc.File(Unchecked("РСВР3"),
                "Строка «Итого выплат» подраздела 3.1 не проверена: в подразделе не указан ни один работник");
    return;
  }
  ReadCalcRow(calc.ctx, calc.Title, calc.FileName, "ИТОГ", section, subsection + "/ИтогоВыплат", false);
  // A worker's row is read for its findings and its sums; nothing reads it again, so it is not stored.
  fmt::Amount sums[4];
  for (std::size_t i = 0; i < workers.size(); ++i) {
    const xml::Node& worker = workers[i];
    const std::string title = calc.Title + "Раздел 3, №п/п: " + std::to_string(i + 1);
    const std::string line = "P" + std::to_string(i);
    const CalcRowFigures row =
        ReadCalcRowFigures(calc.ctx, title, calc.FileName, line, worker, "СуммыВыплатИвознаграждений", true);
    for (int c = 0; c < 4; ++c) sums[c] += row.columns[c];
    if (!run.profile.certificateList) {
      CheckDates(run, worker, title);
      continue;
    }
    // Certificate j's dates are the first ones under the j-th certificate element.
    for (const xml::Node& certificate : worker.SelectNodes("СведенияИзСправки")) CheckDates(run, certificate, title);
  }
  for (int c = 0; c < 4; ++c) calc.ctx.ReportValues->Items("P")->Items(kColumns[c])->Items("SUM")->SetAsAmount(sums[c]);
  for (std::string_view c : kColumns) {
    const int column = fmt::StrToIntDef(c, 0);
    const std::string shown = std::to_string(column + 2);
    const Finding at = kFinding.At(0, column + 2);
    CheckTotalAgainstRows(calc, at, "Итого выплат", "3.1", shown, {"P", c, "SUM"}, {"ИТОГ", c});
    const std::string text = "Значение строки \"Итого выплат\" раздела 3.1, графы {c} должно быть равно сумме значений "
                             "строк 201,202,203 по графе " +
                             std::string(c) +
                             " раздела 2 формы РСВ-1 с кодом тарифа 03., ожидаемое значение: {X}, текущее значение: {S}";
    Evaluate(calc, {{"ИТОГ", c}, {{+1, {"31SVERKA", c}}}, Compare::Differs, 0.001L, at, text, shown});
  }
  FileUnreadTotals(calc, Unchecked("РСВР3"), blocks, "ИтогоВыплат", TotalRead::FirstFound,
                   "Строка «Итого выплат» подраздела 3.1 не проверена: проверяется только первая такая строка "
                   "подраздела");
}

}  // namespace rovlak::calc::rsv2012
