// The SZV-6-4 pack with its ADV-6-5 inventory: the rules shared with SZV-6-1 in this form's order,
// the contract type, the payment tables (Szv64Payments.cpp), the accruals against the rate times
// the record's base, and the inventory's total row and sums at the end.
#include <cmath>
#include <string>

#include "engine/core/Helpers.h"
#include "engine/core/Context.h"
#include "personal/Elements.h"
#include "personal/InsurancePeriods.h"
#include "personal/PackChecks.h"
#include "personal/Stores.h"
#include "personal/Szv64.h"
#include "platform/format/format.h"

namespace rovlak {

namespace {

// Runs one pack through the shared frame: the header clears the pack sums, each record passes
// through a fixed chain of rules, and the end holds the sums against the inventory. A single work
// object links these steps. The payment pass leaves the record's total and base in it, and the
// accrual rule and later content rule read them, so the order of calls in the record step matters.
// Findings are filed under the record's number or, for the missing-earnings rule, under 0.
void CheckContractType(PackState& s, const Szv64Work& w) {
  const xml::Node contract = Child(s.record, "ТипДоговора");
  // Compared only when the record has the element; the texts must match exactly, with no trimming
  // here.
  if (contract && contract.Text() != PackFileRecord::Find(s.ctx, s.FileName).Text(PackField::ContractType))
    FileRecord(s, w.number, "Тип договора должен совпадать в АДВ 6-5 и в СЗВ");
}

// The accruals against the full rate of the rate year times the record's base; a period of work
// without earnings.
void CheckAccruedAgainstBase(PackState& s, const Szv64Work& w) {
  // Rate arithmetic, held against the accruals in binary.
  const double accrued = w.sums.Accrued().ToDouble();
  // The rate is a percentage, hence the division by 100: at a rate of 22 and a base of 10000.00
  // the expected sum is 2200.00, so accruals of 2200.02 pass and 2200.04 are reported. A record
  // without a total row has base 0 and is held against 0.
  const double expected = PackRate(s.ctx, w.rateYear, w.category, "1966", "STRAH") / 100 * w.base.ToDouble();
  if (AmountsDiffer(expected, accrued, 0.03L))
    FileRecord(s, w.number,
               "Для форм СЗВ-6-4 по всем категориям застрахованных лиц сумма подграф «Начислено» граф «Сумма страховых "
               "взносов на страховую часть трудовой пенсии» и  «Сумма страховых взносов на накопительную часть "
               "трудовой пенсии» таблицы  «Сведения о начисленных и уплаченных страховых взносах на обязательное "
               "пенсионное страхование за последние три месяца отчетного периода не должна отличаться более чем на 3 "
               "копейки от значения  графы «в том числе  на которые начислены страховые взносы на обязательное "
               "пенсионное страхование» «входящих в базу для начисления страховых взносов, не превышающую предельную» "
               "строки «Всего за последние три месяца отчетного периода, в т.ч.» таблицы «Сведения о сумме выплат и "
               "иных вознаграждений, начисленных в пользу физического лица», умноженного на тариф. Указано в СЗВ 6-4): " +
                   fmt::FloatToStr(w.sums.Accrued()) + ", расчитано на основе данных в СЗВ 6-4: " + fmt::FloatToStr(expected));
  // A zero or negative total counts as no earnings, and so does a record without a total row,
  // because its total stays 0. The level is "30" when the header's corQuarter is "1", otherwise
  // "20".
  if (HasWorkBesidesLeave(s.record) && w.category != "БЕЗР" && Below(w.total, 0.0001L) &&
      PackFileRecord::Find(s.ctx, s.FileName).Text(PackField::ContractType) != "ГРАЖДАНСКО-ПРАВОВОЙ")
    FileRecord(s, 0,
               "Если таблица «Период работы за последние три месяца отчетного периода» СЗВ-6-4 содержит хотя бы одну "
               "запись, кроме записи с кодом «АДМИНИСТР», «ДЕТИ», «НЕОПЛ», «ДЛДЕТИ», «ДЛОТПУСК», «ВРНЕТРУД», «ДЕКРЕТ», "
               "«ЧАЭС»  блок «Итог» по графе «Сумма выплат и иных вознаграждений, начисленных в пользу физического "
               "лица» должен содержать ненулевое значение.",
               s.header.corQuarter == "1" ? "30" : "20");
}

class Szv64Rules : public PackRules {
 public:
  void Header(PackState& s) override {
    CheckSzvHeader(s, w_);
    // Cleared here and not per record, since CheckPaymentRows adds every record of the pack to
    // them.
    w_.packTotal = w_.packBase = w_.packExcess = fmt::Amount();
  }
  void Record(PackState& s) override;
  void End(PackState& s) override {
    CheckInventoryTotalRow(s, w_);
    CheckSzvHeaderSums(s, w_);
  }

 private:
  Szv64Work w_;
};

void Szv64Rules::Record(PackState& s) {
  ReadSzvRecord(s, w_);
  CheckSzvCategory(s, w_);
  CheckContractType(s, w_);
  CheckSzvIdentity(s, w_);
  IndexSzvCorrection(s, w_);
  ReadSzvSums(s, w_);
  CheckInsurancePeriods(s.ctx, s.recordTitle, s.FileName, s.record, w_.number, "СЗВ 6-4");
  // Must come before CheckAccruedAgainstBase and CheckSzvContent, which take w_.base and w_.total
  // from it; run later, they would see the previous record's values.
  CheckPaymentRows(s, w_);
  CheckAdditionalTariffs(s, w_);
  CheckAccruedAgainstBase(s, w_);
  CheckSzvNegativeSums(s, w_);
  CheckSzvFillingDate(s, w_);
  CheckSzvConsistency(s, w_);
  CheckSzvContent(s, w_, w_.total);
  CheckSzvCorrectedPeriod(s, w_);
  CheckSzvFillingDateNotFuture(s, w_);
  CheckSzvAccruals(s, w_);
  CheckSzvMaximum(s, w_);
  CheckSzvFundedCategories(s, w_);
  CheckSzvSplit(s, w_);
}

}  // namespace

void CheckSzv64Pack(CheckContext& ctx, std::string_view Title, std::string_view FileName, LoadedFile& Pack) {
  // A fresh object for each call, so nothing in w_ carries over from one pack to the next.
  Szv64Rules rules;
  RunPackFrame(ctx, kSzv64Profile, rules, Title, FileName, Pack);
}

}  // namespace rovlak
