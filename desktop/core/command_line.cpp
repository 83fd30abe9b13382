#include "desktop/core/command_line.h"

#include "desktop/core/library.h"

namespace rovlak {

int RunCommandLine(CheckLibrary& library, const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) return 0;
  try {
    const std::string folder = args.size() == 2 ? args[1] : std::string();
    // A caller of a script must be able to tell a failed check from a clean one.
    return library.CheckFile3(args[0], folder, "ALL", 0).empty() ? 1 : 0;
  } catch (...) {
    return 1;
  }
}

}  // namespace rovlak
