// Content checks of the RV-3 calculations of contributions at an additional tariff: for the
// flight crews of aircraft and for additional social security. Each reads the report that the
// driver validated and files its findings in groups "РВ3Р1" and "РВ3Р3"; neither returns anything.
#pragma once
#include <string_view>

namespace rovlak {

struct CheckContext;
namespace xml {
class Document;
}

void CheckFlightCrewCalc(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                         const xml::Document& Report);
void CheckAddSocialSecurityCalc(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                                const xml::Document& Report);

}  // namespace rovlak
