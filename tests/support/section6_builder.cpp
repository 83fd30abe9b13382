// The section-6 pack builder.
#include <cmath>

#include "engine/core/Helpers.h"

#include "tests/support/pack_builder.h"
#include "tests/support/pack_rates.h"

namespace rovlak::test {

// The year before the builder's own, with period "0": "2014" gives {"2013", "0"}. A year that does
// not start with a number makes std::stoi throw.
std::pair<std::string, std::string> Section6PackBuilder::DefaultCorrected() const {
  return {std::to_string(std::stoi(year_) - 1), "0"};
}

// Categories with no allowed tariff are skipped before the comma is added, so the list has no
// empty entries; repeated codes stay repeated.
std::string Section6PackBuilder::TariffCodes() const {
  std::string codes;
  for (const std::string& c : categories_) {
    const std::string allowed = AllowedTariffs(c);
    if (allowed.empty()) continue;
    if (!codes.empty()) codes += ',';
    codes += allowed;
  }
  return codes;
}

// Recomputes each person's contributions and the pack's totals from the month rows, for a tree
// whose payments were changed. The year is read at this call and captured by value, so the change
// does not depend on the builder's later state.
Section6PackBuilder& Section6PackBuilder::Rebalance() {
  const std::string year = EffectiveYear();
  return Change([year](XmlTree& t) {
    XmlElement& pack = t.Root().At("ПачкаВходящихДокументов");
    std::int64_t contributions = 0, base = 0;
    for (XmlElement& d : pack.Children()) {
      if (d.Name() != kPerson) continue;
      // Summed unrounded in roubles and rounded once per person, as FillPack does; rounding each
      // row could shift the result by a kopeck.
      long double computed = 0;
      std::string category;
      for (XmlElement& b : d.Children()) {
        if (b.Name() != "СведенияОсуммеВыплатИвознагражденийВпользуЗЛ") continue;
        // A row without a category takes the one of the nearest row above it in the same person.
        if (b.Has("КодКатегории")) category = b.At("КодКатегории").Text();
        // The total rows repeat the money of the month rows, so counting them would double it.
        if (!b.Has("ТипСтроки") || b.At("ТипСтроки").Text() != "МЕСЦ" || !b.Has("НеПревышающиеВсего")) continue;
        const long double v = ParseAmount(b.At("НеПревышающиеВсего").Text());
        base += std::llround(v * 100);
        // The rate is a percentage: 1000.00 at a rate of 22 adds 220.00 to the contributions, and
        // 100000 kopecks to the base.
        computed += v * CohortRate(year, category, "1966", "STRAH") / 100;
      }
      // A person without this element gets none, but the base of its month rows is already
      // counted.
      if (!d.Has("СуммаВзносовНаОПС")) continue;
      const std::int64_t kopecks = std::llround(computed * 100);
      d.At("СуммаВзносовНаОПС").SetText(Amount(kopecks));
      contributions += kopecks;
    }
    XmlElement& header = pack.At(kHeader);
    // Header totals are replaced only where they exist, so an element that a test removed stays
    // removed.
    if (header.Has("СтраховыхВзносовОПС")) header.At("СтраховыхВзносовОПС").SetText(Amount(contributions));
    if (header.Has("БазаДляНачисленияСтраховыхВзносовНеПревышающаяПредельную"))
      header.At("БазаДляНачисленияСтраховыхВзносовНеПревышающаяПредельную").SetText(Amount(base));
  });
}

namespace {
// What one person document carries in 6.4 and 6.5, in kopecks.
struct PersonSums {
  std::int64_t contributions = 0;  // 6.5
  std::int64_t base = 0;           // column 5 of the month blocks
};

// Writes one payment row with the whole pay, in kopecks, as not exceeding the limit. Month 0 marks
// a total row, which gets no month element.
void AddBlock(XmlElement& person, int line, const char* type, const std::string& category, const std::string& code,
              int month, std::int64_t pay) {
  XmlElement& b = person.Add("СведенияОсуммеВыплатИвознагражденийВпользуЗЛ");
  b.Add("НомерСтроки", std::to_string(line));
  b.Add("ТипСтроки", type);
  b.Add("КодКатегории", category);
  b.Add("КодСтроки", code);
  if (month > 0) b.Add("Месяц", std::to_string(month));
  b.Add("СуммаВыплатИныхВознаграждений", Amount(pay));
  b.Add("НеПревышающиеВсего", Amount(pay));
  b.Add("НеПревышающиеПоДоговорам", Amount(0));
  b.Add("ПревышающиеПредельную", Amount(0));
}
}  // namespace

// In a rich pack the persons at odd indexes have the first category only: with three categories,
// person 0 gets three and person 1 gets one. FillPack uses this for both the sums and the rows,
// which keeps them in agreement.
std::size_t Section6PackBuilder::CategoriesOf(std::size_t person) const {
  return rich_ && person % 2 == 1 ? 1 : categories_.size();
}

// A correction of the fourth quarter of 2013 (for an initial person), payments at both additional
// tariffs in every month, and a period of harmful work (list 1), other special conditions (list
// 2) and long service over the quarter.
void Section6PackBuilder::AddRichSubsections(XmlElement& d, const std::vector<int>& months) const {
  // A pack that itself corrects a period carries no such rows. The total repeats the single row,
  // minus 100 roubles.
  if (!Corrects()) {
    XmlElement& row = d.Add("СведенияОкорректировках");
    row.Add("НомерСтроки", "1");
    row.Add("ТипСтроки", "МЕСЦ");
    row.Add("Квартал", "4");
    row.Add("Год", "2013");
    row.Add("СуммаДоначисленныхВзносовОПС", Amount(-10000));
    XmlElement& total = d.Add("СведенияОкорректировках");
    total.Add("НомерСтроки", "2");
    total.Add("ТипСтроки", "ИТОГ");
    total.Add("СуммаДоначисленныхВзносовОПС", Amount(-10000));
  }
  int line = 0;
  auto addRow = [&](const char* type, const std::string& code, int month, std::int64_t a4, std::int64_t a5) {
    XmlElement& r = d.Add("СведенияОсуммеВыплатИвознагражденийПоДопТарифу");
    r.Add("НомерСтроки", std::to_string(++line));
    r.Add("ТипСтроки", type);
    r.Add("КодСпециальнойОценкиУсловийТруда", "В3.1");
    r.Add("КодСтроки", code);
    if (month > 0) r.Add("Месяц", std::to_string(month));
    r.Add("СуммаВыплатПоДопТарифу27-1", Amount(a4));
    r.Add("СуммаВыплатПоДопТарифу27-2-18", Amount(a5));
  };
  // The total comes first and equals three month rows: 3 × 100000 and 3 × 50000 kopecks. It
  // balances only while the period has three months.
  addRow("ИТОГ", "700", 0, 300000, 150000);
  // The last digit is the month's place in its quarter: month 11 gives (11 - 1) % 3 + 1 = 2, so
  // code "702".
  for (int m : months) addRow("МЕСЦ", "70" + std::to_string((m - 1) % 3 + 1), m, 100000, 50000);
  AddInsurancePeriod(d);
  // Relies on AddInsurancePeriod having just appended the period as the last child; adding
  // anything to the person in between would pick the wrong element.
  XmlElement& period = d.Children().back();
  // Must equal the number of entries in blocks below.
  period.Add("КоличествоЛьготныхСоставляющих", "3");
  // A null field leaves its element out, so the first two entries give special conditions and the
  // third gives long service only.
  const struct {
    const char *special, *position, *service;
  } blocks[] = {{"27-1", "1010100А-17531", nullptr}, {"27-2", "2010100А-17531", nullptr}, {nullptr, nullptr, "27-11ГР"}};
  int n = 0;
  for (const auto& b : blocks) {
    XmlElement& block = period.Add("ЛьготныйСтаж");
    block.Add("НомерСтроки", std::to_string(++n));
    XmlElement& features = block.Add("ОсобенностиУчета");
    if (b.special) {
      XmlElement& conditions = features.Add("ОсобыеУсловияТруда");
      conditions.Add("ОснованиеОУТ", b.special);
      conditions.Add("ПозицияСписка", b.position);
    }
    if (b.service) features.Add("ВыслугаЛет").Add("ОснованиеВЛ", b.service);
  }
}

// Works in two passes, because the header precedes the persons and already states their totals:
// the first computes the sums, the second writes the documents from them.
void Section6PackBuilder::FillPack(XmlElement& pack) const {
  const std::vector<PackPerson> people = PersonList();
  const bool cancels = infoType_ == "ОТМЕНЯЮЩАЯ";
  const std::vector<int> months = Months();
  // The total block of a category holds the year up to the period's end.
  const std::int64_t monthsToDate = months.back();

  std::vector<PersonSums> sums(people.size());
  PersonSums pack6;
  // For a cancelling pack the sums stay zero, and the header states zero totals.
  if (!cancels) {
    for (std::size_t i = 0; i < people.size(); ++i) {
      long double contributions = 0;
      for (std::size_t k = 0; k < CategoriesOf(i); ++k) {
        const double rate = CohortRate(EffectiveYear(), categories_[k], "1966", "STRAH");
        const std::int64_t pay = MonthlyPay(i, k);
        // Pay is in kopecks and the rate in percent: 100000 kopecks at a rate of 22 add 220
        // roubles for each month.
        for (std::size_t m = 0; m < months.size(); ++m) contributions += pay / 100.0L * rate / 100;
        sums[i].base += static_cast<std::int64_t>(months.size()) * pay;
      }
      sums[i].contributions = std::llround(contributions * 100);
      // Adds the rounded amounts, so the header equals the sum of what the persons state.
      pack6.contributions += sums[i].contributions;
      pack6.base += sums[i].base;
    }
  }

  XmlElement& header = AddInventoryHead(pack, kHeader, kPerson, people.size());
  AddPeriods(header);
  header.Add("СтраховыхВзносовОПС", Amount(pack6.contributions));
  header.Add("БазаДляНачисленияСтраховыхВзносовНеПревышающаяПредельную", Amount(pack6.base));

  for (std::size_t i = 0; i < people.size(); ++i) {
    const PackPerson& p = people[i];
    XmlElement& d = pack.Add(kPerson);
    // Documents are numbered after the inventory, so the first person is number 2.
    d.Add("НомерВпачке", std::to_string(i + 2));
    d.Add("ТипСведений", infoType_);
    d.Add("СтраховойНомер", p.number);
    AddPersonName(d, p);
    d.Add("РегистрационныйНомер", regNum_);
    // A correction names the registration number of the corrected period, another one here.
    if (Corrects()) d.Add("РегистрационныйНомерКорректируемогоПериода", regNum_.substr(0, 8) + "999999");
    AddPeriods(d);
    if (!cancels) {
      int line = 0;
      for (std::size_t k = 0; k < CategoriesOf(i); ++k) {
        // The second digit of the row code is the category's index: the first category has 400 to
        // 403, the second 410 to 413.
        const std::string prefix = "4" + std::to_string(k);
        const std::int64_t pay = MonthlyPay(i, k);
        // The total row covers the year to date while the base covers the period's months alone:
        // for months 4 to 6 it is six times the pay, the base three times.
        AddBlock(d, ++line, "ИТОГ", categories_[k], prefix + "0", 0, pay * monthsToDate);
        for (int m : months) AddBlock(d, ++line, "МЕСЦ", categories_[k], prefix + std::to_string((m - 1) % 3 + 1), m, pay);
      }
      d.Add("СуммаВзносовНаОПС", Amount(sums[i].contributions));
    }
    if (rich_ && !cancels) {
      AddRichSubsections(d, months);
    } else {
      // A cancelling document states no payments: its period is a leave, so no month asks for any.
      AddInsurancePeriod(d, cancels ? "ДЕТИ" : nullptr);
    }
    d.Add("ДатаЗаполнения", FilledDate());
  }
}

}  // namespace rovlak::test
