/*
 * Runs the content check for both the 2012 and the 2013 format. Each entry point passes its
 * profile to one common routine, which builds a Run, looks up the activity code and the address,
 * selects the section nodes and then walks a constant table of guarded blocks. The guards test the
 * selected node lists and the profile's flags, so selection has to come before the walk. Blocks
 * receive the same Run one after another, and a later one can rely on what an earlier one left
 * there.
 */
#include "calc/rsv2012/Check.h"

#include "calc/rsv2012/Run.h"
#include "engine/address/Address.h"
#include "engine/core/Context.h"
#include "engine/core/ReferenceLookups.h"

namespace rovlak::calc {
namespace rsv2012 {
namespace {

constexpr const char* kSection1 = "Раздел1РасчетПоНачисленнымУплаченным";
constexpr const char* kSection3 = "Раздел3РасчетНаПравоПримененияПониженногоТарифа";
constexpr const char* kSection4 = "Раздел4СуммыДоначисленныхСтраховыхВзносов";
constexpr const char* kSection4Rows = "Раздел4СуммыДоначисленныхСтраховыхВзносов/СуммаДоначисленныхВзносовЗаПериод";
constexpr const char* kSection5 = "Раздел5СведенияОВыплатахВпользуОбучающихся";
constexpr const char* kSection5Rows = "Раздел5СведенияОВыплатахВпользуОбучающихся/СведенияОбОбучающемся";

bool Always(const Run&) { return true; }
bool HasSection2(const Run& r) { return !r.section2.empty(); }
bool HasSubsections22And23(const Run& r) { return HasSection2(r) && r.profile.subsections22And23; }
bool HasSection3(const Run& r) { return !r.section3.empty(); }
// Depends on the format alone, not on section 4 being present: the rule is about a report that
// lacks that section.
bool HasLine120Rule(const Run& r) { return r.profile.line120Rule; }
bool HasSection4(const Run& r) { return !r.section4.empty(); }
bool HasSection5(const Run& r) { return !r.section5.empty(); }

// The guard is called right before its own block, not once for the whole table, so it sees the Run
// as the earlier blocks left it.
struct Block {
  bool (*guard)(const Run&);
  void (*run)(Run&);
};

// The order of the blocks; a report without section 2 skips the three section-2 blocks.
constexpr Block kBlocks[] = {
    {Always, TitleYearPeriodTelephone},
    {Always, Section1Facts114And120},
    {Always, TitleInsuredAndTermination},
    {Always, Section1Balance},
    {Always, TitleCorrectionAndIdentifiers},
    {HasSubsections22And23, ReadSubsections22And23},
    {HasSection2, Section21},
    {HasSubsections22And23, Subsections22And23Rules},
    {HasSection3, Section3},
    {HasLine120Rule, Line120Rule},
    {HasSection4, Section4},
    {HasSection5, Section5},
    {Always, Section1Checks},
};

void Check(CheckContext& ctx, const Profile& profile, const std::string& FileName, const PackageFile& File,
           const xml::Document& doc) {
  Run run(ctx, profile, FileName, File, doc);
  const CalcContext& calc = run.calc;
  // A missing activity code is looked up as empty text; a missing address is not checked.
  CheckOkved(ctx, calc.Title, calc.FileName, calc.Text("КодПоОКВЭД"));
  if (const xml::Node address = calc.Select("АдресРегистрации")) CheckAddress(ctx, calc.Title, calc.FileName, address, 0);
  SelectSections(run);
  RunBlocks(run);
}

}  // namespace

void SelectSections(Run& run) {
  const CalcContext& calc = run.calc;
  run.section1 = calc.SelectAll(kSection1);
  run.section2 = calc.SelectAll(run.profile.section2Element);
  run.section3 = calc.SelectAll(kSection3);
  run.section4 = calc.SelectAll(kSection4);
  run.section4Rows = calc.SelectAll(kSection4Rows);
  run.section5 = calc.SelectAll(kSection5);
  // Where the profile does not ask for it, the list stays empty here and is left to the section-5
  // block.
  if (run.profile.section5RowsAtSetUp) run.section5Rows = calc.SelectAll(kSection5Rows);
  if (!run.section1.empty()) run.profile.readSection1(calc.ctx, calc.Title, calc.FileName, run.section1);
  // Replaces whatever code the context held, so that a code from an earlier calculation does not
  // carry over into this one.
  calc.ctx.CurrentTariffCode = "00";
}

void RunBlocks(Run& run) {
  for (const Block& block : kBlocks)
    if (block.guard(run)) block.run(run);
}

}  // namespace rsv2012

void CheckCalc2013(CheckContext& ctx, const std::string& FileName, const PackageFile& File,
                   const xml::Document& doc) {
  rsv2012::Check(ctx, rsv2012::Profile2013(), FileName, File, doc);
}

void CheckCalc2012(CheckContext& ctx, const std::string& FileName, const PackageFile& File,
                   const xml::Document& doc) {
  rsv2012::Check(ctx, rsv2012::Profile2012(), FileName, File, doc);
}

}  // namespace rovlak::calc
