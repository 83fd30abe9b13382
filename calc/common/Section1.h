// The identities inside section 1 that the calculation formats share, as an identity table:
// line 114 against its three months, 130 against 100 + 110 + 120, 144 against its three months,
// 150 against 130 - 140. Each format checks them over its own section-1 columns, at the line and
// the column; a format with a rule between them checks them one by one.
#pragma once
#include <span>

#include "calc/common/Comparison.h"

namespace rovlak::calc {

std::span<const ColumnRule> Section1Identities();

}  // namespace rovlak::calc
