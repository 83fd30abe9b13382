// The working state of one 2014 or 2015 calculation check and its steps (internal to the checker;
// tests drive the steps directly).
#pragma once
#include <string>
#include <vector>

#include "calc/common/CalcContext.h"
#include "calc/rsv2014/Profile.h"

namespace rovlak::calc::rsv2014 {

struct Run {
  Run(CheckContext& ctx, const Profile& p, std::string FileName, const PackageFile& File,
      const xml::Document& doc)
      : calc(ctx, p, std::move(FileName), File, doc), profile(p) {}

  CalcContext calc;
  const Profile& profile;

  // The node sets, selected once.
  xml::NodeList section1, section2, section3, section4, section4Rows, section5, section5Rows;
  xml::NodeList subsections;  // "Раздел_2_1" of the first section-2 element, selected by the title step

  // Whether a row of a rule table for these formats and years applies to this report.
  bool Applies(unsigned formats, Years years) const {
    return (formats & profile.format) != 0 && years.Hold(calc.Year);
  }

  // The first section-2 element, null when the report has none.
  xml::Node Section2() const { return section2.empty() ? xml::Node() : section2.front(); }

  // The subsection 2.1 of the current pass and its tariff code; after the loop the last one's.
  xml::Node subsection;
  std::string tariffCode;
  std::vector<std::string> tariffCodes;  // of the subsections read so far, in document order

  // A pack the lists name stands in the folder but could not be read: the sums over the packs lack
  // it, so nothing that rests on them is judged (the file's own finding says why).
  bool packUnread = false;
};

// Set-up: the stores a calculation check starts from, the activity code, the node sets, section 1
// and CurrentTariffCode.
void SetUp(Run& run);
void SelectNodeSets(Run& run);
// The steps after the set-up, in their order, each run whatever the ones before found: the
// sections, then the balance checks between them.
void RunSteps(Run& run);
void RunContentSteps(Run& run);

void Title(Run& run);          // title facts and rules, the subsection set, line 334
void Section21(Run& run);      // every subsection 2.1: rows, tariff code, line rules, rates
// The line rules and the rate arithmetic of the current subsection (run.tariffCode), from its rows
// in ReportValues.
void SubsectionLineRules(const Run& run);
void Sections22And23(Run& run);
void Section24(Run& run);
void Section3(Run& run);       // the reduced-tariff subsections
void Section4(Run& run);       // additional accruals for earlier periods
void Section5(Run& run);       // payments to students
void Section25(Run& run);      // the pack lists
void Balances(Run& run);       // the checks between the sections and against the packs

}  // namespace rovlak::calc::rsv2014
