// A consistent contribution calculation RSV-1 of the 2012 or 2013 format, clean by default. The
// test gives the bases of each tariff subsection; every other figure is derived from them: the
// accruals at the subsection's rates, the bases' identities, section 1 from section 2. Bases in
// whole hundreds of roubles keep every product exact in kopecks. The report is an XmlTree, so a
// test changes one figure with one Set after Build.
#pragma once
#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/calc/CalcFixtures.h"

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

// Subsection 2.2 or 2.3 (2013): its base (line 283 or 293) and persons (285 or 295).
struct Rsv2012AdditionalTariff {
  std::array<double, 4> base{90000, 15000, 15000, 15000};
  std::array<double, 4> persons{3, 3, 3, 3};
};

class Rsv2012Report {
 public:
  explicit Rsv2012Report(int year) : year(year) {}

  int year;  // 2012 or 2013: the format and the calendar year
  std::string period = "06";
  std::vector<Rsv2012Subsection> subsections{Rsv2012Subsection{}};
  // 2013 only: subsections 2.2 and 2.3, at the year's additional rates of tariff code "01".
  std::optional<Rsv2012AdditionalTariff> tariff22, tariff23;
  // Section 3 holds the subsection that a reduced tariff code asks for (3.1 for "03", 3.4 for "06",
  // 3.5 for "09", 3.6 for "07", 3.7 for "12", 3.8 for "14"), or every one of them. Subsection 3.1
  // pays its two disabled workers lines 201 and 202 of the last tariff-03 subsection, so it is
  // written only beside one; 3.3's payroll is theirs too when there is one.
  bool everySection3 = false;
  int disabledWorkers = 2;  // subsection 3.1 shares the payments out among this many workers
  // Section 4: two period rows and their total, which section 1's line 120 (and 121) then show.
  bool section4 = false;
  int students = 0;  // section 5 with its total row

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
  std::string AdditionalTariff(int which) const;  // subsection 2.2 (1) or 2.3 (2)

  // The rates this report applies to a subsection.
  TariffRates RatesOf(const Rsv2012Subsection& s) const;

 private:
  void WriteSection3(XmlTree& t, const std::vector<std::map<std::string, std::array<double, 4>>>& values) const;
};

}  // namespace rovlak::test
