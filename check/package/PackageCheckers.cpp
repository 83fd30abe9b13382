/*
 * Fills the table of checkers that the package checks call, each entry a lambda that unpacks the
 * file argument into the parameters its check function takes. The table is built on the first call
 * and shared by all later ones, so the lambdas capture nothing and get context and file at each
 * call.
 */
#include "calc/rsv2010/Check.h"
#include "calc/rsv2012/Check.h"
#include "calc/rsv2014/Check.h"
#include "check/package/Package.h"
#include "engine/core/LoadedFile.h"
#include "personal/PackChecks.h"

namespace rovlak {

// Entries stay empty until their checkers are built (see Package.h).
const PackageCheckers& BuiltPackageCheckers() {
  static const PackageCheckers checkers = [] {
    PackageCheckers c;
    c.calc2010 = [](CheckContext& ctx, const PackageFileArg& a) {
      calc::CheckCalc2010(ctx, a.FileName, a.file.Entry(), a.file.Doc(), false);
    };
    c.calc2012 = [](CheckContext& ctx, const PackageFileArg& a) {
      calc::CheckCalc2012(ctx, a.FileName, a.file.Entry(), a.file.Doc());
    };
    c.calc2013 = [](CheckContext& ctx, const PackageFileArg& a) {
      calc::CheckCalc2013(ctx, a.FileName, a.file.Entry(), a.file.Doc());
    };
    c.calc2014 = [](CheckContext& ctx, const PackageFileArg& a) {
      calc::CheckCalc2014(ctx, a.FileName, a.file.Entry(), a.file.Doc());
    };
    c.calc2015 = [](CheckContext& ctx, const PackageFileArg& a) {
      calc::CheckCalc2015(ctx, a.FileName, a.file.Entry(), a.file.Doc());
    };
    c.szv63 = [](CheckContext& ctx, const PackageFileArg& a) { CheckSzv63Pack(ctx, a.FileName, a.file); };
    // The inventory and the lone pack go to the same function and differ in its last argument.
    // Only this entry returns the result, which RunInventory keeps as inventoryPassed.
    c.inventory = [](CheckContext& ctx, const PackageFileArg& a) {
      return CheckAdv62Inventory(ctx, a.FileName, a.file, true);
    };
    c.lonePack = [](CheckContext& ctx, const PackageFileArg& a) { CheckAdv62Inventory(ctx, a.FileName, a.file, false); };
    c.spv1 = [](CheckContext& ctx, const PackageFileArg& a) { CheckSzv61Pack(ctx, "", a.FileName, a.file); };
    return c;
  }();
  return checkers;
}

}  // namespace rovlak
