// Section 3 of the calculation in its order (disabled workers, shares of 3.2 to 3.4, mass media,
// income shares of 3.6 to 3.8), and the rule that a filled line 120 needs section 4.
#include <string>

#include "calc/common/MassMedia.h"
#include "calc/common/Numbers.h"
#include "calc/rsv2012/Run.h"
#include "engine/core/Helpers.h"

namespace rovlak::calc::rsv2012 {
namespace {

constexpr std::string_view kMassMedia = "Раздел3_5_ДляОрганизацийСМИ/";

// Subsection 3.5: each row's share of the total income, and the pairs of activity codes that must
// hold the largest share.
void MassMedia(const Run& run) {
  const CalcContext& calc = run.calc;
  const xml::Node section = run.section3.front();
  const xml::NodeList rows = section.SelectNodes(std::string(kMassMedia) + "СведенияПоВидуДеятельности");
  const xml::NodeList blocks = section.SelectNodes(kMassMedia.substr(0, kMassMedia.size() - 1));
  if (rows.empty()) {
    FileTotalWithoutActivities(calc, "3.5", blocks);
    return;
  }
  const double total =
      static_cast<double>(ParseAmount(section.SelectSingleNode(std::string(kMassMedia) + "ИтогоПоВсемВидамДеятельности").Text()));
  FileUnreadActivityTotals(calc, "3.5", blocks);
  if (total == 0) {
    // The total is the income column's.
    FileZeroActivityTotal(calc, "3.5", 3);
    return;
  }
  LargestShare largest;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ActivityRow row = ReadActivityRow(rows[i], "ДоляДохода", total);
    largest.Add(row.code, row.share);
    if (AmountsDiffer(row.share.ToDouble(), row.computed, 1.0L)) {
      FileFinding(calc.ctx, calc.Title + " Раздел 3.5, №п/п: " + std::to_string(i + 1), calc.FileName,
                  Error30("РСВР3", 0, 4),
                  "Значение графы 4  должно быть равно графа 3/Итого*100 (Указано в РСВ :" + F5(row.share.ToDouble()) +
                      ", Расчитано: " + F5(row.computed) + ")");
    }
  }
  largest.Check(calc, "3.5");
}

}  // namespace

void Section3(Run& run) {
  DisabledWorkers(run);
  Shares32To34(run);
  MassMedia(run);
  Shares36To38(run);
}

void Line120Rule(Run& run) {
  fmt::Amount sum;
  for (std::string_view c : {"3", "4", "5", "6", "7"}) sum += run.calc.Figure("120", c);
  if (AmountExceeds(sum, fmt::Amount(), 0.001L) && run.section4.empty())
    run.calc.File(Finding{"РСВР3", "30", "30", 120, 3}, "Если заполнена строка 120 РСВ-1, должен присутствовать раздел 4");
}

}  // namespace rovlak::calc::rsv2012
