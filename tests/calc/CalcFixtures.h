// What the calculation fixture builders share: figures in kopecks, the column elements of the row
// layouts, the payer's registration address and the file bytes.
#pragma once
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/xml_tree.h"

namespace rovlak::test {

using Columns4 = std::array<double, 4>;  // columns 3 (the period) and 4 to 6 (its last three months)

double Kopecks(double x);
// The figure as a report writes it: at most two decimals, no trailing zeros ("2700", "0.5").
std::string Amount(double x);
// The accrual of each column at a rate in per cent, and the sum of two rows, in kopecks.
Columns4 Accrual(const Columns4& base, double percent);
Columns4 Plus(const Columns4& a, const Columns4& b);

extern const char* const kSumColumns[4];
extern const char* const kHeadcountColumns[4];
extern const char* const kShareColumns[4];

// The elements of a registration address that the address classifier knows, relative to the
// address block.
const std::vector<std::pair<const char*, const char*>>& RegistrationAddress();

// A calculation file as the fund receives it: windows-1251, CR LF, with its declaration.
std::string CalcFileBytes(const XmlTree& tree);

}  // namespace rovlak::test
