#include "calc/rsv2010/Check.h"

#include "calc/rsv2010/Run.h"
#include "engine/address/Address.h"
#include "engine/core/Context.h"
#include "engine/core/ReferenceLookups.h"

namespace rovlak::calc {
namespace rsv2010 {
namespace {

constexpr CalcProfile kFullRoot{"РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ"};
constexpr CalcProfile kShortRoot{"РСВ1"};

// The payer's activity code and registration address: under the short root from the blocks of a
// legal entity and then of a person, each when present; under the full-name root from the title.
// A missing code is looked up as empty text; a missing address files nothing.
void CheckPayer(const Run& run) {
  const CalcContext& calc = run.calc;
  CheckContext& ctx = calc.ctx;
  if (!run.shortRoot) {
    CheckOkved(ctx, calc.Title, calc.FileName, calc.Text("КодПоОКВЭД"));
    CheckAddress(ctx, calc.Title, calc.FileName, calc.Select("АдресРегистрации"), 0);
    return;
  }
  if (calc.Has("Плательщик/ЮЛ")) {
    CheckAddress(ctx, calc.Title, calc.FileName, calc.Select("Плательщик/ЮЛ/АдресРегистрации"), 0);
    CheckOkved(ctx, calc.Title, calc.FileName, calc.Text("Плательщик/ЮЛ/КодПоОКВЭД"));
  }
  if (calc.Has("Плательщик/ФЛ")) {
    if (const xml::Node code = calc.Select("Плательщик/ФЛ/КодПоОКВЭД"))
      CheckOkved(ctx, calc.Title, calc.FileName, code.Text());
    CheckAddress(ctx, calc.Title, calc.FileName, calc.Select("Плательщик/ФЛ/АдресРегистрации"), 0);
  }
}

}  // namespace

const CalcProfile& FullRootProfile() { return kFullRoot; }
const CalcProfile& ShortRootProfile() { return kShortRoot; }

void AddFact(const CalcContext& calc, std::string_view key, const fmt::Amount& amount) {
  const MultiArrayPtr fact = calc.ctx.PackageFacts->Items("РСВ")->Items(key);
  fact->SetAsAmount(fact->AsAmount() + amount);
}

void RunStages(Run& run) {
  TitleStage(run);
  Section2Stage(run);
  Section3Stage(run);
  Section4Stage(run);
  Section5Stage(run);
}

}  // namespace rsv2010

void CheckCalc2010(CheckContext& ctx, const std::string& FileName, const PackageFile& File,
                   const xml::Document& doc, bool ShortRoot) {
  rsv2010::Run run(ctx, ShortRoot, FileName, File, doc);
  rsv2010::CheckPayer(run);
  rsv2010::RunStages(run);
}

}  // namespace rovlak::calc
