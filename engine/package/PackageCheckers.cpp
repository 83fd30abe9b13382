#include "engine/package/Package.h"

namespace rovlak {

// Entries stay empty until their checkers are built (see Package.h).
const PackageCheckers& BuiltPackageCheckers() {
  static const PackageCheckers checkers = [] {
    PackageCheckers c;
    return c;
  }();
  return checkers;
}

}  // namespace rovlak
