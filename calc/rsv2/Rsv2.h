// Content checks of the RSV-2 calculations: payers without payments to individuals (2010 format),
// heads of farm households, and the 2014 format. Each reads the report that the driver validated
// and files its findings; none returns anything.
#pragma once
#include <string_view>

namespace rovlak {

struct CheckContext;
namespace xml {
class Document;
}

void CheckSelfEmployedCalc2010(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                               const xml::Document& Report);
void CheckFarmCalc(CheckContext& ctx, std::string_view Title, std::string_view FileName, const xml::Document& Report);
void CheckFarmCalc2014(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                       const xml::Document& Report);

}  // namespace rovlak
