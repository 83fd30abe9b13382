// The rules that the SZV-6-1/SZV-6-2 and the SZV-6-4 pack checks share: the pack header, the
// identity, date and consistency rules of a person record, its four contribution sums against each
// other and against the rate table, and the header sums at the end. A form profile holds what the
// two forms word or weigh differently; each check calls the rules in its own order.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "personal/PackFrame.h"
#include "platform/format/amount.h"

namespace rovlak {

struct SzvForm {
  std::string_view inventoryName;    // "АДВ 6-3": the inventory in the category text
  std::string_view formName;         // "СЗВ-6-1(2)": the form in the "ВП"/"ВЖ" text
  std::string_view contentBlocks;    // the blocks listed by the content rule
  long double maximumTolerance;      // accruals may exceed the computed maximum by this much
  bool fundedPaidBarsVpVzh;          // a paid funded part counts for the "ВП"/"ВЖ" rule
  bool contentBelowFloor;            // content rule: the amounts below 0.001, not exactly 0
  bool spv1Records;                  // SPV-1 records have record rules of their own
};

extern const SzvForm kSzv61Form;
extern const SzvForm kSzv64Form;

// The four contribution sums of a record or of a pack, exact.
struct ContributionSums {
  fmt::Amount insuranceAccrued, insurancePaid, fundedAccrued, fundedPaid;
  fmt::Amount Accrued() const { return insuranceAccrued + fundedAccrued; }
  fmt::Amount All() const { return insuranceAccrued + insurancePaid + fundedAccrued + fundedPaid; }
};

// The working state of one pack check: what the pack keeps, what carries from one record to the
// next, and the record being checked.
struct SzvPackWork {
  explicit SzvPackWork(const SzvForm& f) : form(f) {}
  const SzvForm& form;

  // The pack.
  std::string category;  // the inventory's КодКатегории: the category of every look-up
  std::string rateYear;  // the corrected year when the inventory names one, else the reporting year
  ContributionSums packSums;
  std::map<std::string, std::string> seen;  // insurance numbers of the pack so far, with the surname
  // The inventory's payer and type, which every record repeats; the name is null when absent.
  std::string inn, kpp, regNum, infoType;
  std::optional<std::string> payerName;

  // Carried from record to record.
  std::string recordType;  // ТипСведений of the last record that had one
  double filled = 0;       // ДатаЗаполнения of the last record that had one, 0 when unreadable

  // The record.
  std::int32_t number = 0;  // НомерВпачке
  std::string insuranceNumber, surname, name, patronymic;  // trimmed
  std::string formKind;     // ВидФормы as written
  std::string type;         // ТипСведений as written, "" when absent
  ContributionSums sums;
};

// Header, after the frame stored the header facts: quarter code against the year, the corrected
// period against the reporting one, the document count; the pack sums start at 0.
void CheckSzvHeader(PackState& s, SzvPackWork& w);

// The record's own values, read before its rules; the record type carries over a record without
// ТипСведений.
void ReadSzvRecord(PackState& s, SzvPackWork& w);

// The record's category against the inventory's; the person once per pack and not below the
// lowest insurance number; a corrective or cancelling record into the corrections index.
void CheckSzvCategory(PackState& s, SzvPackWork& w);
void CheckSzvIdentity(PackState& s, SzvPackWork& w);
void IndexSzvCorrection(PackState& s, SzvPackWork& w);

// The four sums of the record, added to the pack's.
void ReadSzvSums(PackState& s, SzvPackWork& w);
// Each sum below zero.
void CheckSzvNegativeSums(PackState& s, SzvPackWork& w);

// The date of filling, read where the record has one (else the last one read is kept): missing
// or unreadable, or after the date of composition. Then the record's own against today's date.
void CheckSzvFillingDate(PackState& s, SzvPackWork& w);
void CheckSzvFillingDateNotFuture(PackState& s, SzvPackWork& w);

// Reporting period and payer of the record against the inventory.
void CheckSzvConsistency(PackState& s, SzvPackWork& w);
// Something to report: the record's amounts (with `payments`, the form's other amounts) or a
// period of work.
void CheckSzvContent(PackState& s, SzvPackWork& w, const fmt::Amount& payments);
// A corrective or cancelling record names the period it corrects.
void CheckSzvCorrectedPeriod(PackState& s, SzvPackWork& w);

// True when some period of work of the record has no special-conditions block, or a block without
// a family-or-leave code: such a record should have earnings.
bool HasWorkBesidesLeave(const xml::Node& record);

// The accruals against the payments and the rate table: accruals without payment, the maximum
// base of the rate year, no funded part for the "ВП"/"ВЖ" categories, the split between the two
// parts with the rules on periods of work of category "ДП".
void CheckSzvAccruals(PackState& s, SzvPackWork& w);
void CheckSzvMaximum(PackState& s, SzvPackWork& w);
void CheckSzvFundedCategories(PackState& s, SzvPackWork& w);
void CheckSzvSplit(PackState& s, SzvPackWork& w);

// End of pack: the inventory's four sums against the records'.
void CheckSzvHeaderSums(PackState& s, SzvPackWork& w);

// RateTable[year][category][cohort][part], per cent; RateTable[year]["МАКСЗАРОБОТОК"]. 0 for what
// the table lacks; nothing is inserted.
double PackRate(const CheckContext& ctx, std::string_view year, std::string_view category, std::string_view cohort,
                std::string_view part);
double MaximumBase(const CheckContext& ctx, std::string_view year);

// A finding of the record: its title, level "30" unless given.
void FileRecord(PackState& s, std::int32_t column, std::string_view text, std::string_view level = "30");

}  // namespace rovlak
