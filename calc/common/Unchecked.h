// Figures that no rule reads. A rule family that runs only when the report holds a section it
// needs leaves the figures it would check unread when that section is missing: such a report never
// reads clean, a finding says what could not be checked.
#pragma once
#include <cstdint>
#include <optional>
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
// total, and whether a rule of its own holds a row's figure to the row's pack (a row off its pack is
// then reported itself, so a subtotal of the rows as they stand stands too; else a subtotal whose
// packs were read stands only as their figures).
struct TotalColumn {
  std::string row;
  std::string total;
  bool rowHeldToPack = true;
};

// A totals row off the reading it comes nearest, with the figure it states and the one that
// reading expects.
struct LaterTotalOff {
  std::size_t block;   // into the blocks passed
  std::size_t column;  // into the columns passed
  fmt::Amount stated;
  fmt::Amount expected;
};

// The figures of the pack a row of a list names, by the columns passed; none where it was not read.
using RowPack = std::optional<std::vector<fmt::Amount>>;

// The totals rows of a section or list whose rows are read over every element, each row at most one
// per element. A row stands when the whole of it is one reading: every column it has within 0.001 of
// the sums of its own element's rows (a subtotal; zeros where the element holds none), of the
// figures of their packs (`rowPacks`, one per row over every element in order, where each of the
// element's packs was read), or of the whole (`whole`, or without it the sums over every element),
// or with `repeats` the row the rules read. The first row found is read whole, a column it leaves out
// a 0; a later one by the columns it has. The rules read the first row that is the whole; without
// one, the sums of the subtotals when they stand for every element with rows, else the first row that
// is no subtotal (the first found when every one is), which the caller holds to the whole. Every
// other row that does not stand is off in the columns that differ from the reading more of its
// columns match, its element's packs' (else rows') sums or the whole, the whole where as many match
// both: a subtotal is held to the packs where they are known, as the whole is.
struct TotalsReading {
  std::size_t read;  // the block of the row read, blocks.size() for none
  // What the rules read of each column: nothing where the first row found, read, leaves it out or
  // no row stands at all.
  std::vector<std::optional<fmt::Amount>> figures;
  std::vector<LaterTotalOff> off;
};
TotalsReading ReadTotalsOverElements(const xml::NodeList& blocks, std::string_view rowName,
                                     std::string_view totalName, std::span<const TotalColumn> columns,
                                     std::span<const fmt::Amount> whole = {}, bool repeats = false,
                                     std::span<const RowPack> rowPacks = {});

// The columns 3 to 6 of a student's row of section 5 and of the section's total.
std::vector<TotalColumn> StudentTotalColumns();

// Sections 4 and 5 of the RSV-1 calculations from 2012 on: a totals row that is neither its
// element's subtotal nor the whole, which no rule of the format can hold to its rows.
inline constexpr std::string_view kUnreadTotal4 =
    "Строка «Итого доначислено» раздела 4 не проверена: проверяется только итог, указанный в первом элементе "
    "раздела";
inline constexpr std::string_view kUnreadTotal5 =
    "Строка «Итого выплат» раздела 5 не проверена: проверяется только итог, указанный в первом элементе раздела";

}  // namespace rovlak::calc
