#include "engine/core/Context.h"

#include "engine/core/ReferenceData.h"
#include "platform/db/trust.h"
#include "platform/ini/ini.h"
#include "platform/xml/xml.h"

namespace rovlak {

CheckContext::CheckContext()
    : ResultRegistry(NewMultiArray()),
      PackageFacts(NewMultiArray()),
      PaymentSums(NewMultiArray()),
      AddressCache(NewMultiArray()),
      ListPositionCache(NewMultiArray()),
      HolidayCalendar(NewMultiArray()),
      Section6Totals(NewMultiArray()),
      PersonContributions(NewMultiArray()),
      PersonEarningsByYear(NewMultiArray()),
      RateTable(NewMultiArray()),
      ReportValues(NewMultiArray()),
      InsurancePeriodFlags(NewMultiArray()) {}

CheckContext::~CheckContext() = default;

ini::IniFile Settings(const CheckContext& ctx) {
  if (ctx.fmDM != nullptr && ctx.fmDM->ModuleDir() == ctx.AppDir) return ctx.fmDM->iniDb();
  return ini::IniFile(ctx.AppDir + "Check.ini");
}

bool MarkFileChecked(CheckContext& ctx, const std::string& realPath, std::string_view check) {
  return ctx.CheckedFiles.emplace(realPath, std::string(check)).second;
}

std::function<int(const std::string& path, std::string& refusal)> VerdictFileOpener(const CheckContext& ctx) {
  return [app = ctx.AppDir](const std::string& path, std::string& refusal) {
    return db::OpenVerdictFile(app, path, refusal);
  };
}

std::unique_ptr<xml::SchemaCache> NewSchemaCache(const CheckContext& ctx) {
  // Each file of a schema is judged before the call reads it or uses what was compiled of it; a
  // refusal fails the whole call (the exports look at ctx.Verdict before they write a protocol), here
  // it ends the validation that would read it.
  return std::make_unique<xml::SchemaCache>(VerdictFileOpener(ctx), [verdict = ctx.Verdict](const std::string& path) {
    if (verdict == nullptr) return;
    if (const std::string refused = verdict->FileRefusal(path); !refused.empty()) throw xml::Error(refused);
  });
}

}  // namespace rovlak
