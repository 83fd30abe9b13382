// Section 3 of a 2010-2011 calculation: contributions at the reduced tariffs of disabled workers
// and of workers in activity taxed under ЕНВД (the latter only for 2010).
#include <string>

#include "calc/common/Comparison.h"
#include "calc/rsv2010/Accruals.h"
#include "calc/rsv2010/Run.h"
#include "engine/core/Context.h"
#include "rates/CalcRow.h"

namespace rovlak::calc::rsv2010 {
namespace {

constexpr const char* kDisabledTable = "РасчетПоВыплатамРаботникамИнвалидам";
constexpr const char* kDisabledAccruals = "НачисленоСтраховыхВзносовВпользуРаботниковИнвалидов";
constexpr const char* kEnvdTable = "РасчетПоВыплатамРаботникамЕНВД";
constexpr const char* kEnvdAccruals = "НачисленоСтраховыхВзносовВпользуРаботниковЕНВД";

// A row is found at table/element/РасчетСумм under the section node. Table and element are kept
// apart because the two halves of the section use the same element names under different tables.
struct Row {
  std::string_view line;
  const char* table;
  const char* element;
};

constexpr Row kRows[] = {
    {"300", kDisabledTable, "ВыплатыИвознаграждения_Всего"},
    {"301", kDisabledTable, "ВыплатыИвознаграждения_1966старше"},
    {"302", kDisabledTable, "ВыплатыИвознаграждения_1967моложе"},
    {"310", kDisabledTable, "НеПодлежащиеОбложениюПоЧ1Ч2Ст9_Всего"},
    {"311", kDisabledTable, "НеПодлежащиеОбложениюПоЧ1Ч2Ст9_1966старше"},
    {"312", kDisabledTable, "НеПодлежащиеОбложениюПоЧ1Ч2Ст9_1967моложе"},
    {"314", kDisabledTable, "НеПодлежащиеОбложениюПоП1Ч3Ст9_1966старше"},
    {"315", kDisabledTable, "НеПодлежащиеОбложениюПоП1Ч3Ст9_1967моложе"},
    {"316", kDisabledTable, "НеПодлежащиеОбложениюПоСт8_Всего"},
    {"317", kDisabledTable, "НеПодлежащиеОбложениюПоСт8_1966старше"},
    {"318", kDisabledTable, "НеПодлежащиеОбложениюПоСт8_1967моложе"},
    {"320", kDisabledTable, "БазаДляНачисленияСтраховыхВзносовНаОПС_1966старше"},
    {"321", kDisabledTable, "БазаДляНачисленияСтраховыхВзносовНаОПС_1967моложе"},
    {"330", kDisabledTable, "БазаДляНачисленияСтраховыхВзносовНаОМС"},
    {"341", kDisabledAccruals, "НачисленоНаОПСстраховая"},
    {"342", kDisabledAccruals, "НачисленоНаОПСнакопительная"},
    {"343", kDisabledAccruals, "НачисленоФФОМС"},
    {"344", kDisabledAccruals, "НачисленоТФОМС"},
    {"350", kEnvdTable, "ВыплатыИвознаграждения_Всего"},
    {"351", kEnvdTable, "ВыплатыИвознаграждения_1966старше"},
    {"352", kEnvdTable, "ВыплатыИвознаграждения_1967моложе"},
    {"360", kEnvdTable, "НеПодлежащиеОбложениюПоЧ1Ч2Ст9_Всего"},
    {"361", kEnvdTable, "НеПодлежащиеОбложениюПоЧ1Ч2Ст9_1966старше"},
    {"362", kEnvdTable, "НеПодлежащиеОбложениюПоЧ1Ч2Ст9_1967моложе"},
    {"363", kEnvdTable, "НеПодлежащиеОбложениюПоСт8_Всего"},
    {"364", kEnvdTable, "НеПодлежащиеОбложениюПоСт8_1966старше"},
    {"365", kEnvdTable, "НеПодлежащиеОбложениюПоСт8_1967моложе"},
    {"370", kEnvdTable, "БазаДляНачисленияСтраховыхВзносовНаОПС_1966старше"},
    {"371", kEnvdTable, "БазаДляНачисленияСтраховыхВзносовНаОПС_1967моложе"},
    {"380", kEnvdTable, "БазаДляНачисленияСтраховыхВзносовНаОМС"},
    {"391", kEnvdAccruals, "НачисленоНаОПСстраховая"},
    {"392", kEnvdAccruals, "НачисленоНаОПСнакопительная"},
    {"393", kEnvdAccruals, "НачисленоФФОМС"},
    {"394", kEnvdAccruals, "НачисленоТФОМС"},
};

// I1: line 300 within half a rouble per disabled worker's record of section 4.
const ColumnRule kPaymentsOfDisabled[] = {
    {"300", {{+1, "301"}, {+1, "302"}},
     "Значение показателя строки 300 графы {c} должно быть равно сумме {c} графы строк: 301 и 302 (допускается "
     "погрешность 50коп на каждую заполненную строку в разделе 4.1)"},
};
// I2 to I6.
const ColumnRule kDisabled[] = {
    {"310", {{+1, "311"}, {+1, "312"}},
     "Значение показателя строки 310 графы {c} должно быть равно сумме {c} графы строк: 311 и 312"},
    {"316", {{+1, "317"}, {+1, "318"}},
     "Значение показателя строки 316 графы {c} должно быть равно сумме {c} графы строк: 317 и 318"},
    {"320", {{+1, "301"}, {-1, "311"}, {-1, "314"}, {-1, "317"}},
     "Значение показателя строки 320 графы {c} должно быть равно разности {c} графы строк: 301, 311, 314, 317"},
    {"321", {{+1, "302"}, {-1, "312"}, {-1, "315"}, {-1, "318"}},
     "Значение показателя строки 321 графы {c} должно быть равно разности {c} графы строк: 302, 312, 315, 318"},
    {"330", {{+1, "300"}, {-1, "310"}, {-1, "316"}},
     "Значение показателя строки 330 графы {c} должно быть равно разности {c} графы строк: 300, 310, 316"},
};
// I7 to I12.
const ColumnRule kEnvd[] = {
    {"350", {{+1, "351"}, {+1, "352"}},
     "Значение показателя строки 350 графы {c} должно быть равно сумме {c} графы строк: 351 и 352"},
    {"360", {{+1, "361"}, {+1, "362"}},
     "Значение показателя строки 360 графы {c} должно быть равно сумме {c} графы строк: 361 и 362"},
    {"363", {{+1, "364"}, {+1, "365"}},
     "Значение показателя строки 363 графы {c} должно быть равно сумме {c} графы строк: 364 и 365"},
    {"370", {{+1, "351"}, {-1, "361"}, {-1, "364"}},
     "Значение показателя строки 370 графы {c} должно быть равно разности {c} графы строк: 351, 361, 364"},
    {"371", {{+1, "352"}, {-1, "362"}, {-1, "365"}},
     "Значение показателя строки 371 графы {c} должно быть равно разности {c} графы строк: 352, 362, 365"},
    {"380", {{+1, "350"}, {-1, "360"}, {-1, "363"}},
     "Значение показателя строки 380 графы {c} должно быть равно разности {c} графы строк: 350, 360, 363"},
};

// D1 to D4 and M1 to M4; M5 to M8.
constexpr AccrualRule kDisabledAccrualRules[] = {
    {"341", AccrualText::TwoCohorts, {{{"320", "ЗЮК"}, {"321", "СТРАХОВАЯ"}}}, {"320", "321"}, &kMonthsHalfAway},
    {"342", AccrualText::Funded, {{{"321", "НАКОП"}, {}}}, {"321", ""}, &kMonthsHalfAway},
    {"343", AccrualText::Medical, {{{"330", "ФФОМС"}, {}}}, {"330", ""}, &kMonthsNudged},
    {"344", AccrualText::Medical, {{{"330", "ТФОМС"}, {}}}, {"330", ""}, &kMonthsNudged},
};
constexpr AccrualRule kEnvdAccrualRules[] = {
    {"391", AccrualText::TwoCohorts, {{{"370", "ЗЮК"}, {"371", "СТРАХОВАЯ"}}}, {"370", "371"}, &kMonthsHalfAway},
    {"392", AccrualText::Funded, {{{"371", "НАКОП"}, {}}}, {"371", ""}, &kMonthsHalfAway},
    {"393", AccrualText::Medical, {{{"380", "ФФОМС"}, {}}}, {"380", ""}, &kMonthsNudged},
    {"394", AccrualText::Medical, {{{"380", "ТФОМС"}, {}}}, {"380", ""}, &kMonthsNudged},
};

// Indexed by column number minus 3, so the loop over columns 3 to 6 stays within the four entries.
constexpr const char* kColumns[] = {"3", "4", "5", "6"};

// Filed at most once per calculation, whether one of the two tables is present or both.
constexpr const char* kE1 =
    "Разделы \"РасчетПоВыплатамРаботникамЕНВД\" и \"НачисленоСтраховыхВзносовВпользуРаботниковЕНВД\" должны "
    "отсутствовать в отчетном периоде позже 2010 г.";

}  // namespace

// On the early return the zeros written by Section2Stage stand, and section 1 is then compared
// with the accruals of section 2 alone.
void Section3Stage(Run& run) {
  if (run.section3.empty()) return;
  const CalcContext& calc = run.calc;
  // Further nodes in the list, if there are any, are not read.
  const xml::Node section = run.section3.front();
  for (const Row& row : kRows)
    ReadCalcRow(calc.ctx, calc.Title, calc.FileName, row.line, section,
                std::string(row.table) + "/" + row.element + "/РасчетСумм", false);

  // Column 3 only: the package facts are built from period totals, not from months.
  const auto v = [&](const char* line) { return calc.Figure(line, "3"); };
  // The same keys receive the subsections of tariff code 3 in section 2, so these amounts are
  // added to theirs. The ЕНВД lines contribute nothing to the facts.
  AddFact(calc, "300", v("300"));
  AddFact(calc, "310", v("310"));
  AddFact(calc, "316", v("316"));
  AddFact(calc, "300SVERKA", v("300") - v("310") - v("314") - v("315") - v("316"));
  AddFact(calc, "320SVERKA", v("320") + v("321"));

  const std::string& year = calc.YearText;
  // A subsection of section 2 passes its own tariff code here. Section 3 has none, so the fixed
  // key "3РАЗДЕЛ" takes its place, and "05" does so for the ЕНВД months below.
  for (const AccrualRule& rule : kDisabledAccrualRules)
    CheckPeriodAccrual(calc, rule, year, "3РАЗДЕЛ", {kGroup2, "30", "30"});

  // The ЕНВД tables belong to 2010: the year of the report's own root decides.
  const bool envdChecked = calc.Year < 2011;
  // The count stored by Section2Stage, not a sum of money; it is 0 when section 4 lists no
  // disabled worker.
  const double records = calc.ctx.ReportValues->Items("P")->Items("SUM")->AsFloat();
  for (int c = 3; c <= 6; ++c) {
    const std::string_view column[] = {kColumns[c - 3]};
    CheckColumnRules(calc, kPaymentsOfDisabled, column, Error30(kGroup3), 0.5L * records);
    // The remaining identities get no rounding allowance: a difference of one kopeck already
    // exceeds this tolerance.
    CheckColumnRules(calc, kDisabled, column, Error30(kGroup3), 0.001L);
    // The period column was compared with its accrual before the loop, so only columns 4 to 6 are
    // left.
    if (c > 3)
      for (const AccrualRule& rule : kDisabledAccrualRules) CheckMonthAccrual(calc, rule, year, "3РАЗДЕЛ", c, Error30(kGroup2));
    // A report without a year has Year 0 and therefore goes through the ЕНВД rules as one for 2010
    // does.
    if (!envdChecked) continue;
    CheckColumnRules(calc, kEnvd, column, Error30(kGroup3), 0.001L);
    if (c > 3)
      for (const AccrualRule& rule : kEnvdAccrualRules) CheckMonthAccrual(calc, rule, year, "05", c, Error30(kGroup2));
  }

  // Presence of the element is enough, even if its figures are zero. Year 0 does not lead here, as
  // the test asks for a year above 2010.
  if ((section.Count(kEnvdTable) > 0 || section.Count(kEnvdAccruals) > 0) && calc.Year > 2010)
    calc.File({kGroup3, "", "10"}, kE1);

  // One entry shorter than the table: 33 of its 34 lines, from 300 to 393. The views point at
  // string literals, so they stay valid for the call.
  std::string_view lines[std::size(kRows) - 1];
  for (std::size_t i = 0; i + 1 < std::size(kRows); ++i) lines[i] = kRows[i].line;
  // The ЕНВД lines take part in every year, unlike in the rules inside the loop.
  CheckMonthsWithinPeriod(calc, lines, kGroup3);
}

}  // namespace rovlak::calc::rsv2010
