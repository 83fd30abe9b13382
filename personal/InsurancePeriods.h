// The insurance-record periods of one insured person, with the special-conditions blocks of each
// period, and the month flags of the additional-tariff groups that the SZV-6-4 and section-6 checks
// read right after the call.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace rovlak {

struct CheckContext;
namespace xml {
class Node;
}

// Checks the СтажевыйПериод children of Person and replaces ctx.InsurancePeriodFlags with the
// person's flags. FileName is the key of the pack's record in PackageFacts, which must hold the
// pack's year and quarter codes. FormKind: "СЗВ-6-1", "СЗВ-6-2", "СПВ-1", "СЗВ 6-4", "РАЗДЕЛ 6",
// "СПВ-2". A failing reference-database query passes to the caller.
void CheckInsurancePeriods(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                           const xml::Node& Person, std::int32_t DocNo, std::string_view FormKind);

// What the last call left in ctx.InsurancePeriodFlags; the readers insert nothing.
enum class TariffGroup { G27_1, G27_18_2 };
// 1 when a period of the group covers the month (1 to 12), else 0.
std::int32_t PeriodMonthFlag(const CheckContext& ctx, TariffGroup group, std::int32_t month);
// The level of a missing additional-tariff payment of the month: 30, 10, or 0 for none. Both groups
// carry a level for a month next to a leave period, whichever group the period has.
std::int32_t PeriodMonthLevel(const CheckContext& ctx, TariffGroup group, std::int32_t month);
// The level of the finding about a missing additional-tariff payment of the month: "30" or "10";
// empty when the month is covered only by leave periods, where no payment is due and nothing is
// reported.
std::string MissingPaymentLevel(const CheckContext& ctx, TariffGroup group, std::int32_t month);
// 1 when the person has periods and every period and block has qualifying special conditions.
std::int32_t PeriodsAllQualify(const CheckContext& ctx);

}  // namespace rovlak
