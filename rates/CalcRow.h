// Readers of one row of a calculation table (columns 3 to 6) into ReportValues.
#pragma once
#include <string_view>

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

// Adds the row's sums or headcounts to ReportValues[LineCode][column]["sum"]; no rules, no findings.
void AccumulateCalcRow(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                       std::string_view LineCode, const xml::Node& Section, std::string_view RowPath,
                       bool AllowNegative);

}  // namespace rovlak
