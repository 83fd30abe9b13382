// Checking a report from the command line, without any window.
#pragma once
#include <string>
#include <vector>

namespace rovlak {

class CheckLibrary;

// Checks fname with mode "ALL"; reportName's folder receives the XML and HTML protocols (empty:
// beside the report). Returns the protocol's path, empty when the check failed.
std::string CheckFileFromConsole(CheckLibrary& library, const std::string& fname, const std::string& reportName);

// Exit codes of the command-line check, for scripts.
inline constexpr int kExitClean = 0;       // the check ran; no errors (warnings at most)
inline constexpr int kExitFindings = 1;    // the protocol holds a level-30 or level-40 finding
inline constexpr int kExitNoProtocol = 2;  // nothing was checked or no protocol was written
// How a line of kExitNoProtocol ends, after its reason.
inline constexpr const char* kNoProtocolWritten = "Проверка не выполнена, протокол не записан.";

// The exit code that a written protocol's path tells by its level digit; empty: no protocol.
int ExitCodeOfProtocol(const std::string& protocolPath);

// The window needs a display: a platform named in QT_QPA_PLATFORM, or DISPLAY or WAYLAND_DISPLAY.
bool DisplayNamed();
// What the program says on standard error when it has no display for its window.
inline constexpr const char* kNoDisplayMessage =
    "Для окна программы нужен графический дисплей, а его нет. Отчет проверяется без окна командой: "
    "Check ОТЧЕТ.XML";

// From now on Ctrl-C and SIGTERM end the process at once with kExitNoProtocol, whatever a library
// loaded later installs for them (the embedded database engine catches both). The end goes through
// std::quick_exit, so the library first removes what the check has written (nothing of it is
// left); a check that has just returned its protocols keeps them, and the process ends with their
// code. Call it before any other thread starts and before the first check: the signals are blocked
// in every thread and taken by one of their own.
void EndOnInterrupt();

// args are the program's arguments without the program name. One argument checks the report with
// the protocols beside it, two send the XML and HTML protocols to the second one, a folder (with or
// without its final "/"). "-h" and "--help" print the usage and kExitClean; "--" ends the options.
// Arguments that name no report check nothing and print why and the usage line, on standard error
// alone: none, three and more, an empty one, one before "--" that begins with "-" and names nothing
// on disk, a report that is a folder or is not there, a second argument that names no folder. A
// check without a protocol folder that fails where the report's folder takes no file says how to
// name one. A report that the library did not check at all (its protocol says why, and its exit code
// is kExitFindings) is said to be on standard output: "REPORT не проверен: why". Returns one of the
// exit codes above.
int RunCommandLine(CheckLibrary& library, const std::vector<std::string>& args);

// A message over several lines (the database engine's: a line, then "-" and a line for each cause)
// as one line, its lines joined by "; ".
std::string OneLine(const std::string& message);

}  // namespace rovlak
