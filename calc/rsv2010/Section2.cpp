// Section 2 of a 2010-2011 calculation: each tariff subsection's rows, their identities, the
// accruals at the tariff's rates over the period and month by month, and the totals that section 1
// and the package check read; then the values that section 3 starts from.
#include <array>
#include <string>

#include "calc/common/Comparison.h"
#include "calc/common/Numbers.h"
#include "calc/rsv2010/Accruals.h"
#include "calc/rsv2010/Run.h"
#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
#include "platform/format/format.h"
#include "rates/CalcRow.h"

namespace rovlak::calc::rsv2010 {
namespace {

// Each tariff subsection passes through the same cells of ReportValues, keyed by line and column:
// CheckSubsection first reads the rows into them, and the facts, identities and accrual rules then
// work from those cells instead of the XML. The next subsection is read into the same cells, so a
// subsection has to be checked completely before the following one starts. What must outlive it is
// added up elsewhere, in the "sum" cells for section 1 and in the package facts. Section2Stage
// runs this loop and then sets the starting values that Section3Stage and the section 1 check rely
// on, so it has to come before both.
struct Row {
  std::string_view line;
  std::string_view path;
};

constexpr Row kRows[] = {
    {"200", "РасчетПоТарифу/ВыплатыИвознаграждения_Всего/РасчетСумм"},
    {"201", "РасчетПоТарифу/ВыплатыИвознаграждения_1966старше/РасчетСумм"},
    {"202", "РасчетПоТарифу/ВыплатыИвознаграждения_1967моложе/РасчетСумм"},
    {"210", "РасчетПоТарифу/НеПодлежащиеОбложениюПоЧ1Ч2Ст9_Всего/РасчетСумм"},
    {"211", "РасчетПоТарифу/НеПодлежащиеОбложениюПоЧ1Ч2Ст9_1966старше/РасчетСумм"},
    {"212", "РасчетПоТарифу/НеПодлежащиеОбложениюПоЧ1Ч2Ст9_1967моложе/РасчетСумм"},
    {"214", "РасчетПоТарифу/НеПодлежащиеОбложениюПоП1Ч3Ст9_1966старше/РасчетСумм"},
    {"215", "РасчетПоТарифу/НеПодлежащиеОбложениюПоП1Ч3Ст9_1967моложе/РасчетСумм"},
    {"216", "РасчетПоТарифу/НеПодлежащиеОбложениюПоСт8_Всего/РасчетСумм"},
    {"217", "РасчетПоТарифу/НеПодлежащиеОбложениюПоСт8_1966старше/РасчетСумм"},
    {"218", "РасчетПоТарифу/НеПодлежащиеОбложениюПоСт8_1967моложе/РасчетСумм"},
    {"220", "РасчетПоТарифу/БазаДляНачисленияСтраховыхВзносовНаОПС_1966старше/РасчетСумм"},
    {"221", "РасчетПоТарифу/БазаДляНачисленияСтраховыхВзносовНаОПС_1967моложе/РасчетСумм"},
    {"230", "РасчетПоТарифу/БазаДляНачисленияСтраховыхВзносовНаОМС/РасчетСумм"},
    {"241", "НачисленоСтраховыхВзносовПоТарифу/НачисленоНаОПСстраховая/РасчетСумм"},
    {"242", "НачисленоСтраховыхВзносовПоТарифу/НачисленоНаОПСнакопительная/РасчетСумм"},
    {"243", "НачисленоСтраховыхВзносовПоТарифу/НачисленоФФОМС/РасчетСумм"},
    {"244", "НачисленоСтраховыхВзносовПоТарифу/НачисленоТФОМС/РасчетСумм"},
};
constexpr std::size_t kFirstAccrual = 14;  // 241

// Column 3 is the total since the start of the period, columns 4 to 6 its last three months. Both
// arrays share one index, so column number c is found at c - 3.
constexpr const char* kColumns[] = {"3", "4", "5", "6"};
constexpr const char* kColumnElements[] = {"СуммаВсегоСначалаРасчетногоПериода", "СуммаПоследние1месяц",
                                           "СуммаПоследние2месяц", "СуммаПоследние3месяц"};

const ColumnRule kIdentities[] = {
    {"200", {{+1, "202"}, {+1, "201"}},
     "Значение показателя строки 200 графы {c} должно быть равно сумме {c} графы строк: 201 и 202"},
    {"210", {{+1, "212"}, {+1, "211"}},
     "Значение показателя строки 210 графы {c} должно быть равно сумме {c} графы строк: 211 и 212"},
    {"216", {{+1, "218"}, {+1, "217"}},
     "Значение показателя строки 216 графы {c} должно быть равно сумме {c} графы строк: 217 и 218"},
    {"220", {{+1, "201"}, {-1, "211"}, {-1, "214"}, {-1, "217"}},
     "Значение показателя строки 220 графы {c} должно быть равно разности {c} графы строк: 201, 211, 214, 217"},
    {"221", {{+1, "202"}, {-1, "212"}, {-1, "215"}, {-1, "218"}},
     "Значение показателя строки 221 графы {c} должно быть равно разности {c} графы строк: 202, 212, 215, 218"},
    {"230", {{+1, "200"}, {-1, "210"}, {-1, "216"}},
     "Значение показателя строки 230 графы {c} должно быть равно разности {c} графы строк: 200, 210, 216"},
};

constexpr AccrualRule kAccruals[] = {
    {"241", AccrualText::TwoCohorts, {{{"221", "СТРАХОВАЯ"}, {"220", "ЗЮК"}}}, {"220", "221"}, &kMonthsHalfAway},
    {"242", AccrualText::Funded, {{{"221", "НАКОП"}, {}}}, {"221", ""}, &kMonthsHalfAway},
    {"243", AccrualText::Medical, {{{"230", "ФФОМС"}, {}}}, {"230", ""}, &kMonthsNudged},
    {"244", AccrualText::Medical, {{{"230", "ТФОМС"}, {}}}, {"230", ""}, &kMonthsNudged},
};

constexpr std::string_view kMonthLines[] = {"200", "201", "202", "210", "211", "212", "214", "215", "216",
                                            "217", "218", "220", "221", "230", "241", "242", "243"};

void CheckSubsection(const CalcContext& calc, const xml::Node& subsection) {
  CheckContext& ctx = calc.ctx;
  // The accruals of every subsection add up for section 1.
  for (std::size_t r = kFirstAccrual; r < std::size(kRows); ++r)
    for (std::size_t c = 0; c < 4; ++c) {
      const std::string path = std::string(kRows[r].path) + "/" + kColumnElements[c];
      const MultiArrayPtr sum = ctx.ReportValues->Items(kRows[r].line)->Items(kColumns[c])->Items("sum");
      // Added to what earlier subsections left: accruals of 100 and 250 give 350. A missing
      // element adds 0.
      sum->SetAsAmount(sum->AsAmount() + ReadAmount(subsection.SelectSingleNode(path).Text()));
    }
  // Has to precede the facts and rules below, which look these figures up by line and column.
  for (const Row& row : kRows) ReadCalcRow(ctx, calc.Title, calc.FileName, row.line, subsection, row.path, false);

  // The totals of the package check: those of organisations of disabled persons apart.
  const std::string code = subsection.SelectSingleNode("КодТарифа").Text();
  // Compared as a number, so "03" and "3" are the same; an empty or non-numeric code becomes 0 and
  // counts among the ordinary tariffs.
  const bool disabledOrg = fmt::StrToIntDef(code, 0) == 3;
  const auto v = [&](const char* line) { return calc.Figure(line, "3"); };
  AddFact(calc, disabledOrg ? "300SVERKA" : "200SVERKA", (((v("200") - v("210")) - v("214")) - v("215")) - v("216"));
  AddFact(calc, disabledOrg ? "320SVERKA" : "220SVERKA", v("221") + v("220"));
  AddFact(calc, disabledOrg ? "300" : "200", v("200"));
  AddFact(calc, disabledOrg ? "310" : "210", v("210"));
  AddFact(calc, disabledOrg ? "316" : "216", v("216"));

  const std::string& year = calc.YearText;
  for (const AccrualRule& rule : kAccruals)
    CheckPeriodAccrual(calc, rule, year, code, {kGroup2, rule.line == "244" ? "10" : "30", "30"});
  for (int c = 3; c <= 6; ++c) {
    const std::string_view column[] = {kColumns[c - 3]};
    CheckColumnRules(calc, kIdentities, column, Error30(kGroup2), 0.001L);
    // Column 3 takes part in the identities but not in the monthly accruals: its accrual was
    // compared by CheckPeriodAccrual above.
    if (c == 3) continue;
    for (const AccrualRule& rule : kAccruals) CheckMonthAccrual(calc, rule, year, code, c, Error30(kGroup2));
  }
  CheckMonthsWithinPeriod(calc, kMonthLines, kGroup2);
}

}  // namespace

void Section2Stage(Run& run) {
  const CalcContext& calc = run.calc;
  for (const xml::Node& subsection : run.section2) CheckSubsection(calc, subsection);

  // Section 3 starts from zero contributions and the number of disabled workers' records of the
  // tables that section 4 checks.
  for (const char* line : {"391", "392", "393", "394", "341", "342", "343", "344"})
    for (const char* c : kColumns) calc.ctx.ReportValues->Items(line)->Items(c)->SetAsFloat(0);
  // Counted here because section 3 needs the number for its tolerance before section 4 has been
  // read: 3 records allow 1.5 roubles.
  const double records = static_cast<double>(DisabledWorkerRows(run).size());
  calc.ctx.ReportValues->Items("P")->Items("SUM")->SetAsFloat(records);
}

}  // namespace rovlak::calc::rsv2010
