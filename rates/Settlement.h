// Readers of section 1 (lines 100 to 150) of the contribution calculations, by format year.
#pragma once
#include <string_view>
#include <vector>

namespace rovlak {

struct CheckContext;
namespace xml {
class Node;
}

// Column readers: write ReportValues[LineCode]["3".."last column of the year"] from the row at
// RowPath under Section (Section itself when RowPath is empty), 0 for a missing element, and file
// a negative figure unless AllowNegative.
void ReadSettlementRow2010(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                           std::string_view LineCode, const xml::Node& Section, std::string_view RowPath,
                           bool AllowNegative);
void ReadSettlementRow2012(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                           std::string_view LineCode, const xml::Node& Section, std::string_view RowPath,
                           bool AllowNegative);
void ReadSettlementRow2013(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                           std::string_view LineCode, const xml::Node& Section, std::string_view RowPath,
                           bool AllowNegative);
void ReadSettlementRow2014(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                           std::string_view LineCode, const xml::Node& Section, std::string_view RowPath,
                           bool AllowNegative);

// Line drivers: read every line of the year's section 1 through its column reader. Section1 is
// the caller's list of section-1 nodes; the rows are found from the document root.
void ReadSettlementSection2010(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                               const std::vector<xml::Node>& Section1);
void ReadSettlementSection2012(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                               const std::vector<xml::Node>& Section1);
void ReadSettlementSection2013(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                               const std::vector<xml::Node>& Section1);
void ReadSettlementSection2014(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                               const std::vector<xml::Node>& Section1);
void ReadSettlementSection2015(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                               const std::vector<xml::Node>& Section1);

}  // namespace rovlak
