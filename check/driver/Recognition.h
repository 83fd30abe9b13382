// The table of recognised report types: which root paths the driver tests, in which order, what
// each row records in the summary and which check it leads to.
#pragma once
#include <span>
#include <string>

namespace rovlak {

struct CheckContext;
class LoadedFile;
namespace xml {
class Document;
}

// How the driver handles a matching row.
enum class RowKind { Calculation, Rsv1Package, PackPackage, ShortRoot, Szv4Batch, Application };

// When a matching row adds its entry to the document list of the summary.
enum class DocumentEntry { Always, SummaryOnly, Never };

// One step of reading "SUMMARY"/"REGNUM" or "NAME": paths are relative to the matched root, or
// absolute when they begin with "//". A source whose path selects nothing leaves the value.
struct NameSource {
  enum Kind {
    None,
    Clear,              // the value becomes empty
    Element,            // the element's text
    ElementWhileEmpty,  // the element's text, only while the value is still empty
    PersonBlock,        // Фамилия, blank, Имя, and blank and Отчество when present
  } kind = None;
  const char* path = nullptr;
};

struct RecognitionRow;
struct LoadedReport;

// What a row's check receives. FileName is the report's full path in upper case.
struct RowCall {
  const RecognitionRow& row;
  const std::string& FileName;
  const std::string& RealPath;   // the path as the caller gave it, for opening files
  xml::Document& doc;            // the validating document
  LoadedReport& report;          // the driver's, with what it makes on demand

  // The validating document's own serialisation.
  const std::string& XmlText() const;
  // The document parsed from the escaped report text.
  xml::Document& TextDoc() const;
  // The report as loaded, for checks that hand it on.
  LoadedFile& File() const;
};

using RowCheck = void (*)(CheckContext& ctx, const RowCall& call);

struct RecognitionRow {
  int number;
  const char* root;        // element under the pack prefix, or a full path starting with "//"
  const char* typeText;    // nullptr: the root element's name
  RowKind kind;
  const char* schema;      // file in schema/; for package rows the schema of the report itself
  DocumentEntry document;
  NameSource regnum;
  NameSource names[3];     // in this order, a later source replacing an earlier one
  bool namesInSummary;     // names are read in summary mode too (else full mode only)
  RowCheck check;          // the content check; nullptr while this type has none yet
};

std::span<const RecognitionRow> RecognitionTable();

// The full XPath of a row's root.
std::string RowPath(const RecognitionRow& row);

}  // namespace rovlak
