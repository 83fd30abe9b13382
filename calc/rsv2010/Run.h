// The working state of one 2010-2011 calculation check and its stages (internal to the checker;
// tests drive the stages directly).
#pragma once
#include <string>

#include "calc/common/CalcContext.h"

namespace rovlak::calc::rsv2010 {

// The profiles of the two roots.
const CalcProfile& FullRootProfile();
const CalcProfile& ShortRootProfile();

inline constexpr const char* kGroup1 = "РСВР1";
inline constexpr const char* kGroup2 = "РСВР2";
inline constexpr const char* kGroup3 = "РСВР3";
inline constexpr const char* kGroup4 = "РСВР4";
inline constexpr const char* kGroup5 = "РСВР5";

struct Run {
  Run(CheckContext& ctx, bool ShortRoot, std::string FileName, const PackageFile& File,
      const xml::Document& document)
      : calc(ctx, ShortRoot ? ShortRootProfile() : FullRootProfile(), std::move(FileName), File, document),
        doc(document),
        shortRoot(ShortRoot) {}

  CalcContext calc;  // YearText: the reporting year; Year: the same as a whole number, 0 when none
  const xml::Document& doc;
  bool shortRoot;
  bool individualPayer = false;  // the title's ИНН is a person's

  xml::NodeList section1, section2, section3, grounds, section4, section5;
};

// Adds an amount to PackageFacts["РСВ"][key].
void AddFact(const CalcContext& calc, std::string_view key, const fmt::Amount& amount);

// The stages in their order, after the payer's address and activity code.
void RunStages(Run& run);

// Title values, the section lists, section 1, the title facts and rules, the opening of section 2.
void TitleStage(Run& run);
// The tariff subsections of section 2 and the closing step that prepares section 3.
void Section2Stage(Run& run);
// The reduced tariffs of section 3 (nothing without a section-3 node).
void Section3Stage(Run& run);
// The disabled workers' table and the conditions of organisations of disabled persons.
void Section4Stage(Run& run);
// The debt lines of section 5 and the identities of section 1.
void Section5Stage(Run& run);

// The disabled workers' rows of every table of section 4, in document order.
xml::NodeList DisabledWorkerRows(const Run& run);
// Section 4 of organisations of disabled persons: the first node of the list, nothing when empty.
void CheckDisabledOrgSection(const CalcContext& calc, const xml::NodeList& List);
// Section 5: the first node of the list, which must not be empty.
void CheckDebtLines(const CalcContext& calc, const xml::NodeList& List);

}  // namespace rovlak::calc::rsv2010
