// A consistent contribution calculation RSV-1 of the 2010-2011 format under its full-name root or
// the short root РСВ1, clean by default. The test gives the bases; every other figure is derived:
// the accruals at the year's rates, column by column (which is what the month rule comes to when
// the products are whole roubles: bases in thousands keep them so), the rows' identities,
// section 1 from sections 2 and 3, the disabled workers' rows from line 300. The report is an
// XmlTree, so a test changes one figure with one Set after Build.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "tests/calc/CalcFixtures.h"

namespace rovlak::test {

// Rates of a tariff in per cent.
struct Rates2010 {
  double pension;      // "ЗЮК": on the older cohort's base
  double insurance;    // "СТРАХОВАЯ": on the younger cohort's base
  double funded;       // "НАКОП": on the younger cohort's base
  double federal;      // "ФФОМС": on the medical base
  double territorial;  // "ТФОМС"
};

// The bases of a table: persons born 1966 and earlier, and 1967 and later.
struct Bases2010 {
  Columns4 older{100000, 10000, 10000, 10000};
  Columns4 younger{50000, 5000, 5000, 5000};
};

struct Rsv2010Subsection {
  std::string code = "01";
  Bases2010 bases;
  std::optional<Rates2010> rates;  // the year's rates of the code when not given
};

// Lines 421 to 429 of organisations of disabled persons: headcounts and pay with shares that
// are exact in five decimals.
struct DisabledOrg2010 {
  bool capital = true;  // lines 424 to 429
  bool public_ = true;  // lines 421 to 423
};

class Rsv2010Report {
 public:
  explicit Rsv2010Report(int year = 2010, bool shortRoot = false) : year(year), shortRoot(shortRoot) {}

  int year;
  bool shortRoot;
  std::string period = "06";
  std::vector<Rsv2010Subsection> subsections{Rsv2010Subsection{}};
  std::optional<Bases2010> disabled;  // section 3, disabled workers (lines 300 to 344)
  std::optional<Bases2010> envd;      // section 3, workers under ЕНВД (lines 350 to 394)
  int disabledWorkers = 0;            // section-4.1 rows sharing line 300; 0: no grounds block
  std::optional<DisabledOrg2010> disabledOrg;
  bool section5 = false;

  static constexpr const char* kFileName = "ZYK-700-Y-2010-ORG-077-001-000001-DCK-00001-DPT-000000-DCK-00000.XML";

  XmlTree Build() const;
  // The file as the fund receives it: windows-1251, CR LF, with its declaration.
  static std::string FileBytes(const XmlTree& tree);

  // Paths in the tree.
  std::string Root() const;                                       // the calculation's root element
  std::string Subsection(std::size_t index) const;                // from 0
  std::string Row(std::size_t index, const std::string& line) const;  // a row of section 2 (РасчетСумм)
  std::string Section1(const std::string& line) const;            // a line of section 1
  std::string Section3() const;
  std::string Section3Row(const std::string& line) const;         // a row of section 3 (РасчетСумм)
  std::string Grounds() const;                                    // the first section-4.1 block
  std::string Worker(std::size_t index) const;                    // its index-th row's sums, from 0
  std::string Section4() const;                                   // lines 421 to 429
  std::string Section5() const;
  static const char* SumColumn(int column);          // the element of column 3..6
  static const char* Section1Column(int column);     // the element of section-1 column 3..6
  static const char* HeadcountColumn(int column);
  static const char* ShareColumn(int column);

  // The rates this report applies.
  Rates2010 RatesOf(const Rsv2010Subsection& s) const;
  Rates2010 ReducedRates(bool envdTable) const;
};

}  // namespace rovlak::test
