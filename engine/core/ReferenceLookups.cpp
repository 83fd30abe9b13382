/*
 * Queries the reference database through the call's TfmDM and turns the rows into calendar nodes,
 * a finding or a reporting period. LoadCalendarAhead can run first, so that the Select in
 * LoadCalendar takes rows already asked for. A failed Select passes to the caller, except that
 * CheckOkved, once the database is lost, reports the loss and returns.
 */
#include "engine/core/ReferenceLookups.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "engine/core/Context.h"
#include "engine/core/ReferenceData.h"
#include "engine/core/Registry.h"
#include "platform/format/format.h"

namespace rovlak {

namespace {
TfmDM& Module(CheckContext& ctx) {
  if (ctx.fmDM == nullptr) throw std::logic_error("No reference-data module in this check call");
  return *ctx.fmDM;
}
}  // namespace

void LoadCalendarAhead(CheckContext& ctx, std::string_view Region) {
  // Statement and values must stay equal to those in LoadCalendar, the default of 0 included, or
  // its Select would not take these rows.
  Module(ctx).SelectAhead(db::Statement::Calendar, {{"REGION", fmt::StrToIntDef(Region, 0)}});
}

void LoadCalendar(CheckContext& ctx, std::string_view Region) {
  const std::int32_t region = fmt::StrToIntDef(Region, 0);
  const db::Rows rows = Module(ctx).Select(db::Statement::Calendar, {{"REGION", region}});
  auto& calendar = ctx.HolidayCalendar;
  for (std::size_t i = 0; i < rows.Size(); ++i) {
    const db::Row row = rows[i];
    auto day = calendar->Items(fmt::DateToStr(row["DATE_RED"].AsDateTime().value));
    day->Items("IS_WORK")->SetAsInteger(static_cast<std::int32_t>(row["IS_WORK"].AsInteger()));
    day->SetAsInteger(1);
  }
}

void CheckOkved(CheckContext& ctx, std::string_view Title, std::string_view FileName, std::string_view Code) {
  db::Rows rows;
  try {
    rows = Module(ctx).Select(db::Statement::Okved, {{"CODE", Code}});
  } catch (const db::DbError&) {
    // A database lost leaves out this look-up alone: the rules that need none still run.
    if (!ctx.fmDM->Lost()) throw;
    // Files something for the first loss said in the call only; a later code that meets the lost
    // database returns without a finding.
    AddDatabaseLost(ctx, Title, FileName, "кода по ОКВЭД файла " + BareFileName(FileName));
    return;
  }
  if (!rows.Empty()) return;
  AddError(ctx, 0, 0, Title, FileName, "STRUC", "ОШИБКА 30",
           "Указанное значение кода по ОКВЭД (" + std::string(Code) + ") отсутствует в классификаторе ", "", "30");
}

std::optional<CurrentPeriod> CurrentReportingPeriod(CheckContext& ctx, double date) {
  // The parameter is the whole day: 45000.75 is looked up as 45000.
  const db::Rows rows =
      Module(ctx).Select(db::Statement::ReportingPeriod, {{"D", db::DateTime{std::floor(date)}}});
  if (rows.Empty()) return std::nullopt;
  return CurrentPeriod{static_cast<std::int32_t>(rows[0]["PERIOD_YEAR"].AsInteger()),
                       static_cast<std::int32_t>(rows[0]["PERIOD_KVART"].AsInteger())};
}

}  // namespace rovlak
