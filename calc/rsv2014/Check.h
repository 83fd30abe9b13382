// The content checks of a contribution calculation RSV-1 in its 2015 and 2014 formats (the 2014
// format also carries reports of the first quarter of 2015). Called by the package
// check once the calculation passed its schema and the file-level check; files its findings and
// leaves in PackageFacts["РСВ"], ReportValues, NamedPackageFiles and CurrentTariffCode the facts
// that the package check and the protocols read afterwards. Catches nothing.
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
// folder was opened, for the files beside it; doc: the calculation as the package check parsed it.
void CheckCalc2015(CheckContext& ctx, const std::string& FileName, const PackageFile& File,
                   const xml::Document& doc);
void CheckCalc2014(CheckContext& ctx, const std::string& FileName, const PackageFile& File,
                   const xml::Document& doc);

}  // namespace rovlak::calc
