// Look-ups in the reference database that fill a store or file a finding: the holiday calendar
// and the activity classifier. Both go through ctx.fmDM and let a database failure pass.
#pragma once
#include <string_view>

namespace rovlak {

struct CheckContext;

// Adds the listed dates of every region and of `Region` (a number; anything else counts as 0) to
// ctx.HolidayCalendar: key "dd.mm.yyyy" with own value 1, child "IS_WORK" the working-day flag.
void LoadCalendar(CheckContext& ctx, std::string_view Region);

// Files a STRUC finding when Code is not in the activity classifier.
void CheckOkved(CheckContext& ctx, std::string_view Title, std::string_view FileName, std::string_view Code);

}  // namespace rovlak
