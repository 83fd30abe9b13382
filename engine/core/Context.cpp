#include "engine/core/Context.h"

#include "platform/db/trust.h"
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

bool MarkFileChecked(CheckContext& ctx, const std::string& realPath, std::string_view check) {
  return ctx.CheckedFiles.emplace(realPath, std::string(check)).second;
}

std::function<int(const std::string& path, std::string& refusal)> VerdictFileOpener(const CheckContext& ctx) {
  return [app = ctx.AppDir](const std::string& path, std::string& refusal) {
    return db::OpenVerdictFile(app, path, refusal);
  };
}

std::unique_ptr<xml::SchemaCache> NewSchemaCache(const CheckContext& ctx) {
  return std::make_unique<xml::SchemaCache>(VerdictFileOpener(ctx));
}

}  // namespace rovlak
