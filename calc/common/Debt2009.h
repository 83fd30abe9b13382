// The block of the pension debt as at 31.12.2009 that the 2010 calculation formats carry.
#pragma once

namespace rovlak {
struct CheckContext;
namespace xml {
class Node;
}
}  // namespace rovlak

namespace rovlak::calc {

// Lines 510 (the debt at the start of the period), 520 (paid in it) and 530 (the debt at its end),
// columns 3 (insurance part) and 4 (funded part), read from the block into
// ReportValues[line][column]; a missing element reads 0.
void ReadDebt2009(CheckContext& ctx, const xml::Node& block);

}  // namespace rovlak::calc
