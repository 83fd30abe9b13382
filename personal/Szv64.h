// The working state of one SZV-6-4 pack check and its passes over a record's payment tables.
#pragma once
#include "personal/SzvPackRules.h"

namespace rovlak {

struct Szv64Work : SzvPackWork {
  Szv64Work() : SzvPackWork(kSzv64Form) {}
  // The record's total row of payments (0 when it has none) and its additional-tariff totals.
  fmt::Amount total, base, excess, dop1, dop2;
  // The pack's sums of the records' total rows.
  fmt::Amount packTotal, packBase, packExcess;
};

// The rows of payments in favour of the person: order, amounts, the total row into the pack sums,
// PersonEarningsByYear and the PaymentSums totals of the category group.
void CheckPaymentRows(PackState& s, Szv64Work& w);
// The payments at the additional tariffs: the month amounts beside the person's period flags, the
// totals, the sum rule and the month rules.
void CheckAdditionalTariffs(PackState& s, Szv64Work& w);
// End of pack: the inventory's total row against the records'.
void CheckInventoryTotalRow(PackState& s, Szv64Work& w);

}  // namespace rovlak
