// The rules that close a package check: the calculation's figures held against the SZV-6-3
// packs, the ADV-6-2 inventory and the SZV-6-4 packs, each block a table of rules evaluated by
// one engine, and the rules of each insured person.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "calc/common/Comparison.h"

namespace rovlak {

struct CheckContext;
struct PackageCheckState;

// The blocks in their order, each with its own gate; every path of CheckPackage but the hand-over
// to the 2014 package ends here.
void ApplyPackageCrossSums(CheckContext& ctx, const PackageCheckState& state, std::string_view FileName);

// The blocks, one by one.
void CheckAgainstSzv63Packs(CheckContext& ctx, const PackageCheckState& state);
void CheckAgainstInventory(CheckContext& ctx, const PackageCheckState& state);
void CheckPersons(CheckContext& ctx, const PackageCheckState& state);

namespace crosssums {

using calc::Compare;
using calc::Entry;
using calc::Store;
using calc::Term;

constexpr Entry Rsv(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
  return Entry::In(Store::PackageFacts, "РСВ", a, b, c);
}
constexpr Entry Adv(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
  return Entry::In(Store::PackageFacts, "АДВ", a, b, c);
}
constexpr Entry Paid(std::string_view a, std::string_view b = {}) { return Entry::In(Store::PaymentSums, a, b); }
constexpr Entry Line(std::string_view line, std::string_view b, std::string_view c = {}) { return Entry(line, b, c); }

// What the gates of a block look at besides the stores.
struct Scope {
  CheckContext& ctx;
  std::int32_t inventoryQuarter = -1;  // -1 when the inventory's quarter is no whole number
  long double headcountTolerance = 0;  // 1.5 kopecks per insured person of the inventory
  long double categoryTolerance = 0;   // a rouble per category line of the inventory

  fmt::Amount Read(const Entry& entry) const;
  fmt::Amount Sum(std::span<const Term> terms) const;
};

enum class Tolerance { Stated, Headcount, CategoryLines };

// Left against right: Differs when |left - right| exceeds the tolerance, Exceeds when
// left - right does. Each side is an exact signed sum.
struct Rule {
  bool (*when)(const Scope&);  // null: always
  std::span<const Term> left, right;
  Compare compare;
  long double tolerance;
  std::string_view level;
  // {l} and {r} stand for the sides in the general form, {L} and {R} in the fixed form.
  std::string_view text;
  Tolerance by = Tolerance::Stated;
};

void FileRules(const Scope& scope, std::string_view title, std::span<const Rule> rules);

// Two texts of the stores that must agree; absent ones read empty.
struct IdentityRule {
  Entry one, other;
  bool trimmed;
  std::string_view level;
  std::string_view text;
};

void FileIdentityRules(CheckContext& ctx, std::string_view title, std::span<const IdentityRule> rules);

// An INN shorter than 12 characters gets leading zeros, in its store.
void PadInn(const MultiArrayPtr& inn);

// Lines of the calculation's subsections 2.1 by tariff group: "NR" the codes 01, 52 and 53,
// "NotNR" the others. Payments less the parts that bear no pension contributions:
inline constexpr Term kNotNrDifference[] = {
    {+1, Line("201", "NotNR")}, {+1, Line("202", "NotNR")}, {+1, Line("203", "NotNR")},
    {-1, Line("211", "NotNR")}, {-1, Line("212", "NotNR")}, {-1, Line("213", "NotNR")},
    {-1, Line("221", "NotNR")}, {-1, Line("222", "NotNR")}, {-1, Line("223", "NotNR")},
    {-1, Line("231", "NotNR")}, {-1, Line("232", "NotNR")}, {-1, Line("233", "NotNR")}};
inline constexpr Term kNrDifference[] = {
    {+1, Line("201", "NR")}, {+1, Line("202", "NR")}, {+1, Line("203", "NR")}, {-1, Line("211", "NR")},
    {-1, Line("212", "NR")}, {-1, Line("213", "NR")}, {-1, Line("221", "NR")}, {-1, Line("222", "NR")},
    {-1, Line("223", "NR")}};
// The base of pension contributions.
inline constexpr Term kBaseNotNr[] = {{+1, Line("240", "NotNR")}, {+1, Line("241", "NotNR")}};
inline constexpr Term kBaseNr[] = {{+1, Line("240", "NR")}, {+1, Line("241", "NR")}, {+1, Line("231", "NR")},
                                   {+1, Line("232", "NR")}, {+1, Line("233", "NR")}};
// The packs' payments by category group.
inline constexpr Term kPaymentsFull[] = {{+1, Paid("sumZarpFull")}};
inline constexpr Term kPaymentsNr[] = {{+1, Paid("sumZarpNR")}};
inline constexpr Term kPaymentsNotNr[] = {{+1, Paid("sumZarpNotNR")}};

// The rules of a 2013 calculation against its SZV-6-4 packs.
void FileSzv64Rules(const Scope& scope);

// Gates: the calculation has subsections of other tariffs than 01, 52 and 53; the lines that
// reduce the payments of a group are all 0 (their exact sum is 0).
bool OtherTariffs(const Scope& scope);
bool NoNotNrReductions(const Scope& scope);
bool NoNrReductions(const Scope& scope);

}  // namespace crosssums
}  // namespace rovlak
