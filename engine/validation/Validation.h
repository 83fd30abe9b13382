// Validation of report text against one schema file.
#pragma once
#include <string>
#include <string_view>

namespace rovlak {

struct CheckContext;
namespace xml {
class Document;
}

// Files every validation error as a level-30 STRUC finding with its XPath, up to a hundred of one
// code; the rest of that code are counted in one level-40 finding. True when there was none, or
// when every error, listed or not, was a simple-type facet violation (those do not stop the
// content checks). A missing or broken schema file throws.
bool ValidateAgainstSchema(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                           std::string_view XmlText, const std::string& XsdPath);

// The same for a document already parsed: positions and quoted lines are those of its source.
bool ValidateAgainstSchema(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                           const xml::Document& Doc, const std::string& XsdPath);

}  // namespace rovlak
