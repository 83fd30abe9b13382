/*
 * Gives named access to the value trees that a check call shares through its context: package
 * facts, section-6 totals, payment sums and contributions by person. An accessor walks a fixed
 * chain of keys with Items, which makes missing nodes on the way, and hands back the node for the
 * caller to read or write. The readers that must leave a tree unchanged go through Lookup instead
 * and answer an empty text or a zero amount for what is missing. Writer and reader meet only if
 * they build the same keys, so person and category keys are trimmed in one place.
 */
#include "personal/Stores.h"

#include <stdexcept>
#include <string>

#include "engine/core/Context.h"
#include "platform/format/format.h"
#include "platform/text/text.h"

namespace rovlak {

// The file name is used exactly as given, unlike the person and category keys, which are trimmed.
// Another spelling of the same path leads to another record.
Variant FileKey(std::string_view fileName) { return Variant::FromOle(std::string(fileName)); }
Variant PersonKey(std::string_view insuranceNumber) { return Variant::FromOle(text::Trim(insuranceNumber)); }
Variant CategoryKey(std::string_view category) { return Variant::FromOle(text::Trim(category)); }
// Months are integer keys, so " 7 " and "7" meet in one node. Text that is no number becomes month
// 0.
std::int32_t MonthKey(std::string_view month) { return fmt::StrToIntDef(text::Trim(month), 0); }

// Year 2012 and quarter 3 give "2012_3". The parts are not trimmed, so IndexCorrection and
// HasCorrection have to be given the same spelling.
std::string CorrectionPeriodKey(std::string_view year, std::string_view quarter) {
  std::string key(year);
  key += '_';
  key += quarter;
  return key;
}

// --- PackFileRecord ----------------------------------------------------------------------------

namespace {
// Year and YearUpper, like Quarter and QuarterUpper, have keys that differ in case. They are
// separate fields here: read a value through the one it was written with.
const char* KeyOf(PackField f) {
  switch (f) {
    case PackField::Checked: return "CHECKED";
    case PackField::SumAcr: return "SUMACR";
    case PackField::SumAcm: return "SUMACM";
    case PackField::SumAcru: return "SUMACRU";
    case PackField::SumAcmu: return "SUMACMU";
    case PackField::Year: return "Год";
    case PackField::Quarter: return "Квартал";
    case PackField::CorYear: return "КорГод";
    case PackField::CorQuarter: return "КорКвартал";
    case PackField::YearUpper: return "ГОД";
    case PackField::QuarterUpper: return "КВАРТАЛ";
    case PackField::Inn: return "ИНН";
    case PackField::Kpp: return "КПП";
    case PackField::RegNum: return "РЕГНОМЕР";
    case PackField::Name: return "НАИМЕНОВАНИЕ";
    case PackField::InfoType: return "ТИПСВ";
    case PackField::DocCount: return "КОЛДОК";
    case PackField::Category: return "КАТЕГ";
    case PackField::FormKind: return "ВидФормы";
    case PackField::ContractType: return "ТИПДОГОВОРА";
  }
  // Reached only by a value outside the enumeration. The switch has no default, so a compiler can
  // warn when a new field lacks its key.
  return "";
}
}  // namespace

// Opens the file's record for writing and creates it when there is none. Use Find to ask about a
// file without leaving an empty record behind.
PackFileRecord::PackFileRecord(CheckContext& ctx, std::string_view fileName)
    : node_(ctx.PackageFacts->Items(FileKey(fileName))) {}

// The record may come back without a node when the file is unknown. Has, Text and Number allow for
// that.
PackFileRecord PackFileRecord::Find(const CheckContext& ctx, std::string_view fileName) {
  return PackFileRecord(ctx.PackageFacts->Lookup(FileKey(fileName)));
}

bool PackFileRecord::Has(PackField f) const { return node_ && node_->Exist(KeyOf(f)); }

// A missing record, a missing field and an empty value all read as an empty text; Has tells
// whether the field exists.
std::string PackFileRecord::Text(PackField f) const {
  const MultiArrayPtr n = node_ ? node_->Lookup(KeyOf(f)) : MultiArrayPtr();
  return n ? n->AsString() : std::string();
}

fmt::Amount PackFileRecord::Number(PackField f) const {
  const MultiArrayPtr n = node_ ? node_->Lookup(KeyOf(f)) : MultiArrayPtr();
  return n ? n->AsAmount() : fmt::Amount();
}

// Both setters use the node without testing it, so they need a record from the public constructor
// or a Find that succeeded.
void PackFileRecord::SetText(PackField f, std::string value) { node_->Items(KeyOf(f))->SetAsString(std::move(value)); }
void PackFileRecord::SetNumber(PackField f, const fmt::Amount& value) { node_->Items(KeyOf(f))->SetAsAmount(value); }

MultiArrayPtr PackCounter(CheckContext& ctx, std::string_view counter) {
  return ctx.PackageFacts->Items(counter)->Items("КОЛИЧЕСТВО");
}
MultiArrayPtr InitialSection6Count(CheckContext& ctx) {
  return ctx.PackageFacts->Items("СЗВ64")->Items("ИСХ")->Items("КОЛИЧЕСТВО");
}
// These three hang under one РСВ node of PackageFacts, so recreating that tree drops them together
// with the file records.
MultiArrayPtr CalculationYear(CheckContext& ctx) { return ctx.PackageFacts->Items("РСВ")->Items("ГОД"); }
MultiArrayPtr CalculationQuarter(CheckContext& ctx) { return ctx.PackageFacts->Items("РСВ")->Items("КВАРТАЛ"); }
MultiArrayPtr CalculationTariffs(CheckContext& ctx) { return ctx.PackageFacts->Items("РСВ")->Items("ТАРИФЫ"); }

// --- Section6Totals ----------------------------------------------------------------------------

namespace {
// Column keys as texts, without making a text per access; section 6 has columns 3 to 7.
const char* ColumnKey(int column) {
  static const char* const kKeys[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  // Keeps a wrong column from reading past the ten keys; an exception is raised before the array
  // is indexed.
  if (column < 0 || column > 9) throw std::out_of_range("no column " + std::to_string(column));
  return kKeys[column];
}
}  // namespace

Section6Store::Section6Store(CheckContext& ctx) : s_(ctx.Section6Totals) {}

MultiArrayPtr Section6Store::Contributions65() { return s_->Items("6.5")->Items("sum"); }
MultiArrayPtr Section6Store::CorrectedPersons() { return s_->Items("6.6")->Items("количествоЗЛ"); }
// Shares the 6.6 node with CorrectedPersons. The column keys are single digits, so they do not
// meet that count's key.
MultiArrayPtr Section6Store::Corrections66(int column) { return s_->Items("6.6")->Items(ColumnKey(column)); }

// Row codes, categories, persons, files and section numbers are all first-level keys of this one
// tree. A new kind of key must not coincide with those in use, or two totals would share a node.
MultiArrayPtr Section6Store::PaymentsRow(std::string_view rowCode) { return s_->Items(rowCode); }
MultiArrayPtr Section6Store::CategoryPaymentsRow(std::string_view category, std::string_view rowCode) {
  return s_->Items(CategoryKey(category))->Items(rowCode);
}
MultiArrayPtr Section6Store::Column(const MultiArrayPtr& row, int column) { return row->Items(ColumnKey(column)); }
MultiArrayPtr Section6Store::Payments(std::string_view rowCode, int column) {
  return Column(PaymentsRow(rowCode), column);
}
MultiArrayPtr Section6Store::CategoryPayments(std::string_view category, std::string_view rowCode, int column) {
  return Column(CategoryPaymentsRow(category, rowCode), column);
}
// Class, row and column are nested under 6.7 in that order, so the same row code in two classes
// gives separate sums.
MultiArrayPtr Section6Store::AdditionalTariff(std::string_view classCode, std::string_view rowCode, int column) {
  return s_->Items("6.7")->Items(classCode)->Items(rowCode)->Items(ColumnKey(column));
}

// The same ВЗНОСЫ_ОПС key appears under a person in ComputedContributions. The first-level key,
// file or person, keeps the two sums apart.
MultiArrayPtr Section6Store::FileContributions(std::string_view fileName) {
  return s_->Items(FileKey(fileName))->Items("ВЗНОСЫ_ОПС");
}
MultiArrayPtr Section6Store::FileBase(std::string_view fileName) { return s_->Items(FileKey(fileName))->Items("БАЗА_ОПС"); }
MultiArrayPtr Section6Store::FileColumn5(std::string_view fileName) {
  return s_->Items(FileKey(fileName))->Items("6.4")->Items("5");
}

MultiArrayPtr Section6Store::InitialSurname(std::string_view insuranceNumber) {
  return s_->Items(PersonKey(insuranceNumber))->Items("FAM");
}
MultiArrayPtr Section6Store::ComputedContributions(std::string_view insuranceNumber) {
  return s_->Items(PersonKey(insuranceNumber))->Items("ВЗНОСЫ_ОПС");
}
MultiArrayPtr Section6Store::WorkedMonths(std::string_view insuranceNumber, std::string_view rowCode) {
  return WorkedMonths(insuranceNumber)->Items(rowCode);
}
// The parent of the rows that the other overload reaches, for callers that need the whole of one
// person's months.
MultiArrayPtr Section6Store::WorkedMonths(std::string_view insuranceNumber) {
  return s_->Items(PersonKey(insuranceNumber))->Items("стаж");
}

void Section6Store::IndexCorrection(std::string_view insuranceNumber, std::string_view corYear,
                                    std::string_view corQuarter, std::string_view surname, std::string_view fileName) {
  // One entry per person and corrected period. A second correction for 2012, quarter 3 lands on
  // the same "2012_3" node and replaces the surname and file of the first.
  auto entry = s_->Items(PersonKey(insuranceNumber))->Items("КОРР")->Items(CorrectionPeriodKey(corYear, corQuarter));
  entry->Items("FAM")->SetAsString(std::string(surname));
  entry->Items("FILE")->SetAsString(std::string(fileName));
}

bool Section6Store::HasCorrection(std::string_view insuranceNumber, std::string_view year, std::string_view quarter) {
  // Items makes the nodes it walks through, so asking leaves an empty entry behind. The answer
  // therefore rests on the FILE text and not on the entry's existence, and IndexCorrection has to
  // store a non-empty file name.
  return !s_->Items(PersonKey(insuranceNumber))
              ->Items("КОРР")
              ->Items(CorrectionPeriodKey(year, quarter))
              ->Items("FILE")
              ->AsString()
              .empty();
}

// --- PaymentSums -------------------------------------------------------------------------------

namespace {
const char* KeyOf(PaymentTotal t) {
  switch (t) {
    case PaymentTotal::sumZarpNR: return "sumZarpNR";
    case PaymentTotal::sumVznosNR: return "sumVznosNR";
    case PaymentTotal::sumZarpNotNR: return "sumZarpNotNR";
    case PaymentTotal::sumVznosNotNR: return "sumVznosNotNR";
    case PaymentTotal::sumZarpFull: return "sumZarpFull";
    case PaymentTotal::sumVznosFull: return "sumVznosFull";
    case PaymentTotal::sumVznosSverhNR: return "sumVznosSverhNR";
    case PaymentTotal::sumVznosSverhNotNR: return "sumVznosSverhNotNR";
    case PaymentTotal::sumVznosSverhFull: return "sumVznosSverhFull";
    case PaymentTotal::sumVznosDop1: return "sumVznosDop1";
    case PaymentTotal::sumVznosDop2: return "sumVznosDop2";
  }
  return "";
}
}  // namespace

PaymentStore::PaymentStore(CheckContext& ctx) : p_(ctx.PaymentSums) {}

MultiArrayPtr PaymentStore::DocCount() { return p_->Items("DOCCOUNT"); }
MultiArrayPtr PaymentStore::Inn() { return p_->Items("ИНН"); }
MultiArrayPtr PaymentStore::Kpp() { return p_->Items("КПП"); }
MultiArrayPtr PaymentStore::Payments() { return p_->Items("sumZarp"); }
// A node can carry a value and children at once: the ООИ part lives below the total that Payments
// returns.
MultiArrayPtr PaymentStore::PaymentsOoi() { return p_->Items("sumZarp")->Items("ООИ"); }
MultiArrayPtr PaymentStore::Assessed() { return p_->Items("sumVznos"); }
MultiArrayPtr PaymentStore::AssessedOoi() { return p_->Items("sumVznos")->Items("ООИ"); }
MultiArrayPtr PaymentStore::Total(PaymentTotal t) { return p_->Items(KeyOf(t)); }

namespace {
// The group nodes lie beside the category nodes under a person, so a category must not be spelled
// like either of these keys.
const char* GroupKey(bool nrGroup) { return nrGroup ? "ВСЕНР" : "ЛЬГОТ"; }
}  // namespace

// Walks to the person once and keeps both nodes. The category node serves the record's own fields,
// while the person node lets GroupAssessed reach the groups next to it.
PaymentStore::PersonRecord PaymentStore::Record(std::string_view insuranceNumber, std::string_view category) {
  MultiArrayPtr person = p_->Items(PersonKey(insuranceNumber));
  MultiArrayPtr record = person->Items(CategoryKey(category));
  return PersonRecord(std::move(person), std::move(record));
}
MultiArrayPtr PaymentStore::PersonRecord::GroupAssessed(bool nrGroup) {
  return person_->Items(GroupKey(nrGroup))->Items("sumVznos");
}
// The short forms below walk the tree anew on each call and create the category node if it is
// missing. Code that touches several fields of one person does better to keep a Record.
MultiArrayPtr PaymentStore::Surname(std::string_view n, std::string_view c) { return Record(n, c).Surname(); }
MultiArrayPtr PaymentStore::FirstName(std::string_view n, std::string_view c) { return Record(n, c).FirstName(); }
MultiArrayPtr PaymentStore::Patronymic(std::string_view n, std::string_view c) { return Record(n, c).Patronymic(); }
MultiArrayPtr PaymentStore::File(std::string_view n, std::string_view c) { return Record(n, c).File(); }
MultiArrayPtr PaymentStore::PersonPayments(std::string_view n, std::string_view c) { return Record(n, c).Payments(); }
MultiArrayPtr PaymentStore::PersonMonthAssessed(std::string_view n, std::string_view c, std::int32_t month) {
  return Record(n, c).Assessed()->Items(month);
}
// Goes from the person straight to the group, so no category node is made, which Record would do.
MultiArrayPtr PaymentStore::GroupAssessed(std::string_view n, bool nrGroup) {
  return p_->Items(PersonKey(n))->Items(GroupKey(nrGroup))->Items("sumVznos");
}
MultiArrayPtr PaymentStore::GroupMonthAssessed(std::string_view n, bool nrGroup, std::int32_t month) {
  return GroupAssessed(n, nrGroup)->Items(month);
}

// Zeroes the totals named here and nothing else; the persons' records and the remaining totals
// keep their values. The counters are set as integers, the totals as amounts.
void PaymentStore::ResetForPackage() {
  for (const char* key : {"DOCCOUNT", "SUMZARPL", "SUMVZNOS", "SUMZARPLOOI", "SUMVZNOSOOI"})
    p_->Items(key)->SetAsInteger(0);
  for (PaymentTotal t : {PaymentTotal::sumZarpNR, PaymentTotal::sumVznosNR, PaymentTotal::sumZarpFull,
                         PaymentTotal::sumVznosFull})
    Total(t)->SetAsAmount(fmt::Amount());
}

PaymentPersonReader::PaymentPersonReader(const CheckContext& ctx, std::string_view n, std::string_view c) {
  // Lookup is used at both levels, so reading an unknown person or category adds nothing to the
  // tree. The person is tested first because there is no category to look up without one.
  const MultiArrayPtr person = ctx.PaymentSums->Lookup(PersonKey(n));
  node_ = person ? person->Lookup(CategoryKey(c)) : MultiArrayPtr();
}

// Points the reader at a group node instead of a category. The same MonthAssessed then gives the
// group's monthly sum.
PaymentPersonReader PaymentPersonReader::Group(const CheckContext& ctx, std::string_view n, bool nrGroup) {
  PaymentPersonReader r;
  const MultiArrayPtr person = ctx.PaymentSums->Lookup(PersonKey(n));
  r.node_ = person ? person->Lookup(GroupKey(nrGroup)) : MultiArrayPtr();
  return r;
}

std::string PaymentPersonReader::Text(const char* key) const {
  const MultiArrayPtr v = node_ ? node_->Lookup(key) : MultiArrayPtr();
  return v ? v->AsString() : std::string();
}
std::string PaymentPersonReader::Surname() const { return Text("FAM"); }
std::string PaymentPersonReader::FirstName() const { return Text("NAM"); }
std::string PaymentPersonReader::Patronymic() const { return Text("PTR"); }

fmt::Amount PaymentPersonReader::Payments() const {
  const MultiArrayPtr v = node_ ? node_->Lookup("sumZarp") : MultiArrayPtr();
  return v ? v->AsAmount() : fmt::Amount();
}

// A month without a sum, a record without sums and an unknown person all give a zero amount, so
// callers can add the result without testing it.
fmt::Amount PaymentPersonReader::MonthAssessed(std::int32_t month) const {
  const MultiArrayPtr all = node_ ? node_->Lookup("sumVznos") : MultiArrayPtr();
  const MultiArrayPtr v = all ? all->Lookup(month) : MultiArrayPtr();
  return v ? v->AsAmount() : fmt::Amount();
}

// --- PersonContributions -----------------------------------------------------------------------

PersonContributionStore::PersonContributionStore(CheckContext& ctx) : c_(ctx.PersonContributions) {}

MultiArrayPtr PersonContributionStore::Year() { return c_->Items("ГОД"); }
MultiArrayPtr PersonContributionStore::Quarter() { return c_->Items("КВАРТАЛ"); }
// Persons have a level of their own, so an insurance number cannot meet the ГОД and КВАРТАЛ keys
// beside it.
MultiArrayPtr PersonContributionStore::Persons() { return c_->Items("ЗЛ"); }
MultiArrayPtr PersonContributionStore::Name(std::string_view n) { return Persons()->Items(PersonKey(n))->Items("FAM"); }
MultiArrayPtr PersonContributionStore::NrAccrued(std::string_view n) {
  return Persons()->Items(PersonKey(n))->Items("ВСЕНР");
}

MultiArrayPtr PersonContributionStore::Part(std::string_view n, std::string_view c, ContributionPart part) {
  // Indexed by the numeric value of ContributionPart, so the order must follow that enumeration. A
  // new part needs its key at the matching place, or the index runs past the array.
  static constexpr const char* kKeys[] = {"STRAHNACH", "STRAHUPL", "ACMNACH", "ACMNUPL"};
  return Persons()->Items(PersonKey(n))->Items(CategoryKey(c))->Items(kKeys[static_cast<int>(part)]);
}

MultiArrayPtr PersonEarnings(CheckContext& ctx, std::string_view n, std::string_view year) {
  return ctx.PersonEarningsByYear->Items("ЗЛ")->Items(PersonKey(n))->Items(year);
}

// An exact comparison without trimming: " НР" with a leading space is not recognised, although
// CategoryKey would bring it to the same node as "НР".
bool IsNrCategory(std::string_view category) {
  return category == "НР" || category == "ВЖНР" || category == "ВПНР";
}

}  // namespace rovlak
