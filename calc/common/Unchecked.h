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

// Whether the total under any of the blocks holds a figure.
bool AnyTotalHoldsFigures(const xml::NodeList& blocks, std::string_view totalPath);

// Which total of a repeated block the rules read: the first block's, or the first one found.
enum class TotalRead { FirstBlock, FirstFound };

// Rows read over every element of a repeated block and a total read from one of them: a total of
// another element that holds figures is read by no rule, and one finding says so.
void FileUnreadTotals(const CalcContext& calc, const Finding& finding, const xml::NodeList& blocks,
                      std::string_view totalPath, TotalRead read, std::string_view text);

// Sections 4 and 5 of the RSV-1 calculations from 2012 on: rows over every element of the section,
// the total of the first.
inline constexpr std::string_view kUnreadTotal4 =
    "Строка «Итого доначислено» раздела 4 не проверена: проверяется только итог, указанный в первом элементе "
    "раздела";
inline constexpr std::string_view kUnreadTotal5 =
    "Строка «Итого выплат» раздела 5 не проверена: проверяется только итог, указанный в первом элементе раздела";

}  // namespace rovlak::calc
