// Section 3: the right to a reduced tariff. Each subsection that the report fills needs its tariff
// code in section 2.1 and states incomes, the share of the qualifying ones and, for information
// technology, a headcount, which are held against their thresholds. The 2014 form has three
// subsections more, with rules of their own (Section3Disabled.cpp, Section3MassMedia.cpp).
#include <string>

#include "calc/common/Numbers.h"
#include "calc/common/Shares.h"
#include "calc/rsv2014/Section3.h"
#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
#include "platform/format/format.h"

namespace rovlak::calc::rsv2014 {
namespace {

constexpr Finding kError = kSection3Error;
// Goes with a share below its floor; the ratio, tariff and whole-against-part findings use kError.
constexpr Finding kCaption30 = kSection3Caption30;
constexpr Finding kWarning20{"РСВР3", "20", "20"};

// Lines of 3.3 and 3.6 name their column elements alike, so both tables draw on these; 3.5 and the
// headcount line have names of their own.
constexpr std::string_view kIncome3 = "СуммаДоходаПоПредшествующему";
constexpr std::string_view kIncome4 = "СуммаДоходаПоТекущему";
constexpr std::string_view kShare3 = "ДоляДоходаПоПредшествующему";
constexpr std::string_view kShare4 = "ДоляДоходаПоТекущему";

// The line codes are also the keys in ReportValues and are repeated as literals in Rules33. A code
// changed here must be changed there too, or V reads a key that was never written and the rules
// judge a zero.
constexpr ShareLine kLines33[] = {
    {"341", "СуммаДоходовПоНКвсего", kIncome3, kIncome4},
    {"342", "СуммаДоходовИТизНих", kIncome3, kIncome4},
    {"343", "ДоляДоходовИТ", kShare3, kShare4},
    {"344", "ЧисленностьРаботниковИТ", "КоличествоЗЛпоПредшествующему", "КоличествоЗЛпоТекущему"},
};
// With no element for column 4, Section3 skips that column, and Rules35 accordingly looks at
// column 3 alone.
constexpr ShareLine kLines35[] = {
    {"361", "СуммаДоходаПоСтатье346_15НКвсего", "СуммаДохода", {}},
    {"362", "СуммаДоходаПоСтатье58ИзНих", "СуммаДохода", {}},
    {"363", "ДоляДоходаПоСтатье58", "ДоляДохода", {}},
};
// Rules36 walks this table for its year-end check, so a line added here falls under that check
// too.
constexpr ShareLine kLines36[] = {
    {"371", "СуммаДоходовВсего", kIncome3, kIncome4},
    {"372", "СуммаДоходовВвидеЦелевыхПоступлений", kIncome3, kIncome4},
    {"373", "СуммаДоходовВвидеГрантов", kIncome3, kIncome4},
    {"374", "СуммаДоходовОтОсуществленияОпределенныхВЭД", kIncome3, kIncome4},
    {"375", "ДоляДоходов", kShare3, kShare4},
};

// Treats columns 3 and 4 alike, except that column 4 must have figures while column 3 may be zero:
// the tests for a positive income, the headcount and the floor of the share all let a zero there
// pass.
void Rules33(const Run& run) {
  const CalcContext& calc = run.calc;
  // The last figure is the floor, set just under the 90 that the text names, so that a share of
  // 89.995 still passes; the two before it are ceilings a hair over 100.
  const ShareRule share{true, 1, 100.000001L, 100.000001L, 89.99L};
  for (int b : {3, 4}) {
    const std::string c = std::to_string(b);
    const double v341 = V(run, "341", b), v342 = V(run, "342", b), v343 = V(run, "343", b), v344 = V(run, "344", b);
    if (b == 4) MustBePositive(run, kError, "342", b);
    const ShareOutcome s = CheckShare(share, v342, v341, v343);
    if (s.ratioFails)
      calc.File(kError.At(343, b), "Значение строки 343 графы " + c +
                                       " должно быть равно отношению строк 342 и 341 по данной графе, умноженному на "
                                       "100 и не может быть больше 100% " +
                                       StatedAndComputed(v343, s.computed));
    // In column 3 the headcount is tested only when it is above 0.001, so 0 passes there but 5 is
    // filed; column 4 is tested whatever it holds. The limit sits just below 7 so that 7 itself
    // passes.
    if (BelowFloor(v344, 6.9999999L, true) && (b == 4 || AmountExceeds(v344, 0, 0.001L)))
      calc.File(kError.At(0, b), "Строка 344 графа " + c + " должна быть больше или равна 7");
    WholeNotBelowPart(run, "341", "342", b);
    if (s.belowFloor && (b == 4 || AmountExceeds(v343, 0, 0.001L))) FloorFinding(run, "343", b, "90");
  }
}

void Rules35(const Run& run) {
  const CalcContext& calc = run.calc;
  const double v361 = V(run, "361", 3), v362 = V(run, "362", 3), v363 = V(run, "363", 3);
  const ShareOutcome s = CheckShare({true, 1, 100, 100, 69.99L}, v362, v361, v363);
  if (s.ratioFails)
    calc.File(kError.At(363, 3), "Значение строки 363 графы 3 должно быть равно отношению строк 362 и 361 по данной "
                                 "графе, умноженному на 100  и не может быть больше 100%" +
                                     StatedAndComputed(v363, s.computed));
  // The subsection has this one column, and a zero share is not excused from the floor as it is in
  // column 3 of 3.3.
  if (s.belowFloor) FloorFinding(run, "363", 3, "70");
  WholeNotBelowPart(run, "361", "362", 3);
}

void Rules36(const Run& run) {
  const CalcContext& calc = run.calc;
  MustBePositive(run, kWarning20, "371", 4);
  const MultiArrayPtr period = calc.ctx.PackageFacts->Items("РСВ")->Lookup("КВАРТАЛ");
  // A quarter of 0 means the full year. With another value each nonzero column 4 line of kLines36
  // gets its own finding, so a report that fills 371 and 375 gets two.
  const bool year = AsString(period) == "0";
  for (const ShareLine& l : kLines36)
    if (!year && V(run, l.line, 4) != 0)
      calc.File(kError.At(fmt::StrToIntDef(l.line, 0), 4),
                "Значение строки " + std::string(l.line) + " графы 4 может быть заполнено только по итогам года");
  for (int b : {3, 4}) {
    const std::string c = std::to_string(b);
    const double v371 = V(run, "371", b), v375 = V(run, "375", b);
    const fmt::Amount sum = run.calc.Figure("372", c) + run.calc.Figure("373", c) + run.calc.Figure("374", c);
    const ShareOutcome s = CheckShare({true, 1, 100, kNoCeiling, 69.99L}, sum.ToLongDouble(), v371, v375);
    if (s.ratioFails)
      calc.File(kError.At(375, b), "Значение строки 375 графы " + c +
                                       " должно быть равно отношению суммы строк 372,373, 374 к строке 371 по данной "
                                       "графе, умноженному на 100 и не может быть больше 100%" +
                                       StatedAndComputed(v375, s.computed));
    // A zero share is let through in both columns, because column 4 stays empty until the year
    // ends.
    if (s.belowFloor && v375 != 0) FloorFinding(run, "375", b, "70");
    // Incomes in kopecks that add up to the total in decimal are equal, whatever binary makes of them.
    if (AmountExceeds(sum, run.calc.Figure("371", c), 0))
      calc.File(kError.At(371, b), "Значение строки 371 графы " + c +
                                       " должно быть больше либо равно сумме стррок 372, 373, 374  по данной графе. "
                                       "(Стр. 371 :" +
                                       F0(v371) + ", Сумма: " + F0(sum) + ")");
  }
}

// In the order of the form; the 2014 form's tariffs 03 and 09 ended with 2014.
constexpr Subsection kSubsections[] = {
    {kFormat2014, "Раздел3_1_ДляОбщественныхОрганизацийИнвалидов", "03", "3.1",
     "Раздел 3.1. не заполняется, т.к. тариф 03 отменен", {}, nullptr, DisabledMembers},
    {kFormat2014, "Раздел3_2_ДляОрганизацийУставныйКапиталСостоитИзВкладовОбщОргИнвалидов", "03", "3.2",
     "Раздел 3.2. не заполняется, т.к. тариф 03 отменен.", {}, nullptr, DisabledCapital},
    {kBothFormats, "Раздел3_3_ДляОрганизацийИТ", "06", "3.3", {}, kLines33, Rules33},
    {kFormat2014, "Раздел3_4_ДляОрганизацийСМИ", "09", "3.4", "Раздел 3.4. не заполняется, т.к. тариф 09 отменен", {},
     nullptr, MassMedia},
    {kBothFormats, "Раздел3_5_ДляОрганизацийПрименяющихУСН", "07", "3.5", {}, kLines35, Rules35},
    {kBothFormats, "Раздел3_6_ДляНекоммерческихОрганизацийПрименяющихУСН", "12", "3.6", {}, kLines36, Rules36},
};

}  // namespace

// The column becomes the text key under which Section3 stored the cell, so 3 is looked up as "3".
double V(const Run& run, std::string_view line, int column) { return run.calc.Value(line, std::to_string(column)); }

// The bracket stays open: StatedAndComputed goes on with the computed figure and closes it, while
// FloorFinding adds the closing bracket itself.
std::string Stated(double v) { return "(Указано в РСВ :" + F5(v); }
std::string StatedAndComputed(double v, double computed) {
  return Stated(v) + ", Расчитано: " + F5(computed) + ")";
}

// Zero and negative figures are filed, while one kopeck, 0.01, passes. The finding carries 0 as
// its line number, so the line is named in the text alone.
void MustBePositive(const Run& run, const Finding& finding, std::string_view line, int b) {
  if (!AmountExceeds(V(run, line, b), 0, 0.00001L))
    run.calc.File(finding.At(0, b), "Строка " + std::string(line) + " графа " + std::to_string(b) + " должна быть больше 0");
}

void WholeNotBelowPart(const Run& run, std::string_view whole, std::string_view part, int b) {
  const double w = V(run, whole, b), p = V(run, part, b);
  if (w < p)
    run.calc.File(kError.At(fmt::StrToIntDef(whole, 0), b),
                  "Значение строки " + std::string(whole) + " графы " + std::to_string(b) +
                      " должно быть больше либо равно значению строки " + std::string(part) + " по данной графе. (Стр. " +
                      std::string(whole) + " :" + F0(w) + ", Стр. " + std::string(part) + ": " + F0(p) + ")");
}

// The percentage goes into the text and is compared with nothing, so a caller that changes its
// floor, such as 89.99, must change its "90" as well.
void FloorFinding(const Run& run, std::string_view line, int b, std::string_view percent) {
  run.calc.File(kCaption30.At(fmt::StrToIntDef(line, 0), b),
                "Значение строки " + std::string(line) + " графы " + std::to_string(b) + " должно быть больше либо равно " +
                    std::string(percent) + "% " + Stated(V(run, line, b)) + ")");
}

void TariffRule(const Run& run, const Subsection& sub) {
  const CalcContext& calc = run.calc;
  // Comes first because the code of a tariff that has ended cannot be expected in section 2.1. The
  // return skips only the second test; the caller's own rules still run.
  if (!sub.abolished.empty() && kFrom2015.Hold(calc.Year)) {
    calc.File(kError, sub.abolished);
    return;
  }
  // The report's tariff codes come from PackageFacts and must have been put there before section 3
  // is checked.
  const std::string tariffs = AsString(calc.ctx.PackageFacts->Items("РСВ")->Lookup("ТАРИФЫ"));
  if (!ListsShareItem(sub.code, tariffs))
    calc.File(kError, "Если заполнен раздел " + std::string(sub.name) +
                          ", то в расчете должен быть подраздел 2.1 раздела 2 с кодом тарифа " + std::string(sub.code));
}

// Reads and checks one subsection at a time, in table order. Only the first section 3 node is
// looked at, and a report without one gets no finding here.
void Section3(Run& run) {
  if (run.section3.empty()) return;
  const xml::Node s = run.section3.front();
  const CalcContext& calc = run.calc;
  for (const Subsection& sub : kSubsections) {
    if (!run.Applies(sub.formats, kEveryYear)) continue;
    // Handed the whole section before any lookup, since such a function has to run even when its
    // subsection is absent.
    if (sub.own) {
      sub.own(run, s, sub);
      continue;
    }
    const xml::Node subsection = s.SelectSingleNode(sub.element);
    if (!subsection) continue;
    TariffRule(run, sub);
    for (const ShareLine& l : sub.lines) {
      // Cells are keyed by line code without the subsection, so codes must not repeat between the
      // tables.
      const MultiArrayPtr line = calc.ctx.ReportValues->Items(l.line);
      for (const auto& [column, element] : {std::pair{"3", l.column3}, std::pair{"4", l.column4}}) {
        if (element.empty()) continue;
        const xml::Node n = subsection.SelectSingleNode(std::string(l.element) + "/" + std::string(element));
        // An absent element is stored as zero, overwriting what the cell held. The value stays a
        // decimal amount, which Rules36 needs for its exact sum.
        line->Items(column)->SetAsAmount(n ? ReadAmount(n.Text()) : fmt::Amount());
      }
    }
    // Waits until the whole table is read, because the rules compare lines with one another. A row
    // of kSubsections without own must have rules, as the pointer is called here.
    sub.rules(run);
  }
}

}  // namespace rovlak::calc::rsv2014
