// The working state of one 2012-2013 calculation check and its blocks (internal to the checker;
// tests drive the blocks directly).
#pragma once
#include <string>

#include "calc/common/CalcContext.h"
#include "calc/rsv2012/Profile.h"

namespace rovlak::calc::rsv2012 {

struct Run {
  Run(CheckContext& ctx, const Profile& p, std::string FileName, const std::string& RealPath,
      const xml::Document& doc)
      : calc(ctx, p, std::move(FileName), RealPath, doc), profile(p) {}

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
// Block 8: the section-2.1 passes.
void Section21(Run& run);

}  // namespace rovlak::calc::rsv2012
