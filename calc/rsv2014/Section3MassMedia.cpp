// Section 3 of the 2014 form, subsection 3.4: the right of a mass-media organisation to tariff 09.
// Its activity rows drive it: each row's share against its income's part of the total, the rows
// against the total, and the groups 92.20 + 92.40 or 22.12 + 22.13 bringing the largest share.
#include <string>

#include "calc/common/Comparison.h"
#include "calc/common/MassMedia.h"
#include "calc/common/Numbers.h"
#include "calc/rsv2014/Section3.h"
#include "engine/core/Context.h"
#include "engine/core/Helpers.h"

namespace rovlak::calc::rsv2014 {
namespace {

// In percentage points: an income of 333 out of 1000 computes as 33.3, so a stated 33 is accepted.
constexpr long double kShareTolerance = 1;
constexpr long double kShareCeiling = 100.000001L;
constexpr long double kIncomeTolerance = 0.001L;
// Far narrower than the tolerance of a single row: three equal rows stated as 33.33 each pass on
// their own but add up to 99.99, which is filed.
constexpr long double kShareTotalTolerance = 0.00001L;

// The new sum is written back to the cell in ReportValues; adding decimal amounts keeps binary
// rounding out of the narrow comparisons that follow.
void Add(const MultiArrayPtr& sum, const fmt::Amount& value) { sum->SetAsAmount(sum->AsAmount() + value); }

}  // namespace

void MassMedia(const Run& run, const xml::Node& section, const Subsection& sub) {
  const CalcContext& calc = run.calc;
  const std::string element(sub.element);
  const MultiArrayPtr sums = calc.ctx.ReportValues->Items("3.4");
  const MultiArrayPtr incomes = sums->Items("3")->Items("sum"), shares = sums->Items("4")->Items("sum");
  // Add accumulates, so both cells must start from zero; doing it before the early returns keeps
  // older sums from surviving them.
  incomes->SetAsAmount(fmt::Amount());
  shares->SetAsAmount(fmt::Amount());
  const xml::NodeList rows = section.SelectNodes(element + "/СведенияПоВидуДеятельности");
  const xml::NodeList blocks = section.SelectNodes(element);
  // True for an absent subsection as well as for one without activity rows; blocks is empty only
  // in the first case. The tariff is not asked for on this path.
  if (rows.empty()) {
    FileTotalWithoutActivities(calc, sub.name, blocks);
    return;
  }
  TariffRule(run, sub);
  const fmt::Amount total = ReadAmount(section.SelectSingleNode(element + "/ИтогоПоВсемВидамДеятельности").Text());
  FileUnreadActivityTotals(calc, sub.name, blocks);
  // Row shares are parts of this total, so with zero there is nothing to divide by, and neither
  // the rows nor their sums are compared.
  if (total.IsZero()) {
    FileZeroActivityTotal(calc, sub.name, 0);
    return;
  }
  LargestShare largest;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ActivityRow row = ReadActivityRow(rows[i], "ДоляДоходовПоВидуЭД", total.ToDouble());
    if (row.hasShare) Add(shares, row.share);
    if (row.hasIncome) Add(incomes, row.income);
    largest.Add(row.code, row.share);
    // The ceiling is tested on the computed share, not the stated one: an income of 1200 against a
    // total of 1000 gives 120 and is filed even if the row states 120.
    if (AmountsDiffer(row.share.ToDouble(), row.computed, kShareTolerance) ||
        AmountExceeds(row.computed, kShareCeiling, 0))
      FileFinding(calc.ctx, calc.Title + " Раздел 3.4, №п/п: " + std::to_string(i + 1), calc.FileName,
                  kSection3Error.At(0, 4),
                  "Значение графы 4 должно быть равно графа 3/Итого*100 и не может быть больше 100%(Указано в РСВ :" +
                      F5(row.share.ToDouble()) + ", Расчитано: " + F5(row.computed) + ")");
  }
  const std::string totalTitle = calc.Title + " Раздел 3.4, Итог: ";
  const fmt::Amount s3 = incomes->AsAmount(), s4 = shares->AsAmount();
  // Only rows that carry an income are in the sum; a gap of one kopeck, 0.01, exceeds the
  // tolerance of 0.001 and is filed.
  if (Fails(Compare::Differs, s3, total, kIncomeTolerance))
    FileFinding(calc.ctx, totalTitle, calc.FileName, kSection3Error.At(0, 3),
                "Значение показателей в строке «Итого по всем видам деятельности» подраздела 3.4 по графе 3 должно быть "
                "равно сумме строк раздела по графе 3(Сумма по строкам :" +
                    F5(s3) + ", Итог: " + F5(total) + ")");
  if (Fails(Compare::Differs, s4, fmt::Amount::Whole(100), kShareTotalTolerance))
    FileFinding(calc.ctx, totalTitle, calc.FileName, kSection3Error.At(0, 4),
                "Значение показателей в строке «Итого по всем видам деятельности» подраздела 3.4 по графе 4 сумма строк "
                "должны быть равна 100.(Сумма по строкам :" +
                    F5(s4) + ")");
  // Has to follow the loop, since the largest share is known only once each row has been added.
  largest.Check(calc, sub.name);
}

}  // namespace rovlak::calc::rsv2014
