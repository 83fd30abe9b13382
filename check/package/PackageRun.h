// What the package checks share inside check/package: the gathered package with each file's
// roots, the runs of a file through its checker, and the package findings.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "check/package/Package.h"
#include "engine/core/LoadedFile.h"
#include "engine/core/Registry.h"
#include "engine/files/PackageFiles.h"

namespace rovlak {

// The roots a file of the package may hold; one file may hold several.
enum PackageRoot : unsigned {
  kRootCalc2014 = 1u << 0,
  kRootCalc2015 = 1u << 1,
  kRootInventory = 1u << 2,
  kRootSpv1 = 1u << 3,
  kRootSzv63 = 1u << 4,  // an SZV-6-3 pack that counts: not corrective
  kRootDsv3 = 1u << 5,
  kRootCalc2010 = 1u << 6,
  kRootCalc2012 = 1u << 7,
  kRootCalc2013 = 1u << 8,
  // The packs by their form alone, whatever the package does with them.
  kRootSzv61Form = 1u << 9,  // SZV-6-1, SZV-6-2 and SPV-1
  kRootSzv64Form = 1u << 10,
  kRootSection6Form = 1u << 11,
  kRootSzv63Form = 1u << 12,  // corrective ones too
};

// The roots whose files a run of the package check reads again: they keep their tree.
inline constexpr unsigned kRunRoots = kRootCalc2014 | kRootCalc2015 | kRootInventory | kRootSpv1 | kRootSzv63 |
                                      kRootDsv3 | kRootCalc2010 | kRootCalc2012 | kRootCalc2013;
// A folder holding one of these is the package of a 2014 or 2015 calculation.
inline constexpr unsigned kPackage2014Roots = kRootCalc2014 | kRootCalc2015 | kRootSection6Form;

struct PackageEntry {
  PackageFile file;
  std::string upperPath;         // the package folder as shown, and the upper-case name
  bool parsed = false;
  bool unread = false;  // not read at all (a link out of the folder, a FIFO…): its form is unknown
  unsigned roots = 0;
  LoadedFile* loaded = nullptr;  // kept while a run needs it; the report's is the driver's
  std::unique_ptr<LoadedFile> owned;
  std::unique_ptr<ParsedFileLoan> loan;  // the owned one, lent to the steps of the call

  bool Has(PackageRoot r) const { return (roots & r) != 0; }
};

struct GatheredPackage {
  std::vector<PackageEntry> entries;  // in name order
  PackageEntry* report = nullptr;     // the report checked, one of the entries
  // The folder could not be listed whole: the entries are the report alone, and what no report names
  // is unknown, so no rule that needs the package's other files is judged.
  bool unlisted = false;
};

// Gathering, as both package checks begin: fresh package stores, SUMMARY/FOLDER, an empty
// SUMMARY/FNAME, and every file of the package probed once and tested for its roots. The
// documents of files that hold no root are released at once.
GatheredPackage GatherPackage(CheckContext& ctx, const PackageReport& report);

// The 2014/2015 package check on a package already gathered.
void RunPackage2014(CheckContext& ctx, GatheredPackage& package, const PackageCheckers& checkers);

// Whether a step of the package check ran a check on the file: the driver's hand-over and a parse
// finding are none.
bool RunByAStep(const CheckContext& ctx, const std::string& realPath);

// When no step ran the report the call was asked to check, a finding says so, so that a clean
// protocol always means that the report was checked: that it was not checked in its package.
void NoteReportNotRun(CheckContext& ctx, const GatheredPackage& package);

// What tells a file that the reports do not name from the one they do, to be added to the finding
// that names it: that it is a second name of a file found by a name the reports give, or that its
// name differs from such a name in letter case alone (two files on a disc that tells case apart);
// empty otherwise.
std::string NotNamedTail(const CheckContext& ctx, const PackageEntry& entry);

// A finding of the package checks: group "ПАКЕТ", the caption equal to the level, no file name.
void AddPackageFinding(CheckContext& ctx, std::string_view title, std::string_view level, std::string_view text);


// The parse finding of a package file that does not parse, filed once per file and call.
void AddParseFinding(CheckContext& ctx, const PackageEntry& entry);

// The row of a calculation run.
struct CalculationRow {
  const char* rootName;  // recorded in the document list
  const char* schema;    // in schema/
  const char* runName;   // the run in the per-call record of files checked
  const PackageCheckers::Check& check;
};

struct CalculationRun {
  bool validated = false;     // its schema was applied
  bool schemaPassed = false;  // and passed
  bool checked = false;       // and its checker ran to the end: its facts stand
};

// The calculation run: document entry, schema, file-level check, checker, and the name appended
// to SUMMARY/FNAME whatever happened.
CalculationRun RunCalculation(CheckContext& ctx, PackageEntry& entry, const CalculationRow& row);

// A file whose checker is not built: validated against each shipped schema it names (those of its
// roots), then the finding that its content was not checked.
void NoteUnbuiltChecker(CheckContext& ctx, PackageEntry& entry, std::string_view fileName,
                        std::initializer_list<const char*> schemas);

// The library's schema file.
std::string SchemaFile(const CheckContext& ctx, std::string_view schema);

}  // namespace rovlak
