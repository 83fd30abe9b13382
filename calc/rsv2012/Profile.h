// The two formats of the 2012-2013 calculation as data: what the 2012 format does differently
// from the 2013 one is a field of its profile, never a second copy of a block.
#pragma once
#include <span>
#include <string_view>
#include <vector>

#include "calc/common/CalcContext.h"

namespace rovlak::calc::rsv2012 {

// A row of a section-2.1 subsection: its line code, its path under the subsection and whether
// its columns are also totalled over the subsections.
struct RowSpec {
  std::string_view line;
  std::string_view path;
  bool accumulated;
};

using Section1Reader = void (*)(CheckContext&, std::string_view, std::string_view, const std::vector<xml::Node>&);

struct Profile : CalcProfile {
  std::string_view section2Element;
  bool subsectionsUnderSection2 = false;  // the 2.1 subsections are children of the first section-2 element
  std::span<const RowSpec> rows;          // in reading order
  std::span<const std::string_view> groupSumColumns;  // the columns added into "NR" and "NotNR"
  bool allLgotFlags = false;              // ReportValues "ALL_LGOT" and "ALL_NOT_LGOT" are kept
  Section1Reader readSection1 = nullptr;
  bool section5RowsAtSetUp = false;       // else selected when the section-5 block starts
  // Title rules.
  bool telephoneRule = false;        // T1
  bool headcountRules = false;       // T2 and T3
  bool individualPayerRule = false;  // the payer kind and T4
  // Blocks of the frame that only one format has.
  bool subsections22And23 = false;
  bool line120Rule = false;
};

const Profile& Profile2013();
const Profile& Profile2012();

// The fourteen lines whose month sums go to the tariff groups "NR" and "NotNR".
extern const std::span<const std::string_view> kGroupSumLines;

}  // namespace rovlak::calc::rsv2012
