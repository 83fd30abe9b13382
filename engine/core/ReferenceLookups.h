// Look-ups in the reference database that fill a store or file a finding: the holiday calendar,
// the activity classifier and the reporting periods. All go through ctx.fmDM and let a database
// failure pass.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace rovlak {

struct CheckContext;

// Adds the listed dates of every region and of `Region` (a number; anything else counts as 0) to
// ctx.HolidayCalendar: key "dd.mm.yyyy" with own value 1, child "IS_WORK" the working-day flag.
void LoadCalendar(CheckContext& ctx, std::string_view Region);
// Sends LoadCalendar's look-up ahead, so that the engine reads the calendar while the report is read.
void LoadCalendarAhead(CheckContext& ctx, std::string_view Region);

// Files a STRUC finding when Code is not in the activity classifier.
void CheckOkved(CheckContext& ctx, std::string_view Title, std::string_view FileName, std::string_view Code);

// The reporting period being reported on a date (days since 30.12.1899, its time of day ignored):
// its year and period code (3, 6, 9 or 0) from the first row of t_otchet_period that covers the
// date; nothing when none does.
struct CurrentPeriod {
  std::int32_t year = 0;
  std::int32_t code = 0;
};
std::optional<CurrentPeriod> CurrentReportingPeriod(CheckContext& ctx, double date);

}  // namespace rovlak
