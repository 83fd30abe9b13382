// The contribution sums of the SZV-6 person records against each other, against the rate table
// of the rate year, and summed against the inventory.
#include <cmath>
#include <string>

#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
#include "personal/Elements.h"
#include "personal/Stores.h"
#include "personal/SzvPackRules.h"
#include "platform/format/format.h"
#include "platform/text/text.h"

namespace rovlak {

// Looks up one percentage by walking the nested rate table from year to category, cohort and part.
// The result is a whole per cent figure, so callers divide by 100 or use it only in a ratio.
double PackRate(const CheckContext& ctx, std::string_view year, std::string_view category, std::string_view cohort,
                std::string_view part) {
  MultiArrayPtr n = ctx.RateTable->Lookup(year);
  // A missing level leaves n null, and the remaining keys then pass it through untouched, so a gap
  // at any depth ends in the 0 below.
  for (const KeyRef key : {KeyRef(category), KeyRef(cohort), KeyRef(part)}) n = n ? n->Lookup(key) : n;
  return n ? n->AsFloat() : 0;
}

double MaximumBase(const CheckContext& ctx, std::string_view year) {
  const MultiArrayPtr y = ctx.RateTable->Lookup(year);
  const MultiArrayPtr n = y ? y->Lookup("МАКСЗАРОБОТОК") : MultiArrayPtr();
  return n ? n->AsFloat() : 0;
}

namespace {

std::string Num(long double v) { return fmt::FloatToStr(v); }
std::string Num(const fmt::Amount& v) { return fmt::FloatToStr(v); }

// Tells whether a category code begins with one of the two letter pairs that may carry no funded
// part. CheckSzvFundedCategories reports such records, and CheckSzvSplit leaves them out.
bool FundedBarred(std::string_view category) {
  const std::string head = text::Copy(category, 1, 2);
  return head == "ВП" || head == "ВЖ";
}

}  // namespace

void ReadSzvSums(PackState& s, SzvPackWork& w) {
  const xml::Node insurance = Child(s.record, "СуммаВзносовНаСтраховую");
  const xml::Node funded = Child(s.record, "СуммаВзносовНаНакопительную");
  ContributionSums& c = w.sums;
  c.insuranceAccrued = ReadAmount(Child(insurance, "Начислено").Text());
  c.insurancePaid = ReadAmount(Child(insurance, "Уплачено").Text());
  c.fundedAccrued = ReadAmount(Child(funded, "Начислено").Text());
  c.fundedPaid = ReadAmount(Child(funded, "Уплачено").Text());
  // The running totals that CheckSzvHeaderSums later compares with the header. Call this once per
  // record: a second call would count the same record twice.
  ContributionSums& p = w.packSums;
  p.insuranceAccrued += c.insuranceAccrued;
  p.insurancePaid += c.insurancePaid;
  p.fundedAccrued += c.fundedAccrued;
  p.fundedPaid += c.fundedPaid;
}

void CheckSzvNegativeSums(PackState& s, SzvPackWork& w) {
  const ContributionSums& c = w.sums;
  // Each sum is tested on its own, so one record can give up to four findings; zero passes.
  if (c.insuranceAccrued.Sign() < 0)
    FileRecord(s, 0, "Значение блока <СуммаВзносовНаСтраховую/><Начислено/> не может быть меньше нуля.");
  if (c.insurancePaid.Sign() < 0)
    FileRecord(s, 0, "Значение блока <СуммаВзносовНаСтраховую/><Уплачено/> не может быть меньше нуля.");
  if (c.fundedAccrued.Sign() < 0)
    FileRecord(s, 0, "Значение блока <СуммаВзносовНаНакопительную/><Начислено/> не может быть меньше нуля.");
  if (c.fundedPaid.Sign() < 0)
    FileRecord(s, 0, "Значение блока <СуммаВзносовНаНакопительную/><Уплачено/> не может быть меньше нуля.");
}

void CheckSzvAccruals(PackState& s, SzvPackWork& w) {
  const ContributionSums& c = w.sums;
  // IsZero rather than a sign test: a negative accrual without payment is reported too. Level "10"
  // sets these two findings apart from the default "30" of the rule after them.
  if (!c.fundedAccrued.IsZero() && c.fundedPaid.IsZero())
    FileRecord(s, w.number, "Указаны начисления на накопительную часть, но не указана уплата", "10");
  if (!c.insuranceAccrued.IsZero() && c.insurancePaid.IsZero())
    FileRecord(s, w.number, "Указаны начисления на страховую часть, но не указана уплата", "10");
  // Only a positive funded accrual counts here: funded 100 with insurance 0 is reported, funded
  // -100 with insurance 0 is not.
  if (c.fundedAccrued.Sign() > 0 && c.insuranceAccrued.IsZero())
    FileRecord(s, w.number, "Указаны начисления на накопительную часть, но не указаны начисления на страховую");
}

void CheckSzvMaximum(PackState& s, SzvPackWork& w) {
  // Both rates are taken for cohort "1967", whatever the person's own age; their sum is the
  // combined per cent for the category.
  const double rates = PackRate(s.ctx, w.rateYear, w.category, "1967", "ACM") +
                       PackRate(s.ctx, w.rateYear, w.category, "1967", "STRAH");
  // With a base of 500000 and rates of 16 and 6, the maximum is 500000 * 22 / 100 = 110000. A year
  // or category missing from the table makes it 0.
  const double maximum = MaximumBase(s.ctx, w.rateYear) * rates / 100;
  const double accrued = w.sums.Accrued().ToDouble();
  // The tolerance in the form profile is negative, which is what allows a small excess. With -0.1
  // and a maximum of 110000, accruals of 110000.05 give -0.05 and pass, while 110000.20 gives
  // -0.20 and is reported.
  if (maximum - accrued < w.form.maximumTolerance)
    FileRecord(s, w.number,
               "Сумма начислений по страховой и накопительной части не должна превышать максимально возможных " +
                   Num(maximum) + " для указанной категории, указано в отчете: " + Num(accrued));
}

void CheckSzvFundedCategories(PackState& s, SzvPackWork& w) {
  const ContributionSums& c = w.sums;
  // Depending on the form, a payment alone is enough to break the rule, or only accruals count.
  // The amounts are added before the sign is tested.
  const fmt::Amount funded = w.form.fundedPaidBarsVpVzh ? c.fundedAccrued + c.fundedPaid : c.fundedAccrued;
  if (FundedBarred(w.category) && funded.Sign() > 0)
    FileRecord(s, w.number,
               "В индивидуальных сведениях на застрахованное лицо по формам " + std::string(w.form.formName) +
                   " с кодами категории застрахованного лица, которые начинаются на буквы «ВП..» или «ВЖ..» не должны "
                   "присутствовать значения в графах «Сумма страховых взносов на накопительную часть трудовой пенсии»");
}

void CheckSzvSplit(PackState& s, SzvPackWork& w) {
  const ContributionSums& c = w.sums;
  // The split can be judged only when both accruals are positive and the category has a funded
  // part. This return also skips the rules on periods of work at the end of the method, so they
  // apply to the same records only.
  if (!(c.fundedAccrued.Sign() > 0 && c.insuranceAccrued.Sign() > 0) || w.category.empty() || w.category == "БЕЗР" ||
      FundedBarred(w.category))
    return;
  const double insuranceRate = PackRate(s.ctx, w.rateYear, w.category, "1967", "STRAH");
  const double fundedRate = PackRate(s.ctx, w.rateYear, w.category, "1967", "ACM");
  const double rates = insuranceRate + fundedRate;
  // The test avoids dividing by zero when the table has no rates. Both expected parts are then 0,
  // and the positive accruals are compared with that.
  const double insuranceShare = rates > 0 ? insuranceRate / rates : 0;
  const double fundedShare = rates > 0 ? fundedRate / rates : 0;
  const double accrued = c.Accrued().ToDouble();
  // Compares the unrounded values; RoundTo5 shapes only the message. With rates 16 and 6 and
  // accruals of 1500 and 700, the total 2200 should split into 1600 and 600, so both parts are
  // reported.
  auto compare = [&](long double stated, double expected, const char* part) {
    if (CompareDistance(stated, expected, 0.1L) >= 0)
      FileRecord(s, w.number,
                 std::string("Неправильное соотношение взносов на ") + part +
                     " часть для указанной категории, текущее значение: " + Num(RoundTo5(stated)) +
                     ", ожидаемое значение: " + Num(RoundTo5(expected)));
  };
  compare(c.insuranceAccrued.ToLongDouble(), accrued * insuranceShare, "страховую");
  compare(c.fundedAccrued.ToLongDouble(), accrued * fundedShare, "накопительную");

  const bool periods = static_cast<bool>(Child(s.record, "СтажевыйПериод"));
  // Category "ДП" turns the rule round: other categories get a level "10" finding when the period
  // is missing, "ДП" gets a level "30" finding when it is present.
  if (!periods && w.category != "ДП")
    FileRecord(s, w.number, "Возможно должен присутствовать непустой блок СтажевыйПериод", "10");
  if (periods && w.category == "ДП")
    FileRecord(s, w.number, "При указании кода категории ДП блок СтажевыйПериод должен отсутствовать");
}

// Call it after the last record has gone through ReadSzvSums, since the totals are incomplete
// until then. The stated sums come from the stored record of the pack file, not from the XML.
void CheckSzvHeaderSums(PackState& s, SzvPackWork& w) {
  const PackFileRecord header = PackFileRecord::Find(s.ctx, s.FileName);
  const ContributionSums& p = w.packSums;
  // Pairs each header field with its total and the wording for the message. The order of the rows
  // is the order of the findings.
  const struct {
    PackField field;
    fmt::Amount sum;
    const char* what;
  } lines[] = {{PackField::SumAcr, p.insuranceAccrued, "начисленных взносов на страховую"},
               {PackField::SumAcm, p.fundedAccrued, "начисленных взносов на накопительную"},
               {PackField::SumAcmu, p.fundedPaid, "уплаченных взносов на накопительную"},
               {PackField::SumAcru, p.insurancePaid, "уплаченных взносов на страховую"}};
  for (const auto& line : lines) {
    const fmt::Amount stated = header.Number(line.field);
    // The tolerance of 1.0 lets small rounding differences between header and rows pass. The
    // finding has no title and zero positions because it concerns the pack, not one record.
    if (CompareDistance(stated, line.sum, 1.0L) >= 0)
      AddPackError(s, 0, 0, "",
                   std::string("Сумма ") + line.what +
                       " часть указанная в заголовке не совпадает с суммой строк в файле, указано в заголовке: " +
                       Num(stated) + ", Сумма по строкам: " + Num(line.sum),
                   "30");
  }
}

}  // namespace rovlak
