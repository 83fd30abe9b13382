#include "personal/PackChecks.h"

#include "personal/PackFrame.h"

namespace rovlak {

namespace {
class Rules : public PackRules {};
}  // namespace

void CheckSzv61Pack(CheckContext& ctx, std::string_view Title, std::string_view FileName, LoadedFile& Pack) {
  Rules rules;
  RunPackFrame(ctx, kSzv61Profile, rules, Title, FileName, Pack);
}

}  // namespace rovlak
