// The balance checks of the 2014 and 2015 calculations: the last step of the check, after every
// section and the packs of section 2.5 were read. The frame runs the cross-checks with the
// section-6 packs when list 2.5.1 lists any (those over the packs only when every listed pack was
// read), then (in the 2015 form) the rule on line 114, and section 1.
#include "calc/rsv2014/Balances.h"

#include <algorithm>
#include <string>

#include "calc/common/Comparison.h"
#include "calc/common/Numbers.h"
#include "calc/rsv2014/Run.h"
#include "engine/core/Context.h"
#include "engine/core/Helpers.h"

namespace rovlak::calc::rsv2014 {
namespace {

constexpr Finding kCaption30{"РСВР1", "30", "30"};
constexpr Finding kError = Error30("РСВР1");
constexpr Finding kWarning20{"РСВР1", "20", "20"};

Entry Section6(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
  return Entry::In(Store::Section6Totals, a, b, c);
}

// List 2.5.1 against the packs and sections 1 and 2.1; list 2.5.2 against subsection 6.6 and
// section 4.
const ComparisonRow kLists[] = {
    {{"2.5.1", "4"},
     {{+1, Entry::In(Store::PackageFacts, "СЗВ64", "ИСХ", "КОЛИЧЕСТВО")}},
     Compare::Differs,
     0.0005L,
     kCaption30.At(0, 5),
     "Значение «итого», указанное в графе 4 раздела 2.5.1 должно быть равно количеству застрахованных "
     "лиц, на которых заполнены разделы 6 (Указано в разделе 2.5.1 :{s}, Расчитано по разделам 6: {x})"},
    {{"2.5.1", "3"},
     {{+1, Section6("6.5", "sum")}},
     Compare::Differs,
     0.005L,
     kCaption30.At(0, 5),
     "Значение «итого», указанное в графе 3 равно сумме значений, указанных  в подразделе 6.5 с типом "
     "сведений «исходная» по всем разделам 6(Указано в разделе 2.5.1 :{s}, Расчитано по разделам 6.5: {x})"},
    {{"2.5.1", "2"},
     {{+1, {"204", "4", "sum"}}, {+1, {"204", "5", "sum"}}, {+1, {"204", "6", "sum"}}},
     Compare::Differs,
     0.001L,
     kCaption30.At(0, 5),
     "Значение, указанное в графе 2 строки «Итого» должно равняться сумме значений граф 4-6 строки 204 "
     "подраздела 2.1 Расчета по всем кодам тарифов.(Указано в разделе 2.5.1 :{s}, Расчитано по разделам 1 "
     "и 2.1: {x})"},
    {{"2.5.1", "3"},
     {{+1, {"114", "3"}}, {-1, {"206", "4", "sum"}}, {-1, {"206", "5", "sum"}}, {-1, {"206", "6", "sum"}}},
     Compare::Differs,
     0.001L,
     kCaption30.At(0, 5),
     "Значение, указанное в графе 3 строки «Итого», должно равняться  значению  указанному в графе 3 "
     "строки 114 раздела 1 уменьшенному на значения граф 4-6 строки 206 подраздела 2.1(при наличие "
     "нескольких  подразделов 2  участвуют значения граф 4-6 206 каждого из разделов)(Указано в разделе "
     "2.5.1 :{s}, Расчитано по разделам 1 и 2.1: {x})"},
    {{"2.5.2", "4"},
     {{+1, Section6("6.6", "3")}},
     Compare::Differs,
     0.0001L,
     kError.At(0, 4),
     "Значение «Итого» графы 4 равно значению «Итого» графы 3 подраздела 6.6. по всем застрахованным "
     "лицам, на которых заполнены подразделы 6.6(Указано в разделе 2.5.2:{s}, Расчитано: {x})"},
    {{"2.5.2", "5"},
     {{+1, Section6("6.6", "4")}},
     Compare::Differs,
     0.0001L,
     kError.At(0, 4),
     "Значение «Итого» графы 5 равно значению «Итого» графы 4 подраздела 6.6. по всем застрахованным "
     "лицам, на которых заполнены подразделы 6.6(Указано в разделе 2.5.2:{s}, Расчитано: {x})"},
    {{"2.5.2", "6"},
     {{+1, Section6("6.6", "5")}},
     Compare::Differs,
     0.0001L,
     kError.At(0, 4),
     "Значение «Итого» графы 6 равно значению «Итого» графы 5 подраздела 6.6. по всем застрахованным "
     "лицам, на которых заполнены подразделы 6.6(Указано в разделе 2.5.2:{s}, Расчитано: {x})"},
    {{"2.5.2", "4"},
     {{+1, {"р4итог", "6"}}, {-1, {"р4итог", "7"}}},
     Compare::Differs,
     0.001L,
     kWarning20.At(0, 5),
     "Значение «Итого» графы 4 равно разности графы 6 и графы 7 по строке «Итого доначислено» раздела "
     "4(Указано в разделе 2.5.2 :{s}, Расчитано по разделу 4: {x})"},
    {{"2.5.2", "5"},
     {{+1, {"р4итог", "8"}}, {-1, {"р4итог", "9"}}},
     Compare::Differs,
     0.001L,
     kWarning20.At(0, 5),
     "Значение «Итого» графы 5 равно разности графы 8 и графы 9 по строке «Итого доначислено» раздела "
     "4(Указано в разделе 2.5.2 :{s}, Расчитано по разделу 4: {x})"},
    {{"2.5.2", "7"},
     {{+1, Section6("6.6", "количествоЗЛ")}},
     Compare::Differs,
     0.001L,
     kWarning20.At(0, 5),
     "Значение «итого», указанное в графе 7 равно количеству застрахованных лиц, на которых заполнены "
     "разделы 6 с подразделами 6.6(Указано в разделе 2.5.2 :{s}, Расчитано по разделу 6: {x})"},
    {{"2.5.2", "6"},
     {{+1, {"р4итог", "10"}}},
     Compare::Differs,
     0.001L,
     kWarning20.At(0, 6),
     "Значение «Итого» графы 6 равно значению графы 10 по строке «Итого доначислено» раздела 4(Указано в "
     "разделе 2.5.2 :{s}, Расчитано по разделу 4: {x})"},
};

// Whether a row holds a sum over the packs.
bool OverThePacks(const ComparisonRow& row) {
  const auto ofPacks = [](const Entry& e) {
    return e.store == Store::Section6Totals || (e.store == Store::PackageFacts && e.k1 == "СЗВ64");
  };
  return ofPacks(row.stated) ||
         std::any_of(row.computed.begin(), row.computed.end(), [&](const Term& t) { return ofPacks(t.entry); });
}

// The categories of temporarily staying foreigners, summed in this order.
constexpr std::string_view kStaying[] = {"ВПНР", "ВПОИ", "ВПЕН", "ВПИТ", "ВПЭД", "ВПХО", "ВПСИ"};

// Lines 200 and 210 of section 2.1 differ by the payments to temporarily staying foreigners, month
// by month. The rule for a difference with such payments runs only when there are some, the rule
// for one without them only when there are none.
void StayingForeigners(const CalcContext& calc) {
  const Finding warning{"РСВР1", "20", "20"};
  for (int k = 1; k <= 3; ++k) {
    const std::string c = std::to_string(k + 3), row = "40" + std::to_string(k);
    fmt::Amount s;
    for (std::string_view category : kStaying) s += Read(calc.ctx, Entry::Category(category, row, "4"));
    const fmt::Amount l200 = Read(calc.ctx, {"200", c, "sum"}), l210 = Read(calc.ctx, {"210", c, "sum"});
    const fmt::Amount d = l200 - l210;
    if (CompareDifference(s, fmt::Amount(), 0.001L) >= 0) {
      if (Fails(Compare::Differs, d, s, 0.001L))
        calc.File(
            warning.At(200, k + 3),
            "При наличии в графе " + c +
                " подраздела 6.4 раздела 6 с типом «ИСХОДНАЯ» кодов категории застрахованного лица ВПНР, ВПОИ, "
                "ВПЕН, ВПИТ, ВПЭД, ВПХО, ВПСИ должно соблюдаться соотношение: строка 200 минус строка 210 графы " +
                c + " подраздела 2.1 по всем кодам тарифов  равно сумма строк по " + std::to_string(k) +
                " месяцу графы 4 по всем подразделам 6.4 с кодами категории застрахованного лица ВПНР, ВПОИ, "
                "ВПЕН, ВПИТ, ВПЭД, ВПХО, ВПСИ(Указано в РСВ :" +
                F(d) + ", Расчитано: " + F(s) + ")");
    } else if (AmountsDiffer(d, fmt::Amount(), 0.001L)) {
      calc.File(warning.At(200, k + 3),
                "В случае если в разделе 6 с типом «ИСХОДНАЯ» отсутствуют коды категории застрахованного лица ВПНР, "
                "ВПОИ, ВПЕН, ВПИТ, ВПЭД, ВПХО, ВПСИ показатель строки 200 графы " +
                    c + " должен быть равен показателю строки 210 по той же графе(Строка 200 :" + F(l200) +
                    ", Строка 210: " + F(l210) + ")");
    }
  }
}

// Accruals in line 114 of a first filing, or of a correction for a reason of 2, declare their persons.
void Line114(const CalcContext& calc) {
  if (!(calc.Value("114", "3") > 0)) return;
  auto integer = [&](std::string_view key) {
    const MultiArrayPtr n = calc.ctx.ReportValues->Lookup(key);
    return n ? n->AsInteger() : 0;
  };
  if (integer("НомерКорректировки") != 0 && integer("Типкорректировки") != 2) return;
  if (calc.Value("2.5.1", "4") == 0)
    calc.File(Error30("РСВР2", 114, 3),
              "При наличии в разделе 1 в строке 114 графы 3 значения больше «0» и номера корректировки РСВ-1 «000» "
              "наличие ненулевых значений в строке «Итого» графы 4 раздела 2.5.1 обязательно.");
}

}  // namespace

void Balances(Run& run) {
  const CalcContext& calc = run.calc;
  // The cross-checks with the section-6 packs run when list 2.5.1 lists any: its totals, the
  // persons among them, stand against the packs whatever the payer declared.
  const xml::Node section2 = run.Section2();
  const bool packs =
      section2 && !section2.SelectNodes("Раздел_2_5/ПереченьПачекИсходныхСведенийПУ/СведенияОпачкеИсходных").empty();
  if (packs) {
    for (const ComparisonRow& row : kLists)
      if (!run.packUnread || !OverThePacks(row)) Evaluate(calc, row);
    if (!run.packUnread) Payments64And67(calc);
    Evaluate(calc,
             {Entry::In(Store::PackageFacts, "РСВ", "КоличествоЗЛ"),
              {{+1, {"2.5.1", "4"}}},
              Compare::Differs,
              0,
              kCaption30,
              "Элемент «Количество застрахованных лиц» должен быть равен значению «итого» графы 4  подраздела 2.5.1"});
    if (!run.packUnread) StayingForeigners(calc);
  }
  if (run.Applies(kFormat2015, kEveryYear)) Line114(calc);
  Section1Balances(run);
}

}  // namespace rovlak::calc::rsv2014
