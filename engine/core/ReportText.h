// A report file read as text for the file-level check.
#pragma once
#include <string>
#include <string_view>

namespace rovlak {

struct CheckContext;
namespace xml {
class Document;
struct ParseErrorRecord;
}

// The finding filed for a report file that does not parse (group "STRUC", caption "Ошибка "
// and the parser's code, the reason, the source line as the node, level "40"), under shownName,
// once per file (by realPath) and call.
void AddReportTextParseFinding(CheckContext& ctx, const std::string& realPath, std::string_view shownName,
                               const xml::ParseErrorRecord& e);

// Records that the parse error of the file opened by realPath has been filed in this call; false
// when it already was, and the caller then files it no more.
bool MarkParseErrorFiled(CheckContext& ctx, const std::string& realPath);

// The document of the report text (the file's bytes decoded by their byte-order mark, else as
// windows-1251, with CR LF after every line and every "&" written "&amp;") for a document loaded
// from its file (LoadFile, LoadOpened), made from the bytes parsed as they are read again, a piece
// at a time where the file is windows-1251: no whole copy of the text is made. Throws xml::Error
// when the file no longer holds those bytes.
void LoadReportTextDocument(const xml::Document& parsed, xml::Document& out);

// The encoding the file of `parsed` is in where its report text reads it as another: a file without a
// byte-order mark that is not in windows-1251 (as the library reads it: the encoding declared, UTF-8
// without a declaration or under a windows-1251 one it does not match, UTF-16 by its zero bytes) is
// read as windows-1251 all the same. Empty where the report text reads the file as it is.
std::string ForeignEncoding(const xml::Document& parsed);

// The encoding that the XML declaration at the start of `head` names; empty where it names none.
std::string DeclaredEncoding(std::string_view head);

}  // namespace rovlak
