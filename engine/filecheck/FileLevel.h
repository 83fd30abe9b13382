// Ties a report's content to its file: text rules, the file-name element and the pack numbers.
#pragma once
#include <string_view>

namespace rovlak {

struct CheckContext;
namespace xml {
class Document;
}

class LoadedFile;

// textDoc is the document parsed from the escaped report text. Never throws for a faulty
// document: any failure becomes one finding. `foreignEncoding` (ForeignEncoding) names the encoding
// of a file that the text reads as windows-1251 though it is in that one: that alone is then said,
// the rules do not run on what such a reading made of it.
void CheckFileLevel(CheckContext& ctx, std::string_view Title, std::string_view FileName, xml::Document& textDoc,
                    std::string_view foreignEncoding = {});
// The same on the report text of a loaded file.
void CheckFileLevel(CheckContext& ctx, std::string_view Title, std::string_view FileName, LoadedFile& file);

}  // namespace rovlak
