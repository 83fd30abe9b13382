// Figures that no rule reads. A rule family that runs only when the report holds a section it
// needs leaves the figures it would check unread when that section is missing: such a report never
// reads clean, a finding says what could not be checked.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// The block whose total the rules read, blocks.size() when none holds one.
std::size_t ReadTotalAt(const xml::NodeList& blocks, std::string_view totalPath, TotalRead read);

// Rows read over every element of a repeated block and a total read from one of them: a total of
// another element that holds figures is read by no rule, and one finding says so.
void FileUnreadTotals(const CalcContext& calc, const Finding& finding, const xml::NodeList& blocks,
                      std::string_view totalPath, TotalRead read, std::string_view text);

// A column of a section's rows and of its total row: the amount's path under a row and under the
// total.
struct TotalColumn {
  std::string row;
  std::string total;
};

// A column of a later element's total row off the reading the row comes nearest, with the figure
// it states and the one that reading expects; or, with `read`, a column of the row the rules read
// off the sums of every element's rows, which a later row states.
struct LaterTotalOff {
  std::size_t block;   // into the blocks passed
  std::size_t column;  // into the columns passed
  fmt::Amount stated;
  fmt::Amount expected;
  bool read = false;
};

// The total rows after the one the rules read (the first element's, or the first found) of a
// section whose rows are read over every element: a later total, zeros too, stands only when the
// whole row is one reading, every column it has within 0.001 of the sum of its own element's rows
// (a subtotal), or every one of the grand total (`grand`, or without it the sums over every element).
// A row of neither reading is off in the columns that differ from the reading that more of its
// columns match, the grand total where as many match both. Where `grand` is the row the rules read
// and a later row is the sums over every element where that one is not, the row read is the one
// off, once per column.
std::vector<LaterTotalOff> LaterTotalsOff(const xml::NodeList& blocks, std::string_view rowName,
                                          std::string_view totalName, std::span<const TotalColumn> columns,
                                          TotalRead read = TotalRead::FirstBlock,
                                          std::span<const fmt::Amount> grand = {});

// The columns 3 to 6 of a student's row of section 5 and of the section's total.
std::vector<TotalColumn> StudentTotalColumns();

// Sections 4 and 5 of the RSV-1 calculations from 2012 on: rows over every element of the section,
// the total of the first; a later total that no rule of the format can hold to its rows.
inline constexpr std::string_view kUnreadTotal4 =
    "Строка «Итого доначислено» раздела 4 не проверена: проверяется только итог, указанный в первом элементе "
    "раздела";
inline constexpr std::string_view kUnreadTotal5 =
    "Строка «Итого выплат» раздела 5 не проверена: проверяется только итог, указанный в первом элементе раздела";

}  // namespace rovlak::calc
