/*
 * Calls ModuleDir() from a module other than the test executable.
 */
#include "platform/os/os.h"

extern "C" __attribute__((visibility("default"))) const char* ProbeModuleDir() {
  // Static, so the returned pointer outlives the call.
  static const std::string dir = rovlak::os::ModuleDir();
  return dir.c_str();
}
