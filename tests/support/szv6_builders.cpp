// The SZV-6-1 and SZV-6-4 pack builders, and the rate look-ups all pack builders share.
#include <cmath>

#include "collection/MultiArray.h"
#include "rates/RateTable.h"
#include "tests/support/pack_builder.h"
#include "tests/support/pack_rates.h"

namespace rovlak::test {

namespace {
// The table is built on the first call and shared from then on, since the static is initialised
// once. The lambda is there because BuildRateTable fills a pointer passed to it instead of
// returning one.
const MultiArrayPtr& Rates() {
  static const MultiArrayPtr table = [] {
    MultiArrayPtr t;
    BuildRateTable(t);
    return t;
  }();
  return table;
}

// Accrued comes before paid in the element. The callers below pass the same figure for both, which
// is how a pack shows its contributions paid in full.
void AddSums(XmlElement& parent, const char* name, std::int64_t accrued, std::int64_t paid) {
  XmlElement& s = parent.Add(name);
  s.Add("Начислено", Amount(accrued));
  s.Add("Уплачено", Amount(paid));
}

// Contributions of one record: insurance and funded parts of the category's rate of the year for
// the younger cohort, accrued and paid in full.
struct Contributions {
  std::int64_t insurance = 0, funded = 0;
};

// The quarter's pay, contributions of every record and their sums over the pack; nothing for a
// cancelling pack.
struct PackSums {
  std::vector<Contributions> persons;
  Contributions total;
  std::int64_t payments = 0;
};

// The persons vector gets its full size before the early return, so a cancelling pack still has
// one zeroed entry per record, and its inventory shows zero sums.
PackSums SumsOf(const PackBuilder& b, std::size_t count) {
  PackSums s;
  s.persons.resize(count);
  if (b.InfoTypeText() == "ОТМЕНЯЮЩАЯ") return s;
  // The first category sets the rates for every record of the pack, so the category list must not
  // be empty here.
  const std::string& category = b.CategoryList().front();
  for (std::size_t i = 0; i < count; ++i) {
    // A quarter is taken as three equal months: a monthly pay of 1000000 kopecks gives a base of
    // 3000000. Szv64PackBuilder::FillPack relies on the same MonthlyPay(i, 0), so both must change
    // together.
    const std::int64_t base = 3 * b.MonthlyPay(i, 0);
    s.persons[i] = {PercentOf(base, CohortRate(b.EffectiveYear(), category, "1967", "STRAH")),
                    PercentOf(base, CohortRate(b.EffectiveYear(), category, "1967", "ACM"))};
    // Totals add up figures already rounded for each record, so the inventory equals the sum of
    // its records. Two bases of 105 kopecks at 10 percent give 11 + 11 = 22, while the percentage
    // of their sum would give 21.
    s.total.insurance += s.persons[i].insurance;
    s.total.funded += s.persons[i].funded;
    s.payments += base;
  }
  return s;
}

// What the records of an SZV-6-1 and an SZV-6-4 pack share up to their sums.
void AddRecordHead(XmlElement& r, std::size_t i, const char* formKind, const std::string& infoType,
                   const PackPerson& p) {
  // Numbering starts at 2 for i = 0, because both FillPack methods put the inventory ahead of the
  // records.
  r.Add("НомерВпачке", std::to_string(i + 2));
  r.Add("ВидФормы", formKind);
  r.Add("ТипСведений", infoType);
  r.Add("СтраховойНомер", p.number);
  PackBuilder::AddPersonName(r, p);
}
}  // namespace

// Keys go down the table in a fixed order: year, category, cohort, part. SumsOf asks with cohort
// "1967" and the parts "STRAH" and "ACM".
double CohortRate(std::string_view year, std::string_view category, std::string_view cohort, std::string_view part) {
  return Rates()->Items(year)->Items(category)->Items(cohort)->Items(part)->AsFloat();
}

// Categories are also looked up directly at the root of the table, beside the years that
// CohortRate starts from.
std::string AllowedTariffs(std::string_view category) { return Rates()->Items(category)->AsString(); }

// Multiplies in long double before dividing, and llround takes halves away from zero: 105 kopecks
// at 10 percent is 10.5 and becomes 11.
std::int64_t PercentOf(std::int64_t kopecks, double rate) {
  return std::llround(static_cast<long double>(kopecks) * rate / 100);
}

// --- SZV-6-1 -----------------------------------------------------------------------------------

std::pair<std::string, std::string> Szv61PackBuilder::DefaultCorrected() const {
  // A year_ of "2012" gives {"2011", "4"}. A year_ that does not start with a number makes
  // std::stoi throw.
  return {std::to_string(std::stoi(year_) - 1), "4"};
}

// Elements are written in the order they are added, so the sums over all records are worked out
// first: the inventory needs them before any record exists.
void Szv61PackBuilder::FillPack(XmlElement& pack) const {
  const std::vector<PackPerson> people = PersonList();
  const std::string& category = categories_.front();
  const bool cancels = infoType_ == "ОТМЕНЯЮЩАЯ";
  const PackSums sums = SumsOf(*this, people.size());

  // Finish the inventory before adding records: children are held by value in a vector, so a later
  // pack.Add may move them and leave this reference dangling.
  XmlElement& inv = AddInventoryHead(pack, kInventory, formKind_, people.size());
  inv.Add("КодКатегории", category);
  AddPeriods(inv);
  AddSums(inv, "СуммаВзносовНаСтраховую", sums.total.insurance, sums.total.insurance);
  AddSums(inv, "СуммаВзносовНаНакопительную", sums.total.funded, sums.total.funded);

  for (std::size_t i = 0; i < people.size(); ++i) {
    XmlElement& r = pack.Add(kRecord);
    AddRecordHead(r, i, formKind_.c_str(), infoType_, people[i]);
    r.Add("КодКатегории", category);
    // A cancelling record goes without the address, contributions and periods, and keeps the head,
    // category, payer and filling date.
    if (!cancels) AddClassifierAddress(r);
    AddRecordPayer(r);
    if (!cancels) {
      const Contributions& c = sums.persons[i];
      AddSums(r, "СуммаВзносовНаСтраховую", c.insurance, c.insurance);
      AddSums(r, "СуммаВзносовНаНакопительную", c.funded, c.funded);
      // Persons under civil-law contracts (category ДП) have no periods of work.
      if (category != "ДП") AddInsurancePeriod(r);
      // Must follow AddInsurancePeriod, whose end date is read back here; At throws when there is
      // none. Dropping the first three characters turns "31.03.2012" into "03.2012", and the
      // prefix makes it "01.03.2012".
      if (formKind_ == "СПВ-1") {
        // The as-of date lies inside the period and before the end of its last insurance period.
        r.Add("ДатаСоставленияНа", "01." + r.At("СтажевыйПериод/ДатаКонцаПериода").Text().substr(3));
      }
    }
    r.Add("ДатаЗаполнения", FilledDate());
  }
}

// --- SZV-6-4 -----------------------------------------------------------------------------------

std::pair<std::string, std::string> Szv64PackBuilder::DefaultCorrected() const {
  return {std::to_string(std::stoi(year_) - 1), "4"};
}

// Takes the same course as the SZV-6-1 pack, with a contract type in the inventory and records,
// and payments by month followed by a total row.
void Szv64PackBuilder::FillPack(XmlElement& pack) const {
  const std::vector<PackPerson> people = PersonList();
  const std::string& category = categories_.front();
  const bool cancels = infoType_ == "ОТМЕНЯЮЩАЯ";
  const std::vector<int> months = Months();
  const PackSums sums = SumsOf(*this, people.size());

  XmlElement& inv = AddInventoryHead(pack, kInventory, "СЗВ-6-4", people.size());
  inv.Add("КодКатегории", category);
  inv.Add("ТипДоговора", "ТРУДОВОЙ");
  AddPeriods(inv);
  AddSums(inv, "СуммаВзносовНаСтраховую", sums.total.insurance, sums.total.insurance);
  AddSums(inv, "СуммаВзносовНаНакопительную", sums.total.funded, sums.total.funded);
  // The total row has no month. All pay is put under the part not exceeding the limit and zero
  // under the exceeding part, so the two add up to the total.
  XmlElement& invTotal = inv.Add("СуммаВыплатИвознагражденийВпользуЗЛ");
  invTotal.Add("ТипСтроки", "ИТОГ");
  invTotal.Add("СуммаВыплатВсего", Amount(sums.payments));
  invTotal.Add("СуммаВыплатНачисленыСтраховыеВзносыНеПревышающие", Amount(sums.payments));
  invTotal.Add("СуммаВыплатНачисленыСтраховыеВзносыПревышающие", Amount(0));

  for (std::size_t i = 0; i < people.size(); ++i) {
    XmlElement& r = pack.Add(kRecord);
    AddRecordHead(r, i, "СЗВ-6-4", infoType_, people[i]);
    r.Add("КодКатегории", category);
    r.Add("ТипДоговора", "ТРУДОВОЙ");
    AddRecordPayer(r);
    // The filling date still closes a cancelling record, so it is added here before the rest is
    // skipped.
    if (cancels) {
      r.Add("ДатаЗаполнения", FilledDate());
      continue;
    }
    // Each month's row repeats this amount and the total row is 3 * pay, so the rows agree with it
    // only while Months() yields three months. SumsOf uses the same product for the inventory.
    const std::int64_t pay = MonthlyPay(i, 0);
    for (int m : months) {
      XmlElement& row = r.Add("СуммаВыплатИвознагражденийВпользуЗЛ");
      row.Add("Месяц", std::to_string(m));
      row.Add("ТипСтроки", "МЕСЦ");
      row.Add("СуммаВыплатВсего", Amount(pay));
      row.Add("СуммаВыплатНачисленыСтраховыеВзносыНеПревышающие", Amount(pay));
      row.Add("СуммаВыплатНачисленыСтраховыеВзносыПревышающие", Amount(0));
    }
    XmlElement& row = r.Add("СуммаВыплатИвознагражденийВпользуЗЛ");
    row.Add("ТипСтроки", "ИТОГ");
    row.Add("СуммаВыплатВсего", Amount(3 * pay));
    row.Add("СуммаВыплатНачисленыСтраховыеВзносыНеПревышающие", Amount(3 * pay));
    row.Add("СуммаВыплатНачисленыСтраховыеВзносыПревышающие", Amount(0));
    AddSums(r, "СуммаВзносовНаСтраховую", sums.persons[i].insurance, sums.persons[i].insurance);
    AddSums(r, "СуммаВзносовНаНакопительную", sums.persons[i].funded, sums.persons[i].funded);
    if (category != "ДП") AddInsurancePeriod(r);
    r.Add("ДатаЗаполнения", FilledDate());
  }
}

}  // namespace rovlak::test
