// Section 3 of the calculation in its order (disabled workers, shares of 3.2 to 3.4, mass media,
// income shares of 3.6 to 3.8), and the rule that a filled line 120 needs section 4.
#include <cmath>
#include <string>

#include "calc/common/Numbers.h"
#include "calc/rsv2012/Run.h"
#include "engine/core/Helpers.h"

namespace rovlak::calc::rsv2012 {
namespace {

constexpr std::string_view kMassMedia = "Раздел3_5_ДляОрганизацийСМИ/";

bool FirstPair(std::string_view code) { return code == "92.20" || code == "92.40"; }
bool SecondPair(std::string_view code) { return code == "22.12" || code == "22.13"; }

// Subsection 3.5: each row's share of the total income, and the pairs of activity codes that must
// hold the largest share. The working figures are Doubles, so that a tie stays a tie.
void MassMedia(const Run& run) {
  const CalcContext& calc = run.calc;
  const xml::Node section = run.section3.front();
  const xml::NodeList rows = section.SelectNodes(std::string(kMassMedia) + "СведенияПоВидуДеятельности");
  if (rows.empty()) return;
  const double total =
      static_cast<double>(ParseAmount(section.SelectSingleNode(std::string(kMassMedia) + "ИтогоПоВсемВидамДеятельности").Text()));
  if (total == 0) {
    // The total is the income column's.
    calc.File(Error30("РСВР3", 0, 3),
              "Значение \"Итого по всем видам деятельности\" раздела 3.5 не может равнятся нулю, если заполнена хотя бы "
              "одна строка в данном разделе ");
    return;
  }
  double largestOther = 0, firstPair = 0, secondPair = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const xml::Node& row = rows[i];
    const double share = static_cast<double>(ParseAmount(row.SelectSingleNode("ДоляДохода").Text()));
    const xml::Node income = row.SelectSingleNode("ДоходыПоВидуЭД");
    const double computed = income ? static_cast<double>(ParseAmount(income.Text()) / total * 100) : 0;
    const std::string code = row.SelectSingleNode("КодПоОКВЭД").Text();
    if (!FirstPair(code) && !SecondPair(code) && share > largestOther) largestOther = share;
    if (FirstPair(code)) firstPair = firstPair + share;
    if (SecondPair(code)) secondPair = secondPair + share;
    if (std::fabs(static_cast<long double>(share) - computed) > 1.0L) {
      FileFinding(calc.ctx, calc.Title + " Раздел 3.5, №п/п: " + std::to_string(i + 1), calc.FileName,
                  Error30("РСВР3", 0, 4),
                  "Значение графы 4  должно быть равно графа 3/Итого*100 (Указано в РСВ :" + F5(share) +
                      ", Расчитано: " + F5(computed) + ")");
    }
  }
  if (largestOther >= firstPair && largestOther >= secondPair) {
    FileFinding(calc.ctx, calc.Title + " Раздел 3.5", calc.FileName, Finding{"РСВР3", "30", "30", 0, 4},
                "Доля дохода приходящаяся на ОКВЭДы 92.20 + 92.40, или 22.12 + 22.13 должна быть наибольшей  ");
  }
}

}  // namespace

void Section3(Run& run) {
  DisabledWorkers(run);
  Shares32To34(run);
  MassMedia(run);
  Shares36To38(run);
}

void Line120Rule(Run& run) {
  long double sum = 0;
  for (std::string_view c : {"3", "4", "5", "6", "7"}) sum += run.calc.Value("120", c);
  if (sum > 0.001L && run.section4.empty())
    run.calc.File(Finding{"РСВР3", "30", "30", 120, 3}, "Если заполнена строка 120 РСВ-1, должен присутствовать раздел 4");
}

}  // namespace rovlak::calc::rsv2012
