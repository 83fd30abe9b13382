// The contribution rate table: statutory rates, maximum bases and minimum wages as one tree.
#pragma once
#include "collection/MultiArray.h"

namespace rovlak {

// Replaces rateTable with a new tree holding every figure. A node a reader still holds from the
// previous table keeps its old content; nothing of the old tree is reused.
void BuildRateTable(MultiArrayPtr& rateTable);

}  // namespace rovlak
