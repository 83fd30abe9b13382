// Loading a report file as text for the file-level check.
#pragma once
#include <string>

namespace rovlak {

struct CheckContext;

// Parses the file and files an unparsable one as one level-40 STRUC finding, once per file and
// call (MarkParseErrorFiled); then returns the file's text (decoded by its byte-order mark, else
// as windows-1251) with CR LF after every line and every "&" written "&amp;". Throws when the
// file cannot be read.
std::string LoadReportText(CheckContext& ctx, const std::string& FileName);

// Records that the parse error of the file opened by realPath has been filed in this call; false
// when it already was, and the caller then files it no more.
bool MarkParseErrorFiled(CheckContext& ctx, const std::string& realPath);

// The same text without the parse, for a caller that has just parsed the file itself.
std::string ReadReportText(const std::string& FileName);

}  // namespace rovlak
