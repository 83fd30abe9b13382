// The SZV-6-1/SZV-6-2 pack (SPV-1 records included) with its ADV-6-3 inventory: the rules shared
// with SZV-6-4 in this form's order, the person's address, and the person's accruals against the
// SZV-6-3 payments the package check has read before.
#include <cmath>
#include <string>
#include <vector>

#include "engine/address/Address.h"
#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
#include "personal/Elements.h"
#include "personal/InsurancePeriods.h"
#include "personal/PackChecks.h"
#include "personal/ReportingPeriod.h"
#include "personal/Stores.h"
#include "personal/SzvPackRules.h"
#include "platform/format/format.h"
#include "platform/text/text.h"

namespace rovlak {

namespace {

void CheckAddressRules(PackState& s, const SzvPackWork& w) {
  const xml::Node address = Child(s.record, "АдресЗЛ");
  if (!address) {
    if (w.formKind != "СПВ-1" && w.type != "ОТМЕНЯЮЩАЯ")
      FileRecord(s, w.number, "В документе, скорее всего, должен присутствовать непустой блок/элемент <АдресЗЛ>", "10");
  } else if (!Child(address, "ТипАдреса")) {
    FileRecord(s, w.number, "В блоке АдресЗЛ должен присутствовать непустой элемент <ТипАдреса>");
  } else {
    CheckAddress(s.ctx, s.recordTitle, s.FileName, address, w.number);
  }
  if (w.type == "ОТМЕНЯЮЩАЯ" && address)
    FileRecord(s, w.number, "Если указан ТипСведений \"ОТМЕНЯЮЩАЯ\" то блок АдресЗЛ должен отсутствовать");
}

// The months whose SZV-6-3 payments stand behind the accruals, and their names in the text.
struct PaymentMonths {
  int first = 0, last = 0;
  std::string names;  // empty for a period code that is none
};

PaymentMonths MonthsOf(const PackHeader& h) {
  static constexpr const char* kNames[] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                           "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
  const auto span = LastQuarterMonths(fmt::StrToIntDef(h.year, 0), fmt::StrToIntDef(h.quarter, -1));
  if (!span) return {};
  PaymentMonths months{span->first, span->last, {}};
  for (int m = span->first; m <= span->last; ++m)
    months.names += (m > span->first ? ", " : "") + std::string(kNames[m - 1]);
  return months;
}

void AddTo(const MultiArrayPtr& node, const fmt::Amount& v) { node->SetAsAmount(node->AsAmount() + v); }

// An initial record against the person's SZV-6-3 data, when the package had any: its accruals
// into the person totals of the package, the names, the accruals against the rate times the
// assessed payments of the period, and earnings behind its periods of work.
void CheckPaymentData(PackState& s, const SzvPackWork& w) {
  const MultiArrayPtr documents = s.ctx.PaymentSums->Lookup("DOCCOUNT");
  if (!documents || documents->AsInteger() < 1 || w.type != "ИСХОДНАЯ") return;
  const std::string& n = w.insuranceNumber;
  const ContributionSums& c = w.sums;

  PersonContributionStore persons(s.ctx);
  persons.Name(n)->SetAsString(w.surname + " " + w.name + " " + w.patronymic);
  AddTo(persons.Part(n, w.category, ContributionPart::STRAHNACH), c.insuranceAccrued);
  AddTo(persons.Part(n, w.category, ContributionPart::STRAHUPL), c.insurancePaid);
  AddTo(persons.Part(n, w.category, ContributionPart::ACMNACH), c.fundedAccrued);
  AddTo(persons.Part(n, w.category, ContributionPart::ACMNUPL), c.fundedPaid);
  if (IsNrCategory(w.category)) AddTo(persons.NrAccrued(n), c.Accrued());

  const PaymentPersonReader paid(s.ctx, n, w.category);
  if (c.Accrued().Sign() > 0) {
    if (text::Trim(paid.Surname()).empty()) {
      FileRecord(s, w.number, "Сведения о заработке по данному застрахованому лицу не найдены");
    } else {
      if (text::Trim(paid.Surname()) != w.surname)
        FileRecord(s, w.number, "Расхождение в фамилии между СЗВ 6-1(2) и СЗВ 6-3");
      if (text::Trim(paid.FirstName()) != w.name)
        FileRecord(s, w.number, "Расхождение в имени между СЗВ 6-1(2) и СЗВ 6-3");
      if (text::Trim(paid.Patronymic()) != w.patronymic)
        FileRecord(s, w.number, "Расхождение в отчестве между СЗВ 6-1(2) и СЗВ 6-3");
    }
  }

  const PaymentMonths months = MonthsOf(s.header);
  if (!IsNrCategory(w.category) && !months.names.empty()) {
    fmt::Amount assessed;
    for (int m = months.first; m <= months.last; ++m) assessed += paid.MonthAssessed(m);
    // Rate arithmetic, held against the accruals in binary.
    const double expected = PackRate(s.ctx, s.header.year, w.category, "1966", "STRAH") / 100 * assessed.ToDouble();
    if (AmountsDiffer(expected, c.Accrued().ToDouble(), 0.03L))
      FileRecord(s, w.number,
                 "Сумма подграф «Начислено» граф «Сумма страховых взносов на страховую часть трудовой пенсии» и «Сумма "
                 "страховых взносов на накопительную часть трудовой пенсии» таблицы  «Сведения о застрахованном лице» "
                 "формы СЗВ-6-1(2) не должна отличаться более чем на 3 копейки от значения, полученного произведением "
                 "суммы значений строк " +
                     months.names +
                     " по графе «Из них на которые начислены страховые взносы на обязательное пенсионное страхование» в "
                     "форме СЗВ-6-3,  на тариф. Указано в СЗВ 6-1(2): " +
                     fmt::FloatToStr(c.Accrued()) + ", расчитано на основе данных в СЗВ 6-3: " + fmt::FloatToStr(expected));
  }

  if (HasWorkBesidesLeave(s.record) && w.category != "БЕЗР" && CompareDistance(paid.Payments(), fmt::Amount(), 0.0001L) < 0)
    FileRecord(s, 0,
               "Если таблица «Период работы за последние три месяца (в 2010 году - за шесть месяцев) отчетного периода» "
               "СЗВ-6-1 (2) содержит хотя бы одну запись, кроме записи с кодом «АДМИНИСТР», «ДЕТИ», «НЕОПЛ», «ДЛДЕТИ», "
               "«ДЛОТПУСК», «ВРНЕТРУД», «ДЕКРЕТ», «ЧАЭС»  блок «Итого» по графе «Сумма выплат и иных вознаграждений, "
               "начисленных в пользу физического лица» должен содержать ненулевое значение.");
}

// The first quarter of 2010 was paid as accrued: the inventory's payments may not exceed its
// accruals. The figures are the inventory's, so every record of a failing pack is told.
void CheckFirstQuarter2010(PackState& s, const SzvPackWork& w) {
  if (s.header.quarter != "1" || s.header.year != "2010") return;
  const xml::Node& inv = s.inventory;
  const fmt::Amount accrued = ReadAmount(TextOf(inv, "СуммаВзносовНаСтраховую/Начислено")) +
                              ReadAmount(TextOf(inv, "СуммаВзносовНаНакопительную/Начислено"));
  const fmt::Amount paid = ReadAmount(TextOf(inv, "СуммаВзносовНаСтраховую/Уплачено")) +
                           ReadAmount(TextOf(inv, "СуммаВзносовНаНакопительную/Уплачено"));
  if (paid > accrued)
    FileRecord(s, w.number,
               "Если указан период 1 квартал 2010г., то сумма уплаченных взносов не должна превышать сумму начисленных "
               "взносов.");
}

class Szv61Rules : public PackRules {
 public:
  void Header(PackState& s) override { CheckSzvHeader(s, w_); }
  void Record(PackState& s) override;
  void End(PackState& s) override { CheckSzvHeaderSums(s, w_); }

 private:
  SzvPackWork w_{kSzv61Form};
};

void Szv61Rules::Record(PackState& s) {
  ReadSzvRecord(s, w_);
  CheckSzvCategory(s, w_);
  CheckSzvIdentity(s, w_);
  IndexSzvCorrection(s, w_);
  CheckAddressRules(s, w_);
  ReadSzvSums(s, w_);
  CheckPaymentData(s, w_);
  CheckSzvNegativeSums(s, w_);
  CheckSzvFillingDate(s, w_);
  CheckInsurancePeriods(s.ctx, s.recordTitle, s.FileName, s.record, w_.number, w_.formKind);
  CheckSzvConsistency(s, w_);
  CheckSzvContent(s, w_, fmt::Amount());
  CheckSzvCorrectedPeriod(s, w_);
  CheckSzvFillingDateNotFuture(s, w_);
  CheckSzvAccruals(s, w_);
  CheckFirstQuarter2010(s, w_);
  CheckSzvMaximum(s, w_);
  CheckSzvFundedCategories(s, w_);
  CheckSzvSplit(s, w_);
}

}  // namespace

void CheckSzv61Pack(CheckContext& ctx, std::string_view Title, std::string_view FileName, LoadedFile& Pack) {
  Szv61Rules rules;
  RunPackFrame(ctx, kSzv61Profile, rules, Title, FileName, Pack);
}

}  // namespace rovlak
