// The checking library of an application folder, loaded by its path as a host loads it and taken by
// ExportedLibrary as the program's (the first one loaded serves the process).
#pragma once
#include <dlfcn.h>

#include <string>

#include "desktop/core/library.h"

namespace rovlak::testing {

inline CheckLibrary& LibraryOf(const std::string& folder) {
  const std::string path = folder + "/" + kLibraryName;
  return ExportedLibrary([&path](std::string&) { return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }, path);
}

}  // namespace rovlak::testing
