// The balance checks of the 2014-2015 calculations, internal to the checker: the blocks that
// Balances (Run.h) runs in their order.
#pragma once
#include "calc/common/CalcContext.h"

namespace rovlak::calc::rsv2014 {

struct Run;

// Subsections 6.4 and 6.7 of the section-6 packs against section 2.
void Payments64And67(const CalcContext& calc);
// Section 1 against itself and against sections 2 and 4.
void Section1Balances(const Run& run);

}  // namespace rovlak::calc::rsv2014
