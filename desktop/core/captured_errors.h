// What a call writes to the process's standard error, taken so that a window can show it: the
// library speaks to its user there (a line of its error log that it could not write, for one).
#pragma once
#include <string>

namespace rovlak {

// From construction to Finish, standard error goes to memory; Finish passes what was written on to
// the real standard error as well and returns it.
class CapturedErrors {
 public:
  CapturedErrors();
  ~CapturedErrors();
  CapturedErrors(const CapturedErrors&) = delete;
  CapturedErrors& operator=(const CapturedErrors&) = delete;

  std::string Finish();

 private:
  int memory_ = -1;
  int saved_ = -1;
};

// Writes text to the standard error as it was before any capture: what the program itself says while
// a call's words are taken (its toolkit's warnings) is no word of the library's.
void WriteUncaptured(const std::string& text);
// That standard error's descriptor: the one a process this one starts is given, so that nothing it
// writes goes into a capture of this process's, which ends long before it does.
int UncapturedErrorFd();

// The library's lines as a user reads them: where the library could not write its error log (an
// installation shared by several users) it says so before each line it meant for the log; the line's
// reason comes first here, and that the log was not written, once, at the end. A line said again is
// left out.
std::string ReasonsFirst(const std::string& said);

}  // namespace rovlak
