// Ties a report's content to its file: text rules, the file-name element and the pack numbers.
#pragma once
#include <string_view>

namespace rovlak {

struct CheckContext;
namespace xml {
class Document;
}

// textDoc is the document parsed from the escaped report text. Never throws for a faulty
// document: any failure becomes one finding.
void CheckFileLevel(CheckContext& ctx, std::string_view Title, std::string_view FileName, xml::Document& textDoc);

}  // namespace rovlak
