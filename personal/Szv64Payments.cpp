// The payment tables of an SZV-6-4 record: its payments in favour of the person by month and in a
// total row, and its payments at the additional tariffs month by month against the person's
// special-conditions periods; the inventory's total row at the end of the pack.
#include <string>

#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
#include "personal/Elements.h"
#include "personal/InsurancePeriods.h"
#include "personal/ReportingPeriod.h"
#include "personal/Stores.h"
#include "personal/Szv64.h"
#include "platform/format/format.h"

namespace rovlak {

namespace {

// Reads a record's payment rows into the work object, adds them to the pack, person and package
// totals, and then weighs the additional-tariff payments against the person's period flags. Month
// amounts go into the flags tree under their own branch and are read back when the month rules
// run. Those rules look both ways: an amount without its flag, and a flag without its amount. The
// sum rule needs the record's base and excess, so the payment rows must be read before the
// additional tariffs. The inventory comparison needs the pack sums of all records and so runs
// last.
void AddTo(const MultiArrayPtr& node, const fmt::Amount& v) { node->SetAsAmount(node->AsAmount() + v); }

std::string Num(const fmt::Amount& v) { return fmt::FloatToStr(v); }

fmt::Amount AmountOf(const xml::Node& row, std::string_view element) { return ReadAmount(Child(row, element).Text()); }

// The additional-tariff amounts of a month, beside the person's period flags of the same month.
constexpr const char* kAmounts = "СЗВ";
constexpr const char* kAmount27_1 = "27-1";
// A key of the store only. The XML element spells the same group 27-2-18, so the two spellings are
// not interchangeable.
constexpr const char* kAmount27_18 = "27-18-2";

// The node for writing a month's amount. ctx.InsurancePeriodFlags must already be set, as it is
// not tested here; ReadMonthAmount does test it.
MultiArrayPtr MonthAmount(CheckContext& ctx, const char* group, std::int32_t month) {
  return ctx.InsurancePeriodFlags->Items(kAmounts)->Items(group)->Items(month);
}

// Walks the same path as MonthAmount, but through Lookup, and stops at the first level that is
// absent. A month with no stored amount, or a context with no flags at all, therefore reads as
// zero.
fmt::Amount ReadMonthAmount(const CheckContext& ctx, const char* group, std::int32_t month) {
  MultiArrayPtr n = ctx.InsurancePeriodFlags ? ctx.InsurancePeriodFlags->Lookup(kAmounts) : MultiArrayPtr();
  for (const KeyRef key : {KeyRef(group), KeyRef(month)}) n = n ? n->Lookup(key) : n;
  return n ? n->AsAmount() : fmt::Amount();
}

// The amount to the whole rouble, halves to even, is none.
bool NoWholeRouble(const fmt::Amount& a) { return RoundWhole(a.ToLongDouble()) <= 0; }

// Filed by CheckAdditionalTariffs with both sums appended. With a base of 20000 and an excess of
// 5000, tariff totals of 10000 and 15000 agree, while 10000 and 14000 are reported. The rule is
// skipped when the category is not an NR one and the base has reached the year's maximum.
constexpr const char* kSumRule =
    " По каждой форме СЗВ-6-4 сумма граф «Сумма выплат… указанных в подпункте 1 пункта 1 "
    "статьи 27 ФЗ» и «Сумма выплат ….указанных в подпунктах 2-18  пункта 1 статьи 27 ФЗ»  "
    "строки  «Всего за последние три месяца отчетного периода» таблицы «Сведения о сумме "
    "выплат.., на которые начислены страховые взносы по дополнительному тарифу» должна  быть "
    "равна сумме граф «входящих в базу для начисления страховых взносов, не превышающих "
    "предельную» и входящих в базу для начисления страховых взносов, превышающих предельную» "
    "строки «Всего» таблицы «Сведения о сумме выплат.., начисленных  в пользу физического "
    "лица» при условии что, в каждой строке таблицы  «Период работы» указан хотя бы один из "
    "блоков Особые условия труда со значением элемента Основание ОУТ, отличным от значения "
    "«28-СЕВ», или указан хотя бы  один из блоков Выслуга лет (один год) со значениями: "
    "27-11-ГР, 27-11-ВП, 27-12, 27-СП, САМОЛЕТ, СПЕЦАВ, СПАСАВ, УЧЛЕТ, ВЫСШПИЛ, НОРМАПР, "
    "НОРМАСП, РЕАКТИВН, ЛЕТРАБ, 27-14, 27-15 блока Особенности учета (без оценки) в каждом "
    "блоке Льготный стаж или указан хотя бы  один из блоков  Декрет-Дети со значениями "
    "«ДЕКРЕТ», «ВРНЕТРУД», «ДЛОТПУСК». Сумма выплат по доп. тарифам: ";

// For a month with a 27-18-2 amount whose period flag is 0. The amount is appended directly, so
// the trailing space matters.
constexpr const char* kRuleA =
    " Если в форме СЗВ-6-4 указаны ненулевые значения в строках «1 месяц», «2 месяц», "
    "«3 месяц» графы «Сумма выплат и иных вознаграждений, начисленных застрахованному лицу, "
    "занятому на видах работ, указанных в подпункте 2-18 пункта 1 статьи 27 Федерального "
    "закона «О трудовых пенсиях в Российской Федерации», то  для соответствующих периодов, "
    "определяемых элементами «Дата начала периода» и «Дата конца периода» блока «Стажевый "
    "период», обязательно наличие в графе «Особые условия труда (код)» таблицы «Период работы "
    "за последние три месяца отчетного периода» одного из кодов особых условий труда, (кроме "
    "«27-1» ,«28-СЕВ», «27-2» в сочетании со значением 23307000-17541 элемента Код позиции "
    "списка) то есть указаны 27-2, 27-3, 27-4, 27-5, 27-6, 27-7, 27-8, 27-9, 27-10, 27-ОС, "
    "27-ПЖ,  или в графе «Условия для досрочного назначения трудовой пенсии. Основание (код)» "
    "таблицы «Период работы за последние три месяца отчетного периода» в строке периода работы "
    "за соответствующий месяц должно быть указано одно из значений : 27-11-ГР, 27-11-ВП, "
    "27-12, 27-СП, САМОЛЕТ, СПЕЦАВ, СПАСАВ, УЧЛЕТ, ВЫСШПИЛ, НОРМАПР, НОРМСП, РЕАКТИВН, ЛЕТРАБ, "
    "27-14, 27-15. Код особых условий труда может отсутствовать, только в случае отсутствия у "
    "работника полной занятости (не менее 80%) на работах с вредными, тяжелыми условиями "
    "труда, а так же в форме СЗВ-6-4 работника, возникновение права на досрочное назначение "
    "трудовой пенсии которого, определено выполнением определенных действий в течение "
    "календарного года (возможно и при отсутствии условий в течение отчетного периода).» ";

// The counterpart of kRuleA for the 27-1 group: an amount is present, but the month's flag is 0.
constexpr const char* kRuleB =
    " По каждой СЗВ-6-4 при наличии ненулевых значений в строках «1 месяц», «2 "
    "месяц», «3 месяц» графы «Сумма выплат и иных вознаграждений, начисленных застрахованному "
    "лицу, занятому на видах работ, указанных в подпункте 1 пункта 1 статьи 27 Федерального "
    "закона «О трудовых пенсиях в Российской Федерации»  обязательно наличие в графе «Особые "
    "условия труда (код)» кода особых условий труда 27-1 для соответствующих периодов, "
    "определяемых элементами «Дата начала периода» и «Дата конца периода» блока «Стажевый "
    "период». Код особых условий труда может отсутствовать, только в случае отсутствия у "
    "работника полной занятости (не менее 80%) на работах с вредными, тяжелыми условиями "
    "труда, а так же в форме СЗВ-6-4 работника, возникновение права на досрочное назначение "
    "трудовой пенсии которого, определено выполнением определенных действий в течение "
    "календарного года (возможно и при отсутствии условий в течение отчетного периода), "
    "СуммаВыплатПоДопТарифу27-1: ";

// The opposite direction to kRuleA: the 27-18-2 flag is set and the month has no payment of a
// whole rouble.
constexpr const char* kRuleC =
    " По  каждой  форме СЗВ-6-4 при наличии одного из кодов особых условий труда, кроме "
    "«27-1», «28-СЕВ», «27-2» в сочетании со значением 23307000-17541 элемента Код позиции "
    "списка   особых  условий труда в строке периода работы за месяц, два месяца, три месяца "
    "отчетного периода и в графе «Исчисление стажа: дополнительные сведения» отсутствует код  "
    "или в нем указано значение, отличное от значений «ВРНЕТРУД», «ДЕКРЕТ», или «ДЛОТПУСК»,  "
    "то  обязательно наличие ненулевых значений в графах «Сумма выплат и иных вознаграждений, "
    "начисленных застрахованному лицу, занятому на видах работ, указанных в подпункте 1 пункта "
    "1 статьи 27 Федерального закона «О трудовых пенсиях в Российской Федерации» за "
    "соответствующие месяцы. Не требуется наличие указанных сумм выплат при условии, что "
    "указанный  период работы приходится на  выходные и праздничные дни при условии что "
    "последующие (предыдущие) периоды стажа имеют в графе «Исчисление стажа: дополнительные "
    "сведения» значение «ДЕКРЕТ», «ВРНЕТРУД», СуммаВыплатПоДопТарифу27-18-2: ";

// The opposite direction to kRuleB: the 27-1 flag is set and the month has no payment of a whole
// rouble.
constexpr const char* kRuleD =
    " По  каждой  форме СЗВ-6-4 при наличии кода 27-1 особых  условий труда в строке периода "
    "работы за месяц, два месяца, три месяца отчетного периода и в графе «Исчисление стажа: "
    "дополнительные сведения» отсутствует код  или в нем указано значение, отличное от "
    "значений «ВРНЕТРУД», «ДЕКРЕТ», или «ДЛОТПУСК»,  то  обязательно наличие ненулевых "
    "значений в графах «Сумма выплат и иных вознаграждений, начисленных застрахованному лицу, "
    "занятому на видах работ, указанных в подпункте 1 пункта 1 статьи 27 Федерального закона "
    "«О трудовых пенсиях в Российской Федерации» за соответствующие месяцы. Не требуется "
    "наличие указанных сумм выплат при условии, что указанный  период работы приходится на  "
    "выходные и праздничные дни при условии что последующие (предыдущие) периоды стажа имеют в "
    "графе «Исчисление стажа: дополнительные сведения» значение «ДЕКРЕТ», «ВРНЕТРУД», "
    "СуммаВыплатПоДопТарифу27-1: ";


// The months the month rules look at: before 2014 the quarter of the code (all twelve for the
// year); from 2014 on the last quarter of the cumulative period, as the periods are bounded.
std::pair<int, int> RuleMonths(const PackHeader& h) {
  const std::int32_t year = fmt::StrToIntDef(h.year, 0);
  const std::int32_t code = fmt::StrToIntDef(h.quarter, 0);
  if (year >= 2014) {
    // When no bounds come back for the year and code, control falls through to the plain quarter
    // mapping below, even for 2014 and later.
    if (const auto bounds = ReportingPeriodBounds(year, code)) {
      int y = 0, first = 0, last = 0, d = 0;
      // Only the months of the two bounds are kept; y and d are there because DecodeDate fills all
      // three parts.
      fmt::DecodeDate(bounds->first, y, first, d);
      fmt::DecodeDate(bounds->last, y, last, d);
      return {first, last};
    }
  }
  // Code 2 gives 3 * 2 - 2 = 4 to 3 * 2 = 6, April to June. Any other code, including an
  // unreadable one that became 0, takes the whole year.
  if (code >= 1 && code <= 4) return {3 * code - 2, 3 * code};
  return {1, 12};
}

}  // namespace

void CheckPaymentRows(PackState& s, Szv64Work& w) {
  // The work object is reused from record to record, so a record without a total row must start
  // from zero and not inherit the previous one's sums.
  w.total = w.base = w.excess = fmt::Amount();
  std::string label;
  std::int32_t lastMonth = 0;
  const bool corrective = w.type == "КОРРЕКТИРУЮЩАЯ";
  for (const xml::Node& row : ChildrenNamed(s.record, "СуммаВыплатИвознагражденийВпользуЗЛ")) {
    const fmt::Amount total = AmountOf(row, "СуммаВыплатВсего");
    const fmt::Amount base = AmountOf(row, "СуммаВыплатНачисленыСтраховыеВзносыНеПревышающие");
    const fmt::Amount excess = AmountOf(row, "СуммаВыплатНачисленыСтраховыеВзносыПревышающие");
    // Captures label by reference and builds the text only when a finding is filed, so it shows
    // the label as it stands at that moment. The label must therefore be set before title() is
    // called.
    auto title = [&] { return s.recordTitle + " в блоке \"СуммаВыплатИвознагражденийВпользуЗЛ\" (" + label + ")"; };
    if (const xml::Node month = Child(row, "Месяц")) {
      const std::int32_t m = fmt::StrToIntDef(month.Text(), 0);
      label = month.Text() + "-й МЕСЯЦ";
      // Strictly ascending, so a repeated month is reported, and so is a month that is zero or
      // unreadable, as it is not above the starting 0. The last month is updated even after a
      // finding: for 1, 3, 2, 4 only the 2 is reported.
      if (m <= lastMonth)
        AddPackError(s, 0, 0, title(), "Блоки должны следовать в порядке возрастания значения элемента Месяц. ", "30");
      lastMonth = m;
    }
    if (Child(row, "ТипСтроки").Text() == "ИТОГ") {
      // A later total row replaces the record's values; each adds to the pack's and the person's.
      w.total = total;
      w.base = base;
      w.excess = excess;
      w.packTotal += total;
      w.packBase += base;
      w.packExcess += excess;
      label = "ИТОГ";
      // A corrective record still counts in the pack sums above, which are compared with the
      // inventory, but not in the person's yearly earnings.
      if (!corrective) {
        const MultiArrayPtr earnings = PersonEarnings(s.ctx, w.insuranceNumber, s.header.year);
        earnings->Items("FAM")->SetAsString(w.surname + " " + w.name + " " + w.patronymic);
        // Adds to what is already stored for this insurance number and year, while the name above
        // is overwritten by the latest record.
        AddTo(earnings->Items("ЗАРПВЗНОС"), base);
      }
    }
    // The tolerance is far below a kopeck: 700.00 + 300.00 against a total of 1000.00 passes,
    // 700.00 + 300.01 is reported. Month rows and total rows are both checked.
    if (AmountExceeds(base + excess, total, 0.001L))
      AddPackError(s, 0, 0, title(),
                   " Значение элемента \"СуммаВыплатНачисленыСтраховыеВзносы\" не должно превышать значения элемента "
                   "\"СуммаВыплатВсего\". ",
                   "30");
    if (total.Sign() < 0)
      AddPackError(s, 0, 0, title(), " Значение элемента \"СуммаВыплатВсего\" не должно быть меньше нуля. ", "30");
    if (base.Sign() < 0)
      AddPackError(s, 0, 0, title(),
                   " Значение элемента \"СуммаВыплатНачисленыСтраховыеВзносыНеПревышающие\" не должно быть меньше нуля. ",
                   "30");
    if (excess.Sign() < 0)
      AddPackError(s, 0, 0, title(),
                   " Значение элемента \"СуммаВыплатНачисленыСтраховыеВзносыПревышающие\" не должно быть меньше нуля. ",
                   "30");
  }
  // The row checks above apply to corrective records too; only the package totals below leave them
  // out.
  if (corrective) return;
  PaymentStore payments(s.ctx);
  const bool nr = IsNrCategory(w.category);
  // Each value goes into the total of its category group and into the full total, so the two
  // groups together add up to what this function puts into the full one. A record without a total
  // row adds zeros.
  AddTo(payments.Total(nr ? PaymentTotal::sumZarpNR : PaymentTotal::sumZarpNotNR), w.total);
  AddTo(payments.Total(nr ? PaymentTotal::sumVznosNR : PaymentTotal::sumVznosNotNR), w.base);
  AddTo(payments.Total(nr ? PaymentTotal::sumVznosSverhNR : PaymentTotal::sumVznosSverhNotNR), w.excess);
  AddTo(payments.Total(PaymentTotal::sumZarpFull), w.total);
  AddTo(payments.Total(PaymentTotal::sumVznosFull), w.base);
  AddTo(payments.Total(PaymentTotal::sumVznosSverhFull), w.excess);
}

void CheckAdditionalTariffs(PackState& s, Szv64Work& w) {
  CheckContext& ctx = s.ctx;
  // Cleared for each record, because the sum rule reads both even when the record has no
  // additional-tariff rows.
  w.dop1 = w.dop2 = fmt::Amount();
  const bool corrective = w.type == "КОРРЕКТИРУЮЩАЯ";
  for (const xml::Node& row : ChildrenNamed(s.record, "СуммаВыплатИвознагражденийПоДопТарифу")) {
    const std::string type = Child(row, "ТипСтроки").Text();
    const xml::Node amount1 = Child(row, "СуммаВыплатПоДопТарифу27-1");
    const xml::Node amount18 = Child(row, "СуммаВыплатПоДопТарифу27-2-18");
    if (type == "МЕСЦ") {
      if (const xml::Node month = Child(row, "Месяц")) {
        // An unreadable month is stored under -1, a key that the month loop below does not visit.
        const std::int32_t m = fmt::StrToIntDef(month.Text(), -1);
        // Sets the amount instead of adding to it, so a second row for the same month replaces the
        // first. A row without the element leaves the stored amount as it is.
        if (amount1) MonthAmount(ctx, kAmount27_1, m)->SetAsAmount(ReadAmount(amount1.Text()));
        if (amount18) MonthAmount(ctx, kAmount27_18, m)->SetAsAmount(ReadAmount(amount18.Text()));
      }
    }
    if (type == "ИТОГ") {
      PaymentStore payments(ctx);
      if (amount1) {
        w.dop1 = ReadAmount(amount1.Text());
        // A corrective record keeps its value in w.dop1 for the sum rule below, but adds nothing
        // to the package total.
        if (!corrective) AddTo(payments.Total(PaymentTotal::sumVznosDop1), w.dop1);
      }
      if (amount18) {
        w.dop2 = ReadAmount(amount18.Text());
        if (!corrective) AddTo(payments.Total(PaymentTotal::sumVznosDop2), w.dop2);
      }
    }
  }

  // Every period of the person qualifies: the payments at the additional tariffs are all of them.
  if (PeriodsAllQualify(ctx) != 0 &&
      !(!IsNrCategory(w.category) && fmt::Amount::OfDouble(MaximumBase(ctx, s.header.year)) <= w.base) &&
      AmountsDiffer(w.base + w.excess, w.dop2 + w.dop1, 0.001L))
    AddPackError(s, 0, w.number, s.recordTitle,
                 kSumRule + Num(w.dop2 + w.dop1) + " СуммаВыплатНачисленыСтраховыеВзносыНеПревышающие: " +
                     Num(w.base + w.excess),
                 s.additionalTariffLevel);

  // Both ends are included, so a quarter gives three passes and the whole year twelve.
  const auto [first, last] = RuleMonths(s.header);
  for (int m = first; m <= last; ++m) {
    const std::string title = s.recordTitle + ", Месяц: " + std::to_string(m);
    const std::int32_t flag1 = PeriodMonthFlag(ctx, TariffGroup::G27_1, m);
    const std::int32_t flag18 = PeriodMonthFlag(ctx, TariffGroup::G27_18_2, m);
    const fmt::Amount amount1 = ReadMonthAmount(ctx, kAmount27_1, m);
    const fmt::Amount amount18 = ReadMonthAmount(ctx, kAmount27_18, m);
    // Only a flag of exactly 0 makes an amount a finding; a negative flag satisfies neither this
    // test nor the missing-payment tests below. The limit here is 0.0001, not a whole rouble, so
    // an amount of 0.50 with flag 0 is reported.
    if (flag18 == 0 && Above(amount18, 0.0001L)) AddPackError(s, 0, w.number, title, kRuleA + Num(amount18), "10");
    if (flag1 == 0 && Above(amount1, 0.0001L)) AddPackError(s, 0, w.number, title, kRuleB + Num(amount1), "10");
    // A month with its flag but no payment; a month covered by leave alone asks for none.
    if (flag1 <= 0 && flag18 > 0 && NoWholeRouble(amount18)) {
      // Reached only when the 27-1 flag is not positive: in a month with both flags set, just the
      // 27-1 payment is asked for. An amount of 0.50 rounds to 0 and counts as missing, 0.51
      // rounds to 1 and does not.
      const std::string level = MissingPaymentLevel(ctx, TariffGroup::G27_18_2, m);
      if (!level.empty()) AddPackError(s, 0, w.number, title, kRuleC + Num(amount18), level);
    }
    if (flag1 > 0 && NoWholeRouble(amount1)) {
      // The level decides both whether there is a finding and how severe it is: an empty one means
      // that the month needs no payment.
      const std::string level = MissingPaymentLevel(ctx, TariffGroup::G27_1, m);
      if (!level.empty()) AddPackError(s, 0, w.number, title, kRuleD + Num(amount1), level);
    }
  }
}

// Run from the end of the pack, when w holds the sums of all records, corrective ones included.
// Rows of the inventory other than total rows are passed over.
void CheckInventoryTotalRow(PackState& s, Szv64Work& w) {
  for (const xml::Node& row : ChildrenNamed(s.inventory, "СуммаВыплатИвознагражденийВпользуЗЛ")) {
    if (Child(row, "ТипСтроки").Text() != "ИТОГ") continue;
    const struct {
      const char* element;
      fmt::Amount sum;
    } columns[] = {{"СуммаВыплатНачисленыСтраховыеВзносыНеПревышающие", w.packBase},
                   {"СуммаВыплатВсего", w.packTotal},
                   {"СуммаВыплатНачисленыСтраховыеВзносыПревышающие", w.packExcess}};
    // Findings come out in the order of this table, each naming its column by the element.
    for (const auto& c : columns) {
      const xml::Node stated = Child(row, c.element);
      // A column that the inventory row leaves out is not compared, so its absence raises no
      // finding here.
      if (stated && AmountsDiffer(ReadAmount(stated.Text()), c.sum, 0.001L))
        AddPackError(s, 0, 0, "",
                     "\"" + std::string(c.element) +
                         "\" указанная в заголовке не совпадает с суммой строк в файле, указано в заголовке: " +
                         stated.Text() + ", Сумма по строкам: " + fmt::FormatFixed(c.sum, 2, true),
                     "30");
    }
  }
}

}  // namespace rovlak
