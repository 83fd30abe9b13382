// A consistent contribution calculation RSV-1 of the 2012 or 2013 format, clean by default. The
// test gives the bases of each tariff subsection; every other figure is derived from them: the
// accruals at the subsection's rates, the bases' identities, section 1 from section 2. Bases in
// whole hundreds of roubles keep every product exact in kopecks. The report is an XmlTree, so a
// test changes one figure with one Set after Build.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/xmltree.h"

namespace rovlak::test {

// Rates of a tariff in per cent.
struct TariffRates {
  double pension;    // "ЗЮК": on line 240
  double insurance;  // "СТРАХОВАЯ": on line 241
  double funded;     // "НАКОП": on line 241, line 251
  double medical;    // "ФОМС": line 276
};

struct Rsv2012Subsection {
  std::string code = "01";
  // Lines 240 and 241, columns 3 (the period) and 4 to 6 (its last three months).
  std::array<double, 4> base240{600000, 100000, 100000, 100000};
  std::array<double, 4> base241{300000, 50000, 50000, 50000};
  std::array<double, 4> persons{10, 10, 10, 10};  // line 260
  std::optional<TariffRates> rates;               // the year's rates of the code when not given
};

class Rsv2012Report {
 public:
  explicit Rsv2012Report(int year) : year(year) {}

  int year;  // 2012 or 2013: the format and the calendar year
  std::string period = "06";
  std::vector<Rsv2012Subsection> subsections{Rsv2012Subsection{}};

  static constexpr const char* kFileName = "ZYK-700-Y-2013-ORG-077-001-000001-DCK-00001-DPT-000000-DCK-00000.XML";

  XmlTree Build() const;
  // The file as the fund receives it: windows-1251, CR LF, with its declaration.
  static std::string FileBytes(const XmlTree& tree);

  // Paths in the tree.
  std::string Root() const;                           // the calculation's root element
  std::string Subsection(std::size_t index) const;    // the index-th subsection 2.1, from 0
  std::string Row(std::size_t index, const std::string& line) const;  // a row of that subsection
  std::string Section1(const std::string& line) const;                 // a line of section 1
  static const char* SumColumn(int column);                            // the element of column 3..6
  static const char* HeadcountColumn(int column);

  // The rates this report applies to a subsection.
  TariffRates RatesOf(const Rsv2012Subsection& s) const;
};

}  // namespace rovlak::test
