/*
 * Runs the content checks of one RSV-1 calculation, in either of its two formats, along one common
 * path. The two entry points differ only in the profile they pass; a Run built with it carries the
 * node sets, the current subsection and the tariff codes from step to step. Set-up must come
 * first, since it resets the section-6 sums and selects the nodes the steps walk. The balance
 * checks come last, because they compare what the sections and the packs have left behind.
 */
#include "calc/rsv2014/Check.h"

#include "calc/rsv2014/Run.h"
#include "engine/core/Context.h"
#include "engine/core/ReferenceLookups.h"
#include "personal/Stores.h"

namespace rovlak::calc {
namespace rsv2014 {

void SelectNodeSets(Run& run) {
  const CalcContext& calc = run.calc;
  run.section1 = calc.SelectAll(kSection1);
  run.section2 = calc.SelectAll(kSection2);
  run.section3 = calc.SelectAll(run.profile.section3Element);
  run.section4 = calc.SelectAll(run.profile.section4Element);
  run.section4Rows = calc.SelectAll(std::string(run.profile.section4Element) + "/" + std::string(kSection4RowsOf));
  run.section5 = calc.SelectAll(kSection5);
  run.section5Rows = calc.SelectAll(std::string(kSection5) + "/" + std::string(kSection5RowsOf));
}

void SetUp(Run& run) {
  CalcContext& calc = run.calc;
  CheckContext& ctx = calc.ctx;
  // A package may hold a 2014 and a 2015 calculation, both checked in one call: each starts from
  // the section-6 sums and counts of its own packs, which it checks itself.
  ctx.Section6Totals->Clear();
  Section6Store(ctx).CorrectedPersons()->SetAsFloat(0);
  InitialSection6Count(ctx)->SetAsInteger(0);

  CheckOkved(ctx, calc.Title, calc.FileName, calc.Text("КодПоОКВЭД"));
  SelectNodeSets(run);
  // Without a section 1 its reader is not called, and the steps still run.
  if (!run.section1.empty()) run.profile.readSection1(ctx, calc.Title, calc.FileName, run.section1);
  ctx.CurrentTariffCode = "00";
}

namespace {

using Step = void (*)(Run&);

// Title comes first because it fills run.subsections, which Section21 loops over: placed after it,
// no subsection 2.1 would be checked.
constexpr Step kSteps[] = {Title, Section21, Sections22And23, Section24, Section3, Section4, Section5, Section25};

}  // namespace

void RunContentSteps(Run& run) {
  for (Step step : kSteps) step(run);
}

void RunSteps(Run& run) {
  RunContentSteps(run);
  Balances(run);
}

}  // namespace rsv2014

namespace {

void CheckCalc(CheckContext& ctx, const rsv2014::Profile& profile, const std::string& FileName,
               const PackageFile& File, const xml::Document& doc) {
  rsv2014::Run run(ctx, profile, FileName, File, doc);
  rsv2014::SetUp(run);
  rsv2014::RunSteps(run);
}

}  // namespace

void CheckCalc2015(CheckContext& ctx, const std::string& FileName, const PackageFile& File,
                   const xml::Document& doc) {
  CheckCalc(ctx, rsv2014::Profile2015(), FileName, File, doc);
}

void CheckCalc2014(CheckContext& ctx, const std::string& FileName, const PackageFile& File,
                   const xml::Document& doc) {
  CheckCalc(ctx, rsv2014::Profile2014(), FileName, File, doc);
}

}  // namespace rovlak::calc
