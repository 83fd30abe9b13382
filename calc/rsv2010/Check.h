// The content check of a contribution calculation RSV-1 in its 2010-2011 format, under its
// full-name root (called by the package check once the calculation passed its schema and the
// file-level check) or under the short root РСВ1 (called by the driver after the schema alone).
// Files its findings and leaves in PackageFacts["РСВ"], ReportValues and CurrentTariffCode the
// facts that the package check reads afterwards. Catches nothing.
#pragma once
#include <string>

namespace rovlak {
struct CheckContext;
struct PackageFile;
namespace xml {
class Document;
}
}  // namespace rovlak

namespace rovlak::calc {

// FileName: the calculation's path as findings show it (upper case); File: the file as its
// folder was opened; doc: the calculation as its caller parsed it.
void CheckCalc2010(CheckContext& ctx, const std::string& FileName, const PackageFile& File,
                   const xml::Document& doc, bool ShortRoot);

}  // namespace rovlak::calc
