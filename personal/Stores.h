// The stores that the personal-accounting checks share with each other, with the calculation
// checkers, the package checks and the protocol: the pack-file records in PackageFacts,
// Section6Totals and PaymentSums. Every writer and every reader goes through these accessors, so
// that no two of them can disagree on a path or on the kind of a key.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "collection/MultiArray.h"

namespace rovlak {

struct CheckContext;

// --- Keys of the variable key families ---------------------------------------------------------
// Files, insurance numbers and categories are keys of a kind of their own, so that a file named
// "6.5" or a category never meets a fixed key of the same store; only these builders make them.

// A pack file's name exactly as the caller passed it to the pack check.
Variant FileKey(std::string_view fileName);
// An insurance number, leading and trailing blanks removed.
Variant PersonKey(std::string_view insuranceNumber);
// A category code, leading and trailing blanks removed.
Variant CategoryKey(std::string_view category);
// A month: the text with blanks removed read as an integer, 0 when it is not one.
std::int32_t MonthKey(std::string_view month);
// A corrected period of the corrections index: year and quarter as written, joined by "_".
std::string CorrectionPeriodKey(std::string_view year, std::string_view quarter);

// --- PackageFacts[file]: what a pack check leaves about its pack file ----------------------------

enum class PackField {
  Checked,       // CHECKED: "TRUE" once the header facts are stored, "FALSE" after a failed schema
  SumAcr,        // SUMACR: inventory's insurance part accrued
  SumAcm,        // SUMACM: funded part accrued
  SumAcru,       // SUMACRU: insurance part paid
  SumAcmu,       // SUMACMU: funded part paid
  Year,          // Год
  Quarter,       // Квартал
  CorYear,       // КорГод: "" without a corrected period
  CorQuarter,    // КорКвартал
  YearUpper,     // ГОД: the same text as Год
  QuarterUpper,  // КВАРТАЛ: the same text as Квартал
  Inn,           // ИНН
  Kpp,           // КПП: "" when absent
  RegNum,        // РЕГНОМЕР
  Name,          // НАИМЕНОВАНИЕ: written only when present
  InfoType,      // ТИПСВ
  DocCount,      // КОЛДОК
  Category,      // КАТЕГ: written only when present
  FormKind,      // ВидФормы of the first record: written only when present
  ContractType,  // ТИПДОГОВОРА: "" when absent
};

class PackFileRecord {
 public:
  // The record of the pack file, made when missing (for the pack checks that write it).
  PackFileRecord(CheckContext& ctx, std::string_view fileName);
  // The record as it stands, for a reader: nothing is inserted, a missing record reads empty.
  static PackFileRecord Find(const CheckContext& ctx, std::string_view fileName);

  // Reads insert nothing: a field never written reads "" or 0.
  bool Has(PackField f) const;
  std::string Text(PackField f) const;
  fmt::Amount Number(PackField f) const;
  void SetText(PackField f, std::string value);
  void SetNumber(PackField f, const fmt::Amount& value);

 private:
  explicit PackFileRecord(MultiArrayPtr node) : node_(std::move(node)) {}
  MultiArrayPtr node_;  // null for a record that Find did not find
};

// The pack counters PackageFacts["СЗВ"]["КОЛИЧЕСТВО"] and ["СЗВ64"]["КОЛИЧЕСТВО"].
MultiArrayPtr PackCounter(CheckContext& ctx, std::string_view counter);
// PackageFacts["СЗВ64"]["ИСХ"]["КОЛИЧЕСТВО"]: initial section-6 person documents.
MultiArrayPtr InitialSection6Count(CheckContext& ctx);
// PackageFacts["РСВ"]: the calculation's facts that the pack checks compare with.
MultiArrayPtr CalculationYear(CheckContext& ctx);      // ["ГОД"]
MultiArrayPtr CalculationQuarter(CheckContext& ctx);   // ["КВАРТАЛ"]
MultiArrayPtr CalculationTariffs(CheckContext& ctx);   // ["ТАРИФЫ"]

// --- Section6Totals ------------------------------------------------------------------------------

class Section6Store {
 public:
  explicit Section6Store(CheckContext& ctx);

  // Sums over the initial person documents of every section-6 pack of the call.
  MultiArrayPtr Contributions65();                     // ["6.5"]["sum"]
  MultiArrayPtr CorrectedPersons();                    // ["6.6"]["количествоЗЛ"]
  MultiArrayPtr Corrections66(int column);             // ["6.6"][column], 3 to 5
  MultiArrayPtr Payments(std::string_view rowCode, int column);  // [row code][column], 400-403, 4-7
  MultiArrayPtr CategoryPayments(std::string_view category, std::string_view rowCode, int column);
  // The same two by their row node, for a writer that adds all columns of a row: Column(row, c).
  MultiArrayPtr PaymentsRow(std::string_view rowCode);
  MultiArrayPtr CategoryPaymentsRow(std::string_view category, std::string_view rowCode);
  static MultiArrayPtr Column(const MultiArrayPtr& row, int column);
  MultiArrayPtr AdditionalTariff(std::string_view classCode, std::string_view rowCode, int column);  // ["6.7"]...

  // Sums of one pack file.
  MultiArrayPtr FileContributions(std::string_view fileName);  // [file]["ВЗНОСЫ_ОПС"]
  MultiArrayPtr FileBase(std::string_view fileName);           // [file]["БАЗА_ОПС"]
  MultiArrayPtr FileColumn5(std::string_view fileName);        // [file]["6.4"]["5"]

  // Values of one insured person.
  MultiArrayPtr InitialSurname(std::string_view insuranceNumber);         // [number]["FAM"]
  MultiArrayPtr ComputedContributions(std::string_view insuranceNumber);  // [number]["ВЗНОСЫ_ОПС"]
  MultiArrayPtr WorkedMonths(std::string_view insuranceNumber, std::string_view rowCode);  // ["стаж"][row]
  MultiArrayPtr WorkedMonths(std::string_view insuranceNumber);  // ["стаж"]: a row code is Items(row)

  // The corrections index: a corrective or cancelling record of a person for a corrected period,
  // written by the SZV-6 and section-6 pack checks and read by the 6.6 rule.
  void IndexCorrection(std::string_view insuranceNumber, std::string_view corYear, std::string_view corQuarter,
                       std::string_view surname, std::string_view fileName);
  // True when some record of the call corrected that person's period (its file is not empty).
  bool HasCorrection(std::string_view insuranceNumber, std::string_view year, std::string_view quarter);

 private:
  MultiArrayPtr s_;
};

// --- PaymentSums -----------------------------------------------------------------------------------

// Package totals by category group: "NR" the categories НР, ВЖНР and ВПНР, "NotNR" the others.
enum class PaymentTotal {
  sumZarpNR,
  sumVznosNR,
  sumZarpNotNR,
  sumVznosNotNR,
  sumZarpFull,
  sumVznosFull,
  sumVznosSverhNR,
  sumVznosSverhNotNR,
  sumVznosSverhFull,
  sumVznosDop1,
  sumVznosDop2,
};

class PaymentStore {
 public:
  explicit PaymentStore(CheckContext& ctx);

  MultiArrayPtr DocCount();  // ["DOCCOUNT"]: SZV-6-3 documents checked in the call
  MultiArrayPtr Inn();       // ["ИНН"]
  MultiArrayPtr Kpp();       // ["КПП"]
  // Total-row payments of the SZV-6-3 documents: all categories but ООИ, and ООИ apart.
  MultiArrayPtr Payments();     // ["sumZarp"] (own value)
  MultiArrayPtr PaymentsOoi();  // ["sumZarp"]["ООИ"]
  MultiArrayPtr Assessed();     // ["sumVznos"] (own value)
  MultiArrayPtr AssessedOoi();  // ["sumVznos"]["ООИ"]
  MultiArrayPtr Total(PaymentTotal t);

  // The person record of an insured person and a pack category, for a writer of several of its
  // values: the person's nodes are found once, each value's node when first asked for.
  class PersonRecord {
   public:
    MultiArrayPtr Surname() { return record_->Items("FAM"); }
    MultiArrayPtr FirstName() { return record_->Items("NAM"); }
    MultiArrayPtr Patronymic() { return record_->Items("PTR"); }
    MultiArrayPtr File() { return record_->Items("FILE"); }
    MultiArrayPtr Payments() { return record_->Items("sumZarp"); }
    MultiArrayPtr Assessed() { return record_->Items("sumVznos"); }
    // GroupAssessed of the same insured person.
    MultiArrayPtr GroupAssessed(bool nrGroup);

   private:
    friend class PaymentStore;
    PersonRecord(MultiArrayPtr person, MultiArrayPtr record)
        : person_(std::move(person)), record_(std::move(record)) {}
    MultiArrayPtr person_, record_;
  };
  PersonRecord Record(std::string_view insuranceNumber, std::string_view category);

  // The person record of an insured person and a pack category.
  MultiArrayPtr Surname(std::string_view insuranceNumber, std::string_view category);     // FAM
  MultiArrayPtr FirstName(std::string_view insuranceNumber, std::string_view category);   // NAM
  MultiArrayPtr Patronymic(std::string_view insuranceNumber, std::string_view category);  // PTR
  MultiArrayPtr File(std::string_view insuranceNumber, std::string_view category);        // FILE
  // The total of all payments (no month: no rule reads a person's months of them), and the assessed
  // payments by month.
  MultiArrayPtr PersonPayments(std::string_view insuranceNumber, std::string_view category);
  MultiArrayPtr PersonMonthAssessed(std::string_view insuranceNumber, std::string_view category, std::int32_t month);
  // Monthly assessed payments of the person's documents by category group: ВСЕНР for НР, ВЖНР and
  // ВПНР, ЛЬГОТ for every other category.
  MultiArrayPtr GroupMonthAssessed(std::string_view insuranceNumber, bool nrGroup, std::int32_t month);
  // The node of those months, for a writer that adds many: a month is Items(month), the integer key.
  MultiArrayPtr GroupAssessed(std::string_view insuranceNumber, bool nrGroup);

  // What the package check sets before it checks the SZV-6-3 files of a package.
  void ResetForPackage();

 private:
  MultiArrayPtr p_;
};

// A person record of PaymentSums as a reader finds it: nothing is inserted, and a record or value
// never written reads "" or 0.
class PaymentPersonReader {
 public:
  PaymentPersonReader(const CheckContext& ctx, std::string_view insuranceNumber, std::string_view category);
  // The person's documents of a category group instead, as GroupMonthAssessed writes them.
  static PaymentPersonReader Group(const CheckContext& ctx, std::string_view insuranceNumber, bool nrGroup);
  std::string Surname() const;     // FAM
  std::string FirstName() const;   // NAM
  std::string Patronymic() const;  // PTR
  fmt::Amount Payments() const;    // sumZarp: the total of all payments
  fmt::Amount MonthAssessed(std::int32_t month) const;  // sumVznos of the month

 private:
  PaymentPersonReader() = default;
  std::string Text(const char* key) const;
  MultiArrayPtr node_;
};

// --- PersonContributions ---------------------------------------------------------------------------

// A person's running totals of one category, over the SZV-6-1/SZV-6-2 packs of a package.
enum class ContributionPart { STRAHNACH, STRAHUPL, ACMNACH, ACMNUPL };

class PersonContributionStore {
 public:
  explicit PersonContributionStore(CheckContext& ctx);
  MultiArrayPtr Year();     // ["ГОД"]
  MultiArrayPtr Quarter();  // ["КВАРТАЛ"]
  MultiArrayPtr Persons();  // ["ЗЛ"]: one child per insurance number
  MultiArrayPtr Name(std::string_view insuranceNumber);  // ["ЗЛ"][number]["FAM"]
  MultiArrayPtr Part(std::string_view insuranceNumber, std::string_view category, ContributionPart part);
  // ["ЗЛ"][number]["ВСЕНР"]: the accruals of the categories НР, ВЖНР and ВПНР.
  MultiArrayPtr NrAccrued(std::string_view insuranceNumber);

 private:
  MultiArrayPtr c_;
};

// --- PersonEarningsByYear -------------------------------------------------------------------------

// ["ЗЛ"][insurance number][year] of the SZV-6-4 packs: "FAM" (the person's name) and "ЗАРПВЗНОС"
// (the payments within the maximum base of that year).
MultiArrayPtr PersonEarnings(CheckContext& ctx, std::string_view insuranceNumber, std::string_view year);

// The categories НР, ВЖНР and ВПНР, whose payments are summed apart.
bool IsNrCategory(std::string_view category);

}  // namespace rovlak
