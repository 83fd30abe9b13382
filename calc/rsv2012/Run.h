// The working state of one 2012-2013 calculation check and its blocks (internal to the checker;
// tests drive the blocks directly).
#pragma once
#include <string>

#include "calc/common/CalcContext.h"
#include "calc/rsv2012/Profile.h"

namespace rovlak::calc::rsv2012 {

struct Run {
  Run(CheckContext& ctx, const Profile& p, std::string FileName, const PackageFile& File,
      const xml::Document& doc)
      : calc(ctx, p, std::move(FileName), File, doc), profile(p) {}

  CalcContext calc;
  const Profile& profile;

  xml::NodeList section1, section2, section3, section4, section4Rows, section5, section5Rows;
  bool individualPayer = false;  // 2012: the payer is a person

  // The subsection 2.1 of the current pass.
  xml::Node subsection;
  std::string subsectionTariffCode;
  double subsectionTolerance = 0;
};

// Set-up after the reference look-ups: the section node lists, section 1, CurrentTariffCode.
void SelectSections(Run& run);
// The blocks in their order, each under its guard.
void RunBlocks(Run& run);

// Blocks 1 to 5: title facts and rules, section-1 facts.
void TitleYearPeriodTelephone(Run& run);
void Section1Facts114And120(Run& run);
void TitleInsuredAndTermination(Run& run);
void Section1Balance(Run& run);
void TitleCorrectionAndIdentifiers(Run& run);
// Block 8: the section-2.1 passes, each: its head, then these.
void Section21(Run& run);
void TariffCodeRules(Run& run);  // section 3 for the code, other tariffs, tolerance, line 334
void ColumnRules(Run& run);
void RateRules(Run& run);        // lines 250, 251, 252 and 276
// Blocks 7 and 9: subsections 2.2 and 2.3.
void ReadSubsections22And23(Run& run);
void Subsections22And23Rules(Run& run);

// Block 10: section 3, and its parts.
void Section3(Run& run);
void DisabledWorkers(Run& run);  // 3.1
void Shares32To34(Run& run);
void Shares36To38(Run& run);
// Block 11 (2013): a filled line 120 needs section 4.
void Line120Rule(Run& run);

// Blocks 12 to 14: section 4, section 5, section 1 against itself and sections 2 and 4.
void Section4(Run& run);
void Section5(Run& run);
void Section1Checks(Run& run);

// A count of persons as a tolerance takes it: a negative count counts none, and a count beyond
// any payer's (a typing slip) no more than this, so that neither silences nor inverts a rule.
inline constexpr long double kMaxPersonsForTolerance = 1000000;
long double PersonsForTolerance(double count);

}  // namespace rovlak::calc::rsv2012
