/*
 * Forwards four library calls under one shared mutex, held until the result string is built. The
 * mutex is not recursive, so the wrapped library must not call back into the same object during a
 * call.
 */
#include "desktop/core/serial_library.h"

namespace rovlak {

std::string SerialLibrary::CheckFile2(const std::string& fileName, const std::string& mode, int summaryOnly) {
  const std::lock_guard lock(call_);
  return library_.CheckFile2(fileName, mode, summaryOnly);
}

std::string SerialLibrary::CheckFile3(const std::string& fileName, const std::string& folder, const std::string& mode,
                                      int cutFlag) {
  const std::lock_guard lock(call_);
  return library_.CheckFile3(fileName, folder, mode, cutFlag);
}

std::string SerialLibrary::GetVers() {
  const std::lock_guard lock(call_);
  return library_.GetVers();
}

std::string SerialLibrary::GetVersdat() {
  const std::lock_guard lock(call_);
  return library_.GetVersdat();
}

}  // namespace rovlak
