// The rules of each insured person of a package: the yearly earnings of the SZV-6-4 packs against
// the maximum base, and the contributions accrued in the SZV-6-1/SZV-6-2 packs against those that
// follow from the person's monthly SZV-6-3 payments and the year's rate. Each store is walked once.
#include <string>

#include "check/package/CrossSums.h"
#include "check/package/PackageState.h"
#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
#include "engine/core/Registry.h"
#include "personal/ReportingPeriod.h"
#include "personal/Stores.h"
#include "personal/SzvPackRules.h"
#include "platform/format/format.h"

namespace rovlak {

namespace {

// Lookup gives null for a key nobody wrote, so the null test turns an absent entry into a default
// Amount and, in Text, an empty string. Reading through Lookup also leaves the store without new
// nodes.
fmt::Amount Number(const MultiArrayPtr& node) { return node ? node->AsAmount() : fmt::Amount(); }
std::string Text(const MultiArrayPtr& node) { return node ? node->AsString() : std::string(); }

// Walks a tree of person number, then year, then that year's values, and holds each stated sum
// against the base of its own year. One person can therefore get several findings, one for each
// year.
void MaximumBaseRule(CheckContext& ctx) {
  const MultiArrayPtr persons = ctx.PersonEarningsByYear->Lookup("ЗЛ");
  // The pointer is tested before Count because Lookup returns null when nothing was stored under
  // this key; the rule then files nothing.
  for (int i = 0; persons && i < persons->Count(); ++i) {
    const std::string number = persons->KeyAt(i).ToString();
    // ItemAt, unlike Lookup, does not return null: it creates an empty child or throws
    // EArrayError, so its results are used here without a test.
    const MultiArrayPtr years = persons->ItemAt(i);
    for (int j = 0; j < years->Count(); ++j) {
      const std::string year = years->KeyAt(j).ToString();
      const MultiArrayPtr earnings = years->ItemAt(j);
      const double base = MaximumBase(ctx, year);
      const fmt::Amount stated = Number(earnings->Lookup("ЗАРПВЗНОС"));
      if (!AmountExceeds(stated, fmt::Amount::OfDouble(base), 0.001L)) continue;
      AddError(ctx, 0, 0,
               "при сверке сумм СЗВ 6-4, СНИЛС:" + number + ", ФИО:" + Text(earnings->Lookup("FAM")) +
                   " за перод: " + year + "г. ",
               "", "ПАКЕТ", "30",
               "По всем категориям, по всем типам договоров сумма в блоке "
               "\"СуммаВыплатНачисленыСтраховыеВзносыНеПревышающие\" не должна превышать " +
                   fmt::FloatToStr(base) + " за период " + year + "г. Сумма по всем формам СЗВ 6-4: " +
                   fmt::FormatFixed(stated, 2),
               "", "30");
    }
  }
}

// The months of the period's last quarter (half-year in 2010); the earlier ones are 1 to first - 1.
MonthSpan MonthsOfPeriod(std::int32_t year, std::int32_t code) {
  if (const auto span = LastQuarterMonths(year, code)) return *span;
  // A code the pack check has already refused counts three months a quarter.
  return {3 * code - 2, 3 * code};
}

// A person's SZV-6-3 payments subject to pension contributions over some months.
fmt::Amount Assessed(const PaymentPersonReader& group, int from, int to) {
  // Both ends are included. A span whose end lies before its start adds nothing, which is what the
  // first quarter needs when its earlier months run from 1 to 0.
  fmt::Amount sum;
  for (int m = from; m <= to; ++m) sum += group.MonthAssessed(m);
  return sum;
}

// Shared by both branches of the rule below. It ends with an open label, so the accrued sum must
// be appended directly after it.
constexpr const char* kAccrualText =
    "Сумма подграф «Начислено» граф «Сумма страховых взносов на страховую часть трудовой пенсии» и «Сумма "
    "страховых взносов на накопительную часть трудовой пенсии» таблицы  «Сведения о застрахованном лице» формы "
    "СЗВ-6-1(2) не должна отличаться более чем на 3 копейки от значения, полученного произведением суммы значений "
    "строк за 3 месяца текущего квартала по графе «Из них на которые начислены страховые взносы на обязательное "
    "пенсионное страхование» в форме СЗВ-6-3,  на тариф. Указано в СЗВ 6-1(2): ";

// Year, quarter, rate and base are read once and hold for every person in the store. Each person's
// payments are then split by group and by time, which decides whether the contributions are
// expected on the whole quarter or only on what the base leaves.
void AccruedContributionsRule(CheckContext& ctx) {
  PersonContributionStore store(ctx);
  const std::int32_t yearNumber = store.Year()->AsInteger();
  const MonthSpan period = MonthsOfPeriod(yearNumber, store.Quarter()->AsInteger());
  const std::string year = std::to_string(yearNumber);
  // PackRate is in percent: 22 becomes 0.22, matching the (тариф/100) printed in the finding.
  const long double rate = PackRate(ctx, year, "НР", "1966", "STRAH") / 100.0L;
  const fmt::Amount base = fmt::Amount::OfDouble(MaximumBase(ctx, year));

  const MultiArrayPtr persons = store.Persons();
  for (int i = 0; i < persons->Count(); ++i) {
    const std::string number = persons->KeyAt(i).ToString();
    const auto nr = PaymentPersonReader::Group(ctx, number, true);
    const auto others = PaymentPersonReader::Group(ctx, number, false);
    // Both groups count here, since payments of every category use up the same yearly base.
    const fmt::Amount earlier = Assessed(nr, 1, period.first - 1) + Assessed(others, 1, period.first - 1);
    const fmt::Amount currentNr = Assessed(nr, period.first, period.last);
    const fmt::Amount currentOthers = Assessed(others, period.first, period.last);
    const fmt::Amount whole = earlier + currentNr + currentOthers;
    const fmt::Amount accrued = store.NrAccrued(number)->AsAmount();

    std::string text;
    // A total equal to the base stays in this branch. Both formulas agree there, because the
    // remainder then equals currentNr.
    if (CompareDifference(base, whole, 0) >= 0) {
      // Rate arithmetic, held against the accruals in binary.
      const double expected = static_cast<double>(rate * currentNr.ToLongDouble());
      if (!AmountsDiffer(expected, accrued.ToDouble(), 0.03L)) continue;
      text = std::string(kAccrualText) + fmt::FormatFixed(accrued, 2) + ", расчитано на основе данных в СЗВ 6-3: " +
             fmt::FormatFixed2(expected) + "=(" + fmt::FormatFixed(currentNr, 2) + ")*(тариф/100)";
    } else {
      // Over the base: what the base leaves after the earlier months and the others' last quarter.
      const fmt::Amount remainder = base - earlier - currentOthers;
      // With a base of 1000, 800 earlier and 150 for the others, 50 is left, so a currentNr of 100
      // is expected to bear contributions on 50 only. When nothing is left, the person is passed
      // over without a comparison.
      if (remainder.Sign() <= 0) continue;
      const double expected = static_cast<double>(rate * remainder.ToLongDouble());
      if (!AmountsDiffer(expected, accrued.ToDouble(), 0.03L)) continue;
      text = std::string(kAccrualText) + fmt::FormatFixed(accrued, 2) + ", расчитано на основе данных в СЗВ 6-3: " +
             fmt::FormatFixed2(expected) + "=(" + fmt::FormatFixed(remainder, 2) + ")*(тариф/100)" +
             "При превышении суммы зарплаты над максимально возможными, для расчета высчитывается по следующей "
             "формуле:" +
             fmt::FormatFixed(base, 2) +
             "-сумма на которую начисленны взносы по всем формам и всем категориям за все месяцы до текущего "
             "квартала (например для годовой формы с января по сентябрь включительно)-сумма на которую "
             "начисленны взносы по категориям кроме \"НР\",\"ВЖНР\",\"ВПНР\" за 3 месяца текущего квартала "
             "(например для годовой формы с октября по декабрь включительно)";
    }
    // Reached only when one of the branches filled the text, so a person gets at most one finding
    // from this rule.
    AddError(ctx, 0, 0,
             "при сверке сумм СЗВ 6-3 и СЗВ 6-1(2), СНИЛС:" + number + ", ФИО:" + store.Name(number)->AsString(), "",
             "СЗВ", "30", text, "", "30");
  }
}

}  // namespace

void CheckPersons(CheckContext& ctx, const PackageCheckState& state) {
  MaximumBaseRule(ctx);
  // Lookup keeps the question from creating the counter; a missing one counts as no documents, and
  // the accrual rule is skipped, as it is with no inventory or several.
  const MultiArrayPtr documents = ctx.PaymentSums->Lookup("DOCCOUNT");
  if (documents && documents->AsInteger() > 0 && state.inventories == 1) AccruedContributionsRule(ctx);
}

}  // namespace rovlak
