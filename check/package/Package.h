// The package checks: a calculation, pack, inventory or register is checked together with the
// other files of its package (PackageFiles.h), each file through the checker of its kind.
//
// Every checker a package check calls is an entry of PackageCheckers. Each is called as
//   entry(ctx, {FileName, file})
// where `file` is the parsed file (file.Doc() for its schema and its rules, file.TextDoc() for the
// file-level check, file.Entry() for the files its report names, through FindNamedFile in the
// folder as it was opened) and FileName is the upper-case name its findings carry:
//   calc2010 .. calc2015  the calculation's upper-case full path; called after the calculation
//                         passed its schema and the file-level check. calc2010 is the package's
//                         call, with the short-root flag false.
//   szv63                 an SZV-6-3 pack that is not corrective, its upper-case name.
//   inventory             the ADV-6-2 inventory's upper-case full path; validates itself, runs the
//                         packs it lists; its result: the inventory passed its schema.
//   lonePack              the report as a lone SZV-6-1/SZV-6-2 or SZV-6-4 pack, its upper-case
//                         full path; validates itself.
//   spv1                  an SPV-1 pack, its upper-case name; validates itself.
// An entry left empty is a checker not built yet: its file gets, after its schema where one is
// shipped, the level-40 finding that its content was not checked, and whatever needs that
// checker's facts does not run. An entry that throws gets one level-40 finding for its file, and
// the rest of the package is still checked.
#pragma once
#include <functional>
#include <string>

namespace rovlak {

struct CheckContext;
class LoadedFile;

struct PackageFileArg {
  const std::string& FileName;
  LoadedFile& file;
};

struct PackageCheckers {
  using Check = std::function<void(CheckContext&, const PackageFileArg&)>;
  Check calc2010, calc2012, calc2013, calc2014, calc2015;
  Check szv63;
  std::function<bool(CheckContext&, const PackageFileArg&)> inventory;
  Check lonePack;
  Check spv1;
};

// The checkers of this build.
const PackageCheckers& BuiltPackageCheckers();

// What a package check is given: the report as the driver loaded it.
struct PackageReport {
  const std::string& FileName;  // the full path in upper case
  LoadedFile& file;             // parsed; its real path locates the package folder
};

// The package of a 2014 or 2015 calculation or of a section-6 pack.
void CheckPackage2014(CheckContext& ctx, const PackageReport& report,
                      const PackageCheckers& checkers = BuiltPackageCheckers());

// The package of a 2010-2013 calculation, or of personalised-accounting packs, inventories and
// registers; hands over to CheckPackage2014 when the folder holds a 2014 calculation.
void CheckPackage(CheckContext& ctx, const PackageReport& report,
                  const PackageCheckers& checkers = BuiltPackageCheckers());

}  // namespace rovlak
