// Readers of one row of a calculation table (columns 3 to 6) into ReportValues.
#pragma once
#include <array>
#include <string_view>

#include "platform/format/amount.h"

namespace rovlak {

struct CheckContext;
namespace xml {
class Node;
}

// Writes ReportValues[LineCode]["3".."6"] from the row at RowPath under Section (Section itself
// when RowPath is empty) in the sums, headcount or shares layout, files the in-row findings and
// adds the month figures of a sums row to ReportValues[LineCode]["sum"].
void ReadCalcRow(CheckContext& ctx, std::string_view Title, std::string_view FileName, std::string_view LineCode,
                 const xml::Node& Section, std::string_view RowPath, bool AllowNegative);

// What ReadCalcRow reads of a row, with the same findings, for a caller that keeps the figures
// itself: columns 3 to 6 as ReadCalcRow stores them (exact, as written), and the months of the sums
// layout that it adds to ReportValues[LineCode]["sum"] (none when the row has no sums).
struct CalcRowFigures {
  std::array<fmt::Amount, 4> columns{};
  bool hasSums = false;
  std::array<fmt::Amount, 3> sumMonths{};
};
CalcRowFigures ReadCalcRowFigures(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                                  std::string_view LineCode, const xml::Node& Section, std::string_view RowPath,
                                  bool AllowNegative);

// Adds the row's sums or headcounts to ReportValues[LineCode][column]["sum"]; no rules, no findings.
void AccumulateCalcRow(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                       std::string_view LineCode, const xml::Node& Section, std::string_view RowPath,
                       bool AllowNegative);

// ReadCalcRowFigures, then AccumulateCalcRow under SumsLineCode, the row read once: for a row that
// counts only for its findings and its table's sums.
CalcRowFigures ReadCalcRowAndAccumulate(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                                        std::string_view LineCode, std::string_view SumsLineCode,
                                        const xml::Node& Section, std::string_view RowPath, bool AllowNegative);

}  // namespace rovlak
