// The closing checks of section 1: its accruals against section 2 over all tariff subsections,
// its own identities, and its additional accruals against the section-4 total.
#include <string>

#include "calc/common/Comparison.h"
#include "calc/common/Section1.h"
#include "calc/rsv2012/Run.h"
#include "engine/core/Context.h"
#include "platform/text/text.h"

namespace rovlak::calc::rsv2012 {
namespace {

const Finding kFinding = Error30("РСВР1");

// Section-1 lines of the accruals by period and month, beside the section-2 column they take.
constexpr std::pair<std::string_view, std::string_view> kAccruals[] = {
    {"110", "3"}, {"111", "4"}, {"112", "5"}, {"113", "6"}};

void AgainstSection2(const Run& run) {
  const CalcContext& calc = run.calc;
  for (const auto& [line, source] : kAccruals) {
    for (const Section2Source& s : run.profile.section2Sources) {
      std::vector<Term> terms;
      for (std::string_view l : s.lines) terms.push_back({+1, {l, source, "sum"}});
      std::string text = text::ReplaceAll(text::ReplaceAll(s.opening, "{line}", line), "{source}", source);
      text += "{s}, Расчитано: {x})";
      // std::stoi throws on text that is not a number, so line codes and column keys in the tables
      // must stay numeric.
      const Finding at = kFinding.At(std::stoi(std::string(line)), std::stoi(std::string(s.column)));
      // The term list is empty because the sum is computed separately below; the row supplies the
      // comparison, the tolerance and the message.
      const ComparisonRow row{{line, s.column}, {}, Compare::Differs, 1.0L, at, text};
      const fmt::Amount stated = calc.Figure(line, s.column);
      const fmt::Amount computed = SignedSum(calc.ctx, terms);
      if (Fails(row.compare, stated, computed, row.tolerance)) calc.File(at, RowText(calc.ctx, row, stated, computed));
    }
  }
}

}  // namespace

void Section1Checks(Run& run) {
  const CalcContext& calc = run.calc;
  if (run.profile.line100Rule && calc.YearText == "2013") {
    // At most one finding is filed for the two columns: column 5 is named when it is positive,
    // even if column 6 is too, and column 6 only when it alone is positive.
    const bool fifth = calc.Value("100", "5") > 0;
    if (fifth || calc.Value("100", "6") > 0)
      calc.File(kFinding.At(100, fifth ? 5 : 6), "Строка 100 графы 5,6 в  Расчете за 2013 год должны быть равны \"0\" ");
  }
  AgainstSection2(run);

  if (run.profile.line121Rule) {
    Evaluate(calc, {{"121", "3"}, {{+1, {"р4итог", "6"}}}, Compare::Differs, 0.001L, kFinding.At(121, 3),
                    "Значение показателя строки 121 графы 3 должно быть равно значению указанному в строке «Итого "
                    "доначислено» графы 6 Раздела 4 "});
  }
  // Per column: the identities of lines 114 and 130, line 120 against section 4, those of 144 and 150.
  const std::span<const ColumnRule> identities = Section1Identities();
  const ColumnRule additional{"120",
                              {{+1, "р4итог", run.profile.section4ColumnOf}},
                              "Значение показателя строки 120 графы {c} должно быть равно значению указанному в строке "
                              "«Итого доначислено» графы {k} Раздела 4 "};
  const std::span<const std::string_view> columns = run.profile.section1Columns;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    for (std::size_t r = 0; r < identities.size(); ++r) {
      if (r == 2) CheckColumnRule(calc, additional, columns, i, kFinding, 0.001L);
      CheckColumnRule(calc, identities[r], columns, i, kFinding, 0.001L);
    }
  }
}

}  // namespace rovlak::calc::rsv2012
