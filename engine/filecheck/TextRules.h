// Writing rules for the character data of a report, and the insurance-number check digits.
#pragma once
#include <cstdint>
#include <string_view>

namespace rovlak {

struct CheckContext;
namespace xml {
class Document;
}

// Check number of an insurance number body ("123-456-789" gives 64): 0 to 99.
std::int32_t InsuranceNumberCheck(std::string_view Number);

// Applies the text rules to every text element below the root and picks up the pack numbers into
// ctx. Throws when the document has no root element; findings filed before a failure stay.
void CheckTextElements(CheckContext& ctx, std::string_view Title, std::string_view FileName, xml::Document& Doc);

}  // namespace rovlak
