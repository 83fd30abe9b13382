// Section 3 of the 2014 form, subsections 3.1 and 3.2: the right of an organisation of disabled
// persons (3.1) or of one whose capital they hold (3.2) to tariff 03, by the disabled persons'
// share of the members, of the average headcount and of the wages, in columns 3 to 6.
#include <string>

#include "calc/common/Numbers.h"
#include "calc/common/Shares.h"
#include "calc/rsv2014/Section3.h"
#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
#include "platform/format/format.h"
#include "rates/CalcRow.h"

namespace rovlak::calc::rsv2014 {
namespace {

struct Row {
  std::string_view line, element;
  bool allowNegative;
};

// Line 334, the wage fund, is the title step's.
constexpr Row kRows31[] = {
    {"321", "ЧисленностьЧленовОрганизации", false},
    {"322", "ЧисленностьИнвалидов", false},
    {"323", "УдельныйВесЧисленности", false},
};
constexpr Row kRows32[] = {
    {"331", "СреднесписочнаяЧисленность", false},
    {"332", "СреднесписочнаяЧисленностьИнвалидов", false},
    {"333", "УдельныйВесЧисленности", false},
    {"335", "ЗарплатаИнвалидов/РасчетСумм", true},
    {"336", "УдельныйВесЗарплатыИнвалидов", false},
};

// Reads the subsection's rows when the section holds it.
bool ReadRows(const Run& run, const xml::Node& section, const Subsection& sub, std::span<const Row> rows) {
  if (!section.SelectSingleNode(sub.element)) return false;
  const CalcContext& calc = run.calc;
  for (const Row& r : rows)
    ReadCalcRow(calc.ctx, calc.Title, calc.FileName, r.line, section,
                std::string(sub.element) + "/" + std::string(r.element), r.allowNegative);
  return true;
}

// A share of 3.1 and 3.2 has no ceiling; a ratio that fails files its text with the figures.
void CheckRatio(const Run& run, const ShareOutcome& s, std::string_view line, int b, std::string_view text) {
  if (s.ratioFails)
    run.calc.File(kSection3Error.At(fmt::StrToIntDef(line, 0), b),
                  "Значение строки " + std::string(line) + " графы " + std::to_string(b) + std::string(text) +
                      StatedAndComputed(V(run, line, b), s.computed));
}

constexpr long double kHeadcountTolerance = 0.001L;

}  // namespace

void DisabledMembers(const Run& run, const xml::Node& section, const Subsection& sub) {
  if (!ReadRows(run, section, sub, kRows31)) return;
  TariffRule(run, sub);
  for (int b = 3; b <= 6; ++b) {
    const double v321 = V(run, "321", b), v322 = V(run, "322", b), v323 = V(run, "323", b);
    const ShareOutcome s = CheckShare({false, 1, kNoCeiling, kNoCeiling, 79.99L}, v322, v321, v323);
    CheckRatio(run, s, "323", b,
               " должно быть равно отношению строк 322 и 321 по данной графе, умноженному на 100% ");
    if (s.belowFloor && v321 != 0)
      run.calc.File(kSection3Caption30.At(323, b), "Если строка 321 графа " + std::to_string(b) +
                                                       " не равна нулю, то значение строки 323 графы " +
                                                       std::to_string(b) + " должно быть больше либо равно 80% " +
                                                       Stated(v323) + ")");
    WholeNotBelowPart(run, "321", "322", b);
  }
}

void DisabledCapital(const Run& run, const xml::Node& section, const Subsection& sub) {
  if (!ReadRows(run, section, sub, kRows32)) return;
  const CalcContext& calc = run.calc;
  // With tariff 03 alone the average headcount is the title page's.
  const std::string tariffs = AsString(calc.ctx.PackageFacts->Items("РСВ")->Lookup("ТАРИФЫ"));
  const long double headcount = calc.Value("ТИТУЛ", "СрСпЧисл");
  if (tariffs == "03" && V(run, "332", 3) != 0 && AmountsDiffer(V(run, "331", 3), headcount, kHeadcountTolerance))
    calc.File(kSection3Error.At(331, 3),
              "Графа 3 строки 331 должна соответствовать данным ячейки «Среднесписочная численность» Титульного листа "
              "(при коде тарифа 03) при условии что стр.332 не равна «0»");
  TariffRule(run, sub);
  for (int b = 3; b <= 6; ++b) {
    const double v331 = V(run, "331", b), v333 = V(run, "333", b);
    MustBePositive(run, kSection3Error, "331", b);
    MustBePositive(run, kSection3Error, "334", b);
    const ShareOutcome persons = CheckShare({true, 1, kNoCeiling, kNoCeiling, 49.99L}, V(run, "332", b), v331, v333);
    CheckRatio(run, persons, "333", b, " должно быть равно отношению строк 332 и 331 по данной графе, умноженному на 100 ");
    WholeNotBelowPart(run, "331", "332", b);
    if (persons.belowFloor && v333 != 0) FloorFinding(run, "333", b, "50");
    // The text names the wage lines the other way round.
    const ShareOutcome wages =
        CheckShare({true, 1, kNoCeiling, kNoCeiling, 24.99L}, V(run, "335", b), V(run, "334", b), V(run, "336", b));
    CheckRatio(run, wages, "336", b, " должно быть равно отношению строк 334 и 335 по данной графе, умноженному на 100 ");
    if (wages.belowFloor && v331 != 0) FloorFinding(run, "336", b, "25");
  }
}

}  // namespace rovlak::calc::rsv2014
