// The program starts its window from a library of the application folder, loaded only when it starts
// without arguments: a check from the command line loads no library of the windows.
#pragma once
#include <cstdio>
#include <cstdlib>

#include "desktop/core/command_line.h"

namespace rovlak {

inline constexpr const char* kWindowLibrary = "libCheckWindow.so";
// int CheckWindowMain(int argc, char** argv): runs the main window until it closes.
inline constexpr const char* kWindowEntry = "CheckWindowMain";

// Without a display the window cannot start: the user gets the program's own line and exit code.
[[noreturn]] inline void EndWithoutDisplay() {
  std::fprintf(stderr, "%s\n", kNoDisplayMessage);
  std::fflush(stderr);
  std::_Exit(kExitNoProtocol);
}

}  // namespace rovlak
