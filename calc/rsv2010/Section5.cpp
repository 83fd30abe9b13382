// Section 5 of a 2010-2011 calculation (the pension debt as at 31.12.2009) and the identities of
// section 1: against itself and, transposed, against the accruals of sections 2 and 3.
#include <string>

#include "calc/common/Comparison.h"
#include "calc/common/Debt2009.h"
#include "calc/common/Numbers.h"
#include "calc/common/Section1.h"
#include "calc/rsv2010/Run.h"
#include "engine/core/Context.h"
#include "engine/core/Helpers.h"

namespace rovlak::calc::rsv2010 {
namespace {

// Works last, on what the earlier stages left in ReportValues: the "sum" cells of section 2 and
// the accrual lines of section 3. Section5Stage reads and checks the debt lines if the section
// exists, then compares section 1 with those accruals in every case.
constexpr std::string_view kSection1Columns[] = {"3", "4", "5", "6"};

void CheckSection1(const CalcContext& calc) {
  const auto text = [](std::string_view prefix, int number) { return std::string(prefix) + std::to_string(number); };
  for (int i = 0; i <= 3; ++i) {
    const std::string source = std::to_string(i + 3);  // the column of sections 2 and 3
    for (int j = 3; j <= 6; ++j) {
      const std::string column = std::to_string(j);
      if (i == 0 && calc.Value("100", column) != 0 && calc.YearText == "2010")
        calc.File(Error30(kGroup1, 100, j),
                  "Строка 100 графа " + column + " в  Расчете за 2010 год должна быть равна \"0\" ");
      const std::string part = std::to_string(j - 2);
      // The "sum" cell covers all tariff subsections; the plain cell of the line is read anew for
      // each of them.
      const fmt::Amount accrued = Read(calc.ctx, {text("24", j - 2), source, "sum"}) +
                                  calc.Figure(text("34", j - 2), source) + calc.Figure(text("39", j - 2), source);
      const std::string line = text("11", i);
      if (!AmountsDiffer(calc.Figure(line, column), accrued, 0.001L)) continue;
      calc.File(Error30(kGroup1, 110 + i, j),
                "Значение показателя строки " + line + " графы " + column +
                    " должно быть равно сумме показателей: Раздел 2, строка 24" + part + ", графа " + source +
                    ";Раздел 3, строка 34" + part + ", графа " + source + "; Раздел 3, строка 39" + part + ", графа " +
                    source);
    }
  }
  CheckColumnRules(calc, Section1Identities(), kSection1Columns, Error30(kGroup1), 0.001L);
}

}  // namespace

void CheckDebtLines(const CalcContext& calc, const xml::NodeList& List) {
  ReadDebt2009(calc.ctx, List.front());
  for (int c = 3; c <= 4; ++c) {
    const std::string_view column = kSection1Columns[c - 3];
    Evaluate(calc, {{"530", column}, {{+1, {"510", column}}, {-1, {"520", column}}}, Compare::Differs, 0.001L,
                    Error30(kGroup5, 530, c),
                    "Строка 530 графа {c} должна быть равна разности граф {c} строк 510 и 520, ожидаемое значение: {x}, "
                    "текущее значение: {S}"});
  }
}

void Section5Stage(Run& run) {
  if (!run.section5.empty()) CheckDebtLines(run.calc, run.section5);
  CheckSection1(run.calc);
}

}  // namespace rovlak::calc::rsv2010
