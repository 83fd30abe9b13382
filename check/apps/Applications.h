// The content check of the applications and questionnaires of insured persons (DSV-1, ADV-1,
// ADV-2, ADV-3): their documents one by one, with their address blocks. The driver has already
// validated the report and run the file-level check.
#pragma once

namespace rovlak {

struct CheckContext;
struct RowCall;

void CheckApplication(CheckContext& ctx, const RowCall& call);

}  // namespace rovlak
