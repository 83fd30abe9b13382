#include "desktop/core/command_line.h"

#include <filesystem>

#include "desktop/core/library.h"

namespace rovlak {

std::string CheckFileFromConsole(CheckLibrary& library, const std::string& fname, const std::string& reportName) {
  try {
    return library.CheckFile3(fname, reportName, "ALL", 0);
  } catch (...) {
    return {};
  }
}

int RunCommandLine(CheckLibrary& library, const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) return 0;
  // The library names the report's folder in the protocol: hand it full paths.
  auto full = [](const std::string& p) {
    std::error_code ec;
    const auto a = std::filesystem::absolute(p, ec);
    return ec || p.empty() ? p : a.string();
  };
  const std::string folder = args.size() == 2 ? full(args[1]) : std::string();
  // A caller of a script must be able to tell a failed check from a clean one.
  return CheckFileFromConsole(library, full(args[0]), folder).empty() ? 1 : 0;
}

}  // namespace rovlak
