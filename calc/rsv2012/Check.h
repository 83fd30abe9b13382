// The content check of a contribution calculation RSV-1 in its 2013 or 2012 format. Called by the
// package check once the calculation passed its schema and the file-level check; files its
// findings and leaves in PackageFacts["РСВ"], ReportValues, CurrentTariffCode and HasOtherTariffs
// the facts that the package check reconciles afterwards. Catches nothing.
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
// folder was opened (what it names is looked up there); doc: the
// calculation as the package check parsed it.
void CheckCalc2013(CheckContext& ctx, const std::string& FileName, const PackageFile& File,
                   const xml::Document& doc);
void CheckCalc2012(CheckContext& ctx, const std::string& FileName, const PackageFile& File,
                   const xml::Document& doc);

}  // namespace rovlak::calc
