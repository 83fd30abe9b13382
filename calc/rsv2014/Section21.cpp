// Section 2.1: one subsection per tariff code, each read into ReportValues (its rows and their
// totals over the subsections), its tariff code checked against the others and against section 3,
// then its lines against each other (LineRules.cpp).
#include <algorithm>
#include <array>
#include <string>

#include "calc/common/Numbers.h"
#include "calc/rsv2014/Run.h"
#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
#include "rates/CalcRow.h"

namespace rovlak::calc::rsv2014 {
namespace {

constexpr Finding kError = Error30("РСВР2");
constexpr Finding kWarning20{"РСВР2", "20", "20"};
constexpr std::string_view kColumns[] = {"3", "4", "5", "6"};

// A reduced tariff and the subsection of section 3 that must be filled for it (either of two,
// where two are named).
struct Section3Need {
  unsigned formats;
  Years years;
  std::string_view code;
  std::array<std::string_view, 2> subsections;
  Finding finding;
  std::string_view text;
};
constexpr std::string_view k33 = "Раздел3_3_ДляОрганизацийИТ";
constexpr std::string_view k35 = "Раздел3_5_ДляОрганизацийПрименяющихУСН";
constexpr std::string_view k36 = "Раздел3_6_ДляНекоммерческихОрганизацийПрименяющихУСН";
constexpr Section3Need kSection3Needs[] = {
    // The 2014 form before 2015, with its subsections 3.1 to 3.6 and tariffs 03 and 09.
    {kFormat2014, kBefore2015, "03",
     {"Раздел3_1_ДляОбщественныхОрганизацийИнвалидов",
      "Раздел3_2_ДляОрганизацийУставныйКапиталСостоитИзВкладовОбщОргИнвалидов"},
     kWarning20, "Если указан код тарифа 03, то возможно должен быть заполнен и раздел 3.1, либо 3.2"},
    {kFormat2014, kBefore2015, "06", {k33}, kError, "Если указан код тарифа 06, то должен быть заполнен раздел 3.3"},
    {kFormat2014, kBefore2015, "09", {"Раздел3_4_ДляОрганизацийСМИ"}, kError,
     "Если указан код тарифа 09, то должен быть заполнен раздел 3.4"},
    {kFormat2014, kBefore2015, "07", {k35}, kError, "Если указан код тарифа 07, то должен быть заполнен раздел 3.5"},
    {kFormat2014, kBefore2015, "12", {k36}, kError, "Если указан код тарифа 12, то должен быть заполнен раздел 3.6"},
    // From 2015 (the texts keep the printed form's numbering of these subsections).
    {kBothFormats, kFrom2015, "06", {k33}, kError, "Если указан код тарифа 06, то должен быть заполнен раздел 3.1"},
    {kBothFormats, kFrom2015, "07", {k35}, kError, "Если указан код тарифа 07, то должен быть заполнен раздел 3.2"},
    {kBothFormats, kFrom2015, "12", {k36}, kError, "Если указан код тарифа 12, то должен быть заполнен раздел 3.3"},
};

constexpr std::string_view kAbolished[] = {"03", "04", "09", "18", "19", "20"};

void ReadRows(Run& run) {
  CalcContext& calc = run.calc;
  for (const RowSpec& row : run.profile.rows) {
    if (row.fromYear != 0 && calc.Year < row.fromYear) continue;
    ReadCalcRow(calc.ctx, calc.Title, calc.FileName, row.line, run.subsection, row.path, false);
    if (row.accumulated) AccumulateCalcRow(calc.ctx, calc.Title, calc.FileName, row.line, run.subsection, row.path, false);
  }
}

bool FillsNeed(const Run& run, const Section3Need& need) {
  const std::string section3 = std::string(run.profile.section3Element) + "/";
  return std::any_of(need.subsections.begin(), need.subsections.end(), [&](std::string_view s) {
    return !s.empty() && run.calc.Has(section3 + std::string(s));
  });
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
    for (std::string_view c : kColumns) line200->Items(c)->SetAsAmount(calc.Figure("200", c));
  }
  for (const Section3Need& need : kSection3Needs)
    if (code == need.code && run.Applies(need.formats, need.years) && !FillsNeed(run, need))
      calc.File(need.finding, need.text);
  if (calc.Year >= 2015 && std::find(std::begin(kAbolished), std::end(kAbolished), code) != std::end(kAbolished))
    calc.File(kError, "Указанный код тарифа (" + code + ") отменен с 01.01.2015 года");
}

}  // namespace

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
