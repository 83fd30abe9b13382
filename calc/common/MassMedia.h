// The subsection of a mass-media organisation's reduced tariff: one row per kind of activity with
// its income and its share of the total income, and the rule that the activities of the groups
// 92.20 + 92.40 or 22.12 + 22.13 together bring the largest share.
#pragma once
#include <string>
#include <string_view>

#include "calc/common/CalcContext.h"

namespace rovlak::calc {

// One activity row as the rules read it: its code as written, its share (0 without the share
// element) and the share recomputed from its income (0 without the income element). The share and
// the income are exact, as they are added up.
struct ActivityRow {
  std::string code;
  bool hasShare = false, hasIncome = false;
  fmt::Amount share, income;
  double computed = 0;  // income / total * 100, not rounded
};

// total must not be 0: the callers stop on a zero total before they read a row.
ActivityRow ReadActivityRow(const xml::Node& row, std::string_view shareElement, double total);

// The two groups' summed shares against the largest share of any other activity, exact: a tie is
// a tie.
class LargestShare {
 public:
  void Add(std::string_view code, const fmt::Amount& share);
  // The finding when neither group's share is above every other activity's (also when all are
  // 0): Line 0, Column 4, caption and level "30", the checker's Title + " Раздел " + subsection.
  void Check(const CalcContext& calc, std::string_view subsection) const;

 private:
  fmt::Amount largestOther_, first_, second_;
};

// The finding on a zero total when rows are filled, at the column given.
void FileZeroActivityTotal(const CalcContext& calc, std::string_view subsection, std::int32_t column);
// The rows are read over every element of the subsection (`blocks`), the total is the first one
// found. Without any row, a total that holds a figure is reported unchecked; with rows, a total
// after the first one found.
void FileTotalWithoutActivities(const CalcContext& calc, std::string_view subsection, const xml::NodeList& blocks);
void FileUnreadActivityTotals(const CalcContext& calc, std::string_view subsection, const xml::NodeList& blocks);

}  // namespace rovlak::calc
