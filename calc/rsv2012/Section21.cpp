// The section-2.1 passes: one per tariff subsection, each reading the subsection's rows and
// adding its figures to the running totals and tariff-group sums, then running its rules.
#include <string>

#include "calc/rsv2012/Run.h"
#include "engine/core/Context.h"
#include "rates/CalcRow.h"

namespace rovlak::calc::rsv2012 {
namespace {

bool IsGeneralTariff(std::string_view code) { return code == "01" || code == "52" || code == "53"; }

void ReadRows(Run& run) {
  const CalcContext& calc = run.calc;
  for (const RowSpec& row : run.profile.rows) {
    ReadCalcRow(calc.ctx, calc.Title, calc.FileName, row.line, run.subsection, row.path, false);
    if (row.accumulated) AccumulateCalcRow(calc.ctx, calc.Title, calc.FileName, row.line, run.subsection, row.path, false);
  }
}

// The subsection's figures go to the sums of its tariff group.
void AddToGroup(Run& run) {
  const bool general = IsGeneralTariff(run.subsectionTariffCode);
  const MultiArrayPtr& values = run.calc.ctx.ReportValues;
  if (run.profile.allLgotFlags) values->Items(general ? "ALL_LGOT" : "ALL_NOT_LGOT")->SetAsBoolean(false);
  for (std::string_view line : kGroupSumLines) {
    const MultiArrayPtr sum = values->Items(line)->Items(general ? "NR" : "NotNR");
    fmt::Amount total = sum->AsAmount();
    for (std::string_view c : run.profile.groupSumColumns) total += run.calc.Figure(line, c);
    sum->SetAsAmount(total);
  }
}

// One pass: the head, then the subsection's rules.
void Pass(Run& run) {
  ReadRows(run);
  run.subsectionTariffCode = run.subsection.SelectSingleNode("КодТарифа").Text();
  AddToGroup(run);
  // Tells the package check only that a subsection was read, whatever its code.
  run.calc.ctx.CurrentTariffCode = "01";
  TariffCodeRules(run);
  ColumnRules(run);
  RateRules(run);
}

}  // namespace

void Section21(Run& run) {
  const xml::NodeList subsections = run.profile.subsectionsUnderSection2
                                        ? run.section2.front().SelectNodes("Раздел2_1_РасчетСВпоТарифу")
                                        : run.section2;
  run.calc.ctx.PackageFacts->Items("РСВ")->Items("TARIFSCNT")->SetAsInteger(static_cast<std::int32_t>(subsections.size()));
  if (run.profile.allLgotFlags) {
    run.calc.ctx.ReportValues->Items("ALL_LGOT")->SetAsBoolean(true);
    run.calc.ctx.ReportValues->Items("ALL_NOT_LGOT")->SetAsBoolean(true);
  }
  for (const xml::Node& subsection : subsections) {
    run.subsection = subsection;
    Pass(run);
  }
}

}  // namespace rovlak::calc::rsv2012
