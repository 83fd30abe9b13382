// The two formats of the 2012-2013 calculation as data: what the 2012 format does differently
// from the 2013 one is a field of its profile, never a second copy of a block.
#pragma once
#include <initializer_list>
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

// The rules of the column pass over a subsection, in the order a format runs them.
enum class ColumnRuleSet {
  Sverka,            // tariff 03: lines 201 to 203 kept for section 3.1
  SverkaAgainst334,  // the same, and line 334 not above them
  Line271,           // lines 201 to 203 against line 271, by section 5 and line 203
  Line252,           // general tariffs: amounts above the maximum base need line 252
  Base240,
  Base241,
  Persons261,         // line 261 where lines 231 to 233 are filled
  Persons260,         // line 260 where lines 250 to 252 are filled
  Persons260Line252,  // line 260 where line 252 is filled
  Persons260Title,    // line 260 not above the title's count
  Base275,
};

// A column of the section-4 total row: its store key and its element under the total row.
struct Section4Column {
  std::string_view key;
  std::string_view element;
};

// A section-1 column compared with section 2 over all subsections: lines 110 to 113 against the
// totals of these lines in the section-2 column of the month; the opening text holds {line} and
// {source} for the section-1 line and the section-2 column.
struct Section2Source {
  std::string_view column;
  std::initializer_list<std::string_view> lines;
  std::string_view opening;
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
  std::string_view section31Element;       // subsection 3.1 under the section-3 element
  bool certificateList = false;            // 3.1: dates per certificate, else one pair per worker
  bool line334 = false;                    // line 334 read with every subsection 2.1
  std::span<const ColumnRuleSet> columnRules;
  // Section 4: the total row's columns, and whether the period rows are summed against it.
  std::span<const Section4Column> section4Columns;
  bool section4RowSums = false;
  // Section 1: its columns, each one's section-4 total column (line 120) and section-2 sources.
  std::span<const std::string_view> section1Columns;
  std::span<const std::string_view> section4ColumnOf;
  std::span<const Section2Source> section2Sources;
  bool line100Rule = false;  // the 2013 additional tariffs had no opening balance
  bool line121Rule = false;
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
