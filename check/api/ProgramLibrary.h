// What the program Check and its window take from libRovlak.so beside the five functions of hosts.
// It is reached through one symbol of a version node of its own (Rovlak.map) and never linked in
// twice: the program, its window and the library share the library's one copy of the process's
// state (the database engine's lock folder, environment and signal handling, the calls' turns).
#pragma once
#include <string>

#include "check/calendar/Calendar.h"

namespace rovlak {

class ProgramLibrary {
 public:
  virtual CalendarRead ReadCalendar(const std::string& programFolder) = 0;
  virtual ImportOutcome ImportCalendar(const std::string& programFolder, const std::string& path) = 0;

 protected:
  ~ProgramLibrary() = default;
};

// ProgramLibrary* RovlakProgramLibrary(): the library's one instance, never null.
inline constexpr const char* kProgramLibrarySymbol = "RovlakProgramLibrary";

}  // namespace rovlak
