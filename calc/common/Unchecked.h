// Figures that no rule reads. A rule family that runs only when the report holds a section it
// needs leaves the figures it would check unread when that section is missing: such a report never
// reads clean, a finding says what could not be checked.
#pragma once
#include <cstdint>
#include <string_view>

#include "calc/common/CalcContext.h"

namespace rovlak::calc {

// Whether the element, or an element below it without child elements, holds an amount other than 0.
bool HoldsFigures(const xml::Node& element);

// The finding that figures were left unchecked: in the group of the rule family that did not run,
// at the level of content that could not be checked.
constexpr Finding Unchecked(std::string_view group, std::int32_t line = 0, std::int32_t column = 0) {
  return {group, "Ошибка", "40", line, column};
}

}  // namespace rovlak::calc
