// The state of one CheckPackage call: what its classification counted and what its runs left.
// The cross-sum and per-person rules that close the check read it.
#pragma once
#include <vector>

namespace rovlak {

struct CheckContext;
struct PackageEntry;

struct PackageCheckState {
  int inventories = 0, spv1 = 0, szv63 = 0, dsv3 = 0;
  int calc2010 = 0, calc2012 = 0, calc2013 = 0;
  int Calculations() const { return calc2010 + calc2012 + calc2013; }
  // Packs of the folder that no step of the check takes up: SZV-6-1 and SZV-6-2 packs other than
  // SPV-1, SZV-6-4 packs and corrective SZV-6-3 packs. An inventory runs those it lists.
  int otherPacks = 0;
  // Packs of the forms SZV-6-1, SZV-6-2 and SPV-1, the readers of the SZV-6-3 payments of a person.
  int szv61Forms = 0;

  // The last inventory and calculation of each year found, and the packs and registers in order.
  PackageEntry* inventory = nullptr;
  PackageEntry* calc2010File = nullptr;
  PackageEntry* calc2012File = nullptr;
  PackageEntry* calc2013File = nullptr;
  std::vector<PackageEntry*> spv1Files, szv63Files, dsv3Files;
  // A file of the folder that was not read or does not parse, or one no listing showed: its form is
  // unknown, so it may be a pack whose sums the cross-sums would need.
  bool formUnknown = false;
  // The folder could not be listed whole: a form that no report names is not known to be missing.
  bool unlisted = false;

  // The calculation run last failed its schema (or was never validated).
  bool calculationFailed = false;
  // Its checker ran to the end, so the facts it leaves stand. Without it nothing that needs those
  // facts runs.
  bool calculationChecked = false;
  // The inventory's checker ran and the inventory passed its schema.
  bool inventoryPassed = false;
};

// The rules of a calculation run, applied after the run of that year.
void ApplyCalculationRules2013(CheckContext& ctx, const PackageCheckState& state);
void ApplyCalculationRules2012(CheckContext& ctx, const PackageCheckState& state);
void ApplyCalculationRules2010(CheckContext& ctx, const PackageCheckState& state);

}  // namespace rovlak
