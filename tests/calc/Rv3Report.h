// Consistent RV-3 reports of both kinds, clean by default. The free figures (the base, the exempt
// amounts, the opening balance, the additional charge, the debt) are given; Derive() works out the
// accruals with exact decimal arithmetic of its own (and its own table of additional rates) and
// every line that depends on them. A test pins one figure and derives again: the figures that
// depend on it follow, and only the rule under test is broken.
#pragma once
#include <array>
#include <string>

#include "tests/calc/Rsv2Reports.h"

namespace rovlak::test::rv3 {

using rsv2::Figures;
using rsv2::Micro;

enum class Kind { FlightCrew, SocialSecurity };

// The additional rate in tenths of a per cent (140 for 14 %); 0 for a year or code without one.
int RatePerMille(const std::string& year, const std::string& code);

// Figure keys: section 1 "100" to "150" (the flight crews' "120" and "144" too); the base rows
// "200.3" to "200.6" and, for additional social security, "210.3" to "220.6" (200 = 210 + 220);
// the flight crews' debt lines "510", "520", "530". An empty figure leaves its element out.
struct Rv3Report {
  explicit Rv3Report(Kind kind = Kind::FlightCrew, std::string year = "2011", std::string code = "01");

  Kind kind;
  std::string year, code;
  bool section1 = true, baseSection = true;
  bool debt = true;  // the flight crews' debt section
  std::string organisation = "ООО ВОЗДУХ";
  std::array<std::string, 3> payer;  // ФИОплательщика when the surname is given
  std::string tail;                  // raw elements at the end of the root (a second section)
  Figures fig;

  void Derive();
  // The line that the rate rules read the base from.
  std::string RateRow() const { return kind == Kind::FlightCrew ? "200" : "220"; }
  std::string Root() const;      // the root element, UTF-8
  std::string Sections() const;  // section 1, the base section and the debt section as they stand
  std::string File() const { return rsv2::InPack(Root()); }
};

}  // namespace rovlak::test::rv3
