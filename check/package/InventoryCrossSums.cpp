// The calculation of a package against its one ADV-6-2 inventory: the payer's identifiers, the
// year and period, the contributions accrued and paid; a 2013 calculation also against the totals
// of the SZV-6-4 packs the inventory lists.
#include <cmath>

#include "check/package/CrossSums.h"
#include "check/package/PackageRun.h"
#include "check/package/PackageState.h"
#include "engine/core/Context.h"
#include "platform/format/format.h"

namespace rovlak {

namespace {

using namespace crosssums;

// The registration number has a title of its own.
constexpr std::string_view kRegistrationTitle = "при сверке АДВ 6-2 и РСВ-1";
// Title of all findings filed here except the registration number's.
constexpr std::string_view kTitle = "при сверке АДВ-6-2 и РСВ-1";

// Message texts.
constexpr std::string_view kA1 =
    "Регистрационный номер страхователя должен совпадать в АДВ-6-2 и РСВ-1.";
constexpr std::string_view kA2 =
    "ИНН страхователя должен совпадать в АДВ-6-2 и РСВ-1.";
constexpr std::string_view kA3 =
    "КПП страхователя должен совпадать в АДВ-6-2 и РСВ-1.";
constexpr std::string_view kA4 =
    "Год отчетного периода должен совпадать в АДВ-6-2 и РСВ-1.";
// Filed directly by CheckAgainstInventory, not through a table: the two period codes use different
// units and cannot be compared as texts.
constexpr std::string_view kA5 =
    "Код отчетного периода должен совпадать в АДВ-6-2 и РСВ-1.";
// In this and the following texts the left placeholder is the inventory's figure and the right one
// the calculation's. The rule tables must keep the inventory on the left, or the message would
// swap the two numbers.
constexpr std::string_view kB1 =
    "Значение показателя \"Начислено страховых взносов на страховую часть трудовой пенсии\" строки "
    "\"Итого по страхователю\" в АДВ 6-2 должно быть равно значению строки 114 графы 3 в "
    "РСВ-1.Начислено в АДВ 6-2:{l},Начислено в РСВ-1:{r}";
constexpr std::string_view kB2 =
    "Значение показателя \"Начислено страховых взносов на накопительну часть трудовой пенсии\" "
    "строки \"Итого по страхователю\" в АДВ 6-2 должно быть равно значению строки 114 графы 4 в "
    "РСВ-1.Начислено в АДВ 6-2:{l},Начислено в РСВ-1:{r}";
// The text spells out a formula, but the rule does not compute it: it compares the inventory's
// paid total with the ready figure under "UPLATA", column 3. The capital placeholders print both
// with two decimals.
constexpr std::string_view kB3 =
    "Значение показателя  «Уплачено» в графе  «Сумма страховых взносов на страховую часть  трудовой "
    "пенсии» строки «Итого по страхователю» раздела «Сведения об исходных сведениях» Описи сведений "
    "АДВ 6-2  должно быть равно значению, полученному по следующей формуле: строка 144   «Уплачено "
    "итого за последние три месяца» по графе 3 Раздела 1 Расчета (РСВ-1) минус строка 150 «Остаток "
    "страховых взносов, подлежащих уплате на конец отчетного периода» по графе 3 со знаком (-) "
    "переплата в абсолютной величине плюс строка 100  «Остаток страховых взносов, подлежащих уплате "
    "на начало расчетного периода» по графе 3 со знаком (-) переплата в абсолютной величине. "
    "Значения показателей строки 150 и 100 со знаком (+) задолженность в расчете не участвуют. Для "
    "второго и последующих кварталов, вместо стр 100 в формуле расчета уплаты РСВ-1 для сверки "
    "необходимо использовать выражение: (стр 110 - стр 114) - (стр 140 - стр 144 - стр 100). "
    "Уплачено по данным АДВ 6-2:{L},Уплата по данным РСВ-1:{R}";
// The same for the funded part, with "UPLATA" column 4.
constexpr std::string_view kB4 =
    "Значение показателя «Уплачено» в графах «Сумма страховых взносов на накопительную  часть  "
    "трудовой пенсии», строки «Итого по страхователю» раздела «Сведения об исходных сведениях» Описи "
    "сведений АДВ 6-2 должно быть равно значению, полученному по следующей формуле:  строка 144   "
    "«Уплачено итого за последние три месяца» по графе 4 Раздела 1 Расчета (РСВ-1) минус строка 150 "
    "«Остаток страховых взносов, подлежащих уплате на конец отчетного периода» по графе 4 со знаком "
    "(-) переплата в абсолютной величине плюс строка 100  «Остаток страховых взносов, подлежащих "
    "уплате на начало расчетного периода» по графе 4 со знаком (-) переплата в абсолютной величине. "
    "Значения показателей строк 150 и 100 со знаком (+) задолженность в расчете не участвуют. Для "
    "второго и последующих кварталов, вместо стр 100 в формуле расчета уплаты РСВ-1 для сверки "
    "необходимо использовать выражение: (стр 110 - стр 114) - (стр 140 - стр 144 - стр 100). "
    "Уплачено по данным АДВ 6-2:{L},Уплата по данным РСВ-1:{R}";
constexpr std::string_view kD1 =
    "Значение показателя  «Начислено» в графе «Сумма страховых взносов на страховую часть  трудовой "
    "пенсии», строки «Итого по страхователю»  раздела «Сведения об исходных сведениях» Описи "
    "сведений АДВ 6-2,  уменьшенное на  значения соответствующих показателей строки с кодом "
    "категории застрахованного лица «ЧЭС», «ВЖЭС» и «ВПЭС»,  должно быть  равно (в пределах значения "
    "равного 1,5 копейки, умноженное на количество застрахованных лиц)    значению показателя  "
    "строки 114   «Итого подлежит уплате за последние 3 месяца (сумма строк 111+112+113)» » по графе "
    "3  Раздела 1 Расчета по начисленным и уплаченным страховым взносам РСВ-1 уменьшенного на сумму "
    "значений граф 4, 5 и 6 строки 252 раздела 2 Расчета по начисленным и уплаченным страховым "
    "взносам (РСВ-1) . При наличие нескольких  Разделов 2 в РСВ-1 участвуют значения граф 4,5 и 6 "
    "строки 252 каждого из разделов.Начислено в АДВ 6-2:{l},Начислено в РСВ-1:{r}";
// Serves both the 2012 and the 2013 table, since the funded part is compared in the same way in
// both.
constexpr std::string_view kD2 =
    "Значение показателя  «Начислено» в графе  «Сумма страховых взносов на накопительную  часть "
    "трудовой пенсии», строки «Итого по страхователю» раздела «Сведения об исходных сведениях» Описи "
    "сведений АДВ 6-2, уменьшенное на  значения соответствующих показателей строки с кодом категории "
    "застрахованного лица «ЧЭС», «ВЖЭС» и «ВПЭС»,   должно быть  равно (в пределах значения равного "
    "1,5 копейки, умноженное на количество застрахованных лиц) значению показателей строки 114  "
    "«Итого подлежит уплате за последние 3 месяца (сумма строк 111+112+113)»  по графе 4, Раздела 1 "
    "Расчета по начисленным и уплаченным страховым взносам РСВ-1.Начислено в АДВ 6-2:{l},Начислено в "
    "РСВ-1:{r}";
// Text for tariff code "00", where a deviation in either direction beyond a rouble is filed.
constexpr std::string_view kD3 =
    "Значение показателя  «Уплачено» в графе  «Сумма страховых взносов на страховую часть  трудовой "
    "пенсии» строки «Итого по страхователю» раздела «Сведения об исходных сведениях» Описи сведений "
    "АДВ 6-2 должно быть равно (в пределах значения равного 1 руб) значению, полученному по "
    "следующей формуле: - для 1 квартала  строка 144   «Уплачено с начала расчетного  периода» по "
    "графе 3 Раздела 1 Расчета (РСВ-1) минус строка 150 «Остаток страховых взносов, подлежащих "
    "уплате на конец отчетного периода» по графе 3 со знаком (-) переплата в абсолютной величине "
    "плюс строка 100  «Остаток страховых взносов, подлежащих уплате на начало расчетного периода» по "
    "графе 3 со знаком(-) переплата в абсолютной величине.  - для второго и последующих кварталов, "
    "вместо строки 100 в формуле расчета уплаты РСВ-1 для сверки необходимо использовать выражение: "
    "(стр 110 - стр 114) - (стр 140 - стр 144 - стр 100). Значения показателей строки 150 и 100 со "
    "знаком (+) задолженность в расчете не участвуют.Уплачено по данным АДВ 6-2:{L},Уплата по данным "
    "РСВ-1:{R}";
// Text for tariff code "01", where only an inventory figure above the calculation's is filed; a
// smaller one passes however large the gap.
constexpr std::string_view kD4 =
    "Значение показателя  «Уплачено» в графе  «Сумма страховых взносов на страховую часть  трудовой "
    "пенсии» строки «Итого по страхователю» раздела «Сведения об исходных сведениях» Описи сведений "
    "АДВ 6-2 должно быть меньше или равно (в пределах значения равного 1 руб) значению, полученному "
    "по следующей формуле: - для 1 квартала  строка 144   «Уплачено с начала расчетного  периода» по "
    "графе 3 Раздела 1 Расчета (РСВ-1) минус строка 150 «Остаток страховых взносов, подлежащих "
    "уплате на конец отчетного периода» по графе 3 со знаком (-) переплата в абсолютной величине "
    "плюс строка 100  «Остаток страховых взносов, подлежащих уплате на начало расчетного периода» по "
    "графе 3 со знаком(-) переплата в абсолютной величине.  - для второго и последующих кварталов, "
    "вместо строки 100 в формуле расчета уплаты РСВ-1 для сверки необходимо использовать выражение: "
    "(стр 110 - стр 114) - (стр 140 - стр 144 - стр 100). Значения показателей строки 150 и 100 со "
    "знаком (+) задолженность в расчете не участвуют.Уплачено по данным АДВ 6-2:{L},Уплата по данным "
    "РСВ-1:{r}";
// Text for the funded part, compared whatever the tariff code.
constexpr std::string_view kD5 =
    "Значение показателя  «Уплачено» в графах  «Сумма страховых взносов на накопительную  часть  "
    "трудовой пенсии», строки «Итого по страхователю» раздела «Сведения об исходных сведениях» Описи "
    "сведений АДВ 6-2  должно быть   равно (в пределах значения равного 1 руб  )   значению, "
    "полученному по следующей формуле: - для 1 квартала -  строка 144   «Уплачено с начала "
    "расчетного  периода» по графе 4 Раздела 1 Расчета (РСВ-1) минус строка 150 «Остаток страховых "
    "взносов, подлежащих уплате на конец отчетного периода» по графе 4 со знаком (-) переплата в "
    "абсолютной величине плюс строка 100  «Остаток страховых взносов, подлежащих уплате на начало "
    "расчетного периода» по графе 4 со знаком (-) переплата в абсолютной величине;  - для второго и "
    "последующих кварталов, вместо строки 100 в формуле расчета уплаты РСВ-1 для сверки необходимо "
    "использовать выражение: (стр 110 - стр 114) - (стр 140 - стр 144 - стр 100).Значения "
    "показателей строки 150 и 100 со знаком (+) задолженность в расчете не участвуют.Уплачено по "
    "данным АДВ 6-2:{L},Уплата по данным РСВ-1:{R}";
// Differs from the 2012 text in naming section 2.1 instead of section 2. The terms compared are
// the same.
constexpr std::string_view kE1 =
    "Значение показателя  «Начислено» в графе «Сумма страховых взносов на страховую часть  трудовой "
    "пенсии», строки «Итого по страхователю»  раздела «Сведения об исходных сведениях» Описи "
    "сведений АДВ 6-2,  уменьшенное на  значения соответствующих показателей строки с кодом "
    "категории застрахованного лица «ЧЭС», «ВЖЭС» и «ВПЭС»,  должно быть  равно (в пределах значения "
    "равного 1,5 копейки, умноженное на количество застрахованных лиц)    значению показателя  "
    "строки 114   «Итого подлежит уплате за последние 3 месяца (сумма строк 111+112+113)» » по графе "
    "3  Раздела 1 Расчета по начисленным и уплаченным страховым взносам РСВ-1 уменьшенного на сумму "
    "значений граф 4, 5 и 6 строки 252 раздела 2.1 Расчета по начисленным и уплаченным страховым "
    "взносам (РСВ-1) . При наличие нескольких  Разделов 2 в РСВ-1 участвуют значения граф 4,5 и 6 "
    "строки 252 каждого из разделов.Начислено в АДВ 6-2:{l},Начислено в РСВ-1:{r}";

// Kept in a table of its own because it is filed under another title.
const IdentityRule kRegistration[] = {{Rsv("РЕГНОМЕР"), Adv("РЕГНОМЕР"), false, "30", kA1}};
// Compared as exact texts without trimming, so a blank or a leading zero on one side makes a
// difference. For the INN this relies on PadInn having run on both sides before.
const IdentityRule kIdentifiers[] = {
    {Rsv("ИНН"), Adv("ИНН"), false, "30", kA2},
    {Rsv("КПП"), Adv("КПП"), false, "30", kA3},
    {Rsv("ГОД"), Adv("ГОД"), false, "30", kA4},
};

// The accrued totals used only for a 2010 form calculation; the later forms are held against the
// "НАЧСВЕРКА" figures below.
constexpr Term kAccruedInsurance[] = {{+1, Adv("НАЧИСЛЕННО", "СТРАХОВАЯ")}};
constexpr Term kAccruedFunded[] = {{+1, Adv("НАЧИСЛЕННО", "НАКОП")}};
// Left side of the accrued rules for 2012 and 2013 calculations.
constexpr Term kComparedInsurance[] = {{+1, Adv("НАЧСВЕРКА", "СТРАХОВАЯ")}};
constexpr Term kComparedFunded[] = {{+1, Adv("НАЧСВЕРКА", "НАКОП")}};
constexpr Term kPaidInsurance[] = {{+1, Adv("УПЛАЧЕНО", "СТРАХОВАЯ")}};
constexpr Term kPaidFunded[] = {{+1, Adv("УПЛАЧЕНО", "НАКОП")}};
constexpr Term kLine114Insurance[] = {{+1, Rsv("114", "3")}};
constexpr Term kLine114Funded[] = {{+1, Rsv("114", "4")}};
// The calculation's payment figure, shared by the 2010 rules and the later ones, which differ only
// in tolerance, text and gate.
constexpr Term kCalcPaidInsurance[] = {{+1, Rsv("UPLATA", "3")}};
constexpr Term kCalcPaidFunded[] = {{+1, Rsv("UPLATA", "4")}};
// Line 114 of the insurance part less what section 2 puts on line 252.
constexpr Term kDueInsurance[] = {{+1, Line("114", "3")},
                                  {-1, Line("252", "4", "sum")},
                                  {-1, Line("252", "5", "sum")},
                                  {-1, Line("252", "6", "sum")}};
constexpr Term kDueFunded[] = {{+1, Line("114", "4")}};

// A payment is compared in the first quarter, and later while line 120 of its column is 0.
bool QuarterGate(const Scope& s, std::string_view column) {
  return s.inventoryQuarter == 1 || s.Read(Rsv("120", column)).IsZero();
}
bool InsuranceGate(const Scope& s) { return QuarterGate(s, "3"); }
bool FundedGate(const Scope& s) { return QuarterGate(s, "4"); }

// The 0 in these rows is a placeholder: CategoryLines takes the tolerance from the scope. With 3
// category lines it is 3.001, so a difference of 3.00 passes and 3.01 is filed.
const Rule kAccrued2010[] = {
    {nullptr, kAccruedInsurance, kLine114Insurance, Compare::Differs, 0, "30", kB1, Tolerance::CategoryLines},
    {nullptr, kAccruedFunded, kLine114Funded, Compare::Differs, 0, "30", kB2, Tolerance::CategoryLines},
};
// Same tolerance as the accrued rows, but each column has its own gate, so one part may be
// compared while the other is skipped.
const Rule kPaid2010[] = {
    {InsuranceGate, kPaidInsurance, kCalcPaidInsurance, Compare::Differs, 0, "30", kB3, Tolerance::CategoryLines},
    {FundedGate, kPaidFunded, kCalcPaidFunded, Compare::Differs, 0, "30", kB4, Tolerance::CategoryLines},
};
// Headcount replaces the stated 0: for 20 insured persons the tolerance is 20 * 0.015 + 0.001 =
// 0.301, so a difference of 0.30 passes and 0.31 is filed.
const Rule kAccrued2012[] = {
    {nullptr, kComparedInsurance, kDueInsurance, Compare::Differs, 0, "30", kD1, Tolerance::Headcount},
    {nullptr, kComparedFunded, kDueFunded, Compare::Differs, 0, "30", kD2, Tolerance::Headcount},
};
// Identical to the 2012 rows but for the text of the insurance part. A change to the terms or the
// tolerance of one table usually has to be weighed for the other.
const Rule kAccrued2013[] = {
    {nullptr, kComparedInsurance, kDueInsurance, Compare::Differs, 0, "30", kE1, Tolerance::Headcount},
    {nullptr, kComparedFunded, kDueFunded, Compare::Differs, 0, "30", kD2, Tolerance::Headcount},
};
// The paid insurance part is held to the calculation's payments under the tariff code "00", and
// may not exceed them under "01".
const Rule kPaid[] = {
    {[](const Scope& s) { return InsuranceGate(s) && s.ctx.CurrentTariffCode == "00"; }, kPaidInsurance,
     kCalcPaidInsurance, Compare::Differs, 1, "30", kD3},
    {[](const Scope& s) { return InsuranceGate(s) && s.ctx.CurrentTariffCode == "01"; }, kPaidInsurance,
     kCalcPaidInsurance, Compare::Exceeds, 1, "30", kD4},
    {FundedGate, kPaidFunded, kCalcPaidFunded, Compare::Differs, 1, "30", kD5},
};

// A period code as a number, 0 when it is none.
long double PeriodNumber(const MultiArrayPtr& code) {
  // The caller divides the calculation's code by 3 before comparing: "06" gives 2 and agrees with
  // the inventory's "2", "12" gives 4. Codes unreadable on both sides are both 0 and therefore
  // agree.
  long double n = 0;
  return fmt::TryStrToFloat(code->AsString(), n) ? n : 0;
}

}  // namespace

void CheckAgainstInventory(CheckContext& ctx, const PackageCheckState& s) {
  // With more than one inventory or calculation it would be unclear which figures belong together,
  // so the block needs exactly one of each. Both must also have come through their own checks,
  // otherwise the whole block is skipped without a finding.
  if (s.inventories != 1 || s.Calculations() != 1 || s.calculationFailed || !s.calculationChecked ||
      !s.inventoryPassed)
    return;
  // Comes before the year gate, as do the identifiers below, so these are compared for any
  // reporting year.
  FileIdentityRules(ctx, kRegistrationTitle, kRegistration);
  const MultiArrayPtr rsv = ctx.PackageFacts->Items("РСВ"), adv = ctx.PackageFacts->Items("АДВ");
  // Both sides are padded so that the same number written in 10 and in 12 characters agrees:
  // "1234567890" becomes "001234567890". The table reads the padded values back from the store, so
  // this has to precede the call below.
  PadInn(rsv->Items("ИНН"));
  PadInn(adv->Items("ИНН"));
  FileIdentityRules(ctx, kTitle, kIdentifiers);
  // An inventory year of 2010 or earlier ends the block with the identifiers; an unreadable one
  // counts as 0 and ends it too. Period and amounts are compared from 2011 on.
  if (fmt::StrToIntDef(adv->Items("ГОД")->AsString(), 0) <= 2010) return;

  // The calculation's period counts months, the inventory's quarters. Codes, not amounts: whole
  // numbers and thirds, never near the bound, so binary decides nothing here.
  if (std::fabs(PeriodNumber(rsv->Items("КВАРТАЛ")) / 3 - PeriodNumber(adv->Items("КВАРТАЛ"))) > 0.001L)
    AddPackageFinding(ctx, kTitle, "30", kA5);

  // The extra 0.001 keeps a difference lying exactly on the bound from failing. For 2 insured
  // persons the headcount tolerance is 0.031, so 0.03 passes; for 2 category lines it is 2.001, so
  // 2.00 passes.
  const Scope scope{ctx, fmt::StrToIntDef(adv->Items("КВАРТАЛ")->AsString(), -1),
                    adv->Items("КоличествоЗЛ")->AsFloat() * 0.015L + 0.001L,
                    adv->Items("КОЛКАТ")->Items("ИСХ")->AsFloat() + 0.001L};
  // A 2010 form calculation is tested for first and keeps its own tables for both accrued and paid
  // amounts.
  const bool older = s.calc2010 > 0;
  // Picks one accrued table: 2010, else 2012, and the 2013 one when neither counter is set.
  FileRules(scope, kTitle, older ? std::span<const Rule>(kAccrued2010)
                                 : s.calc2012 > 0 ? std::span<const Rule>(kAccrued2012) : kAccrued2013);
  // The paid rules read line 120 of the funded part as the section-1 reader left it.
  rsv->Items("120")->Items("4")->SetAsAmount(calc::Read(ctx, Line("120", "4")));
  // 2012 and 2013 calculations share one paid table. Its two insurance rows ask for tariff code
  // "00" or "01", so under any other code only the funded part is compared. The stated tolerance
  // there is 1: a difference of 1.00 passes, 1.01 is filed.
  FileRules(scope, kTitle, older ? std::span<const Rule>(kPaid2010) : kPaid);
  // Reuses the same scope, so the pack rules see the same inventory quarter and tolerances as the
  // rules above.
  if (s.calc2013 > 0) FileSzv64Rules(scope);
}

}  // namespace rovlak
