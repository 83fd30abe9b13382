// Checking a report from the command line, without any window.
#pragma once
#include <string>
#include <vector>

namespace rovlak {

class CheckLibrary;

// Checks fname with mode "ALL"; reportName's folder receives the XML and HTML protocols (empty:
// beside the report). Returns the protocol's path, empty when the check failed.
std::string CheckFileFromConsole(CheckLibrary& library, const std::string& fname, const std::string& reportName);

// args are the program's arguments without the program name. One argument checks the report with
// the protocols beside it, two send the XML and HTML protocols to the second one's folder, three
// or more check nothing. Returns the exit code: 1 when the library returned no protocol.
int RunCommandLine(CheckLibrary& library, const std::vector<std::string>& args);

}  // namespace rovlak
