// The checking library as the program sees it. Text is UTF-8 on this side; the production
// implementation converts at the library's exports. Windows and tests take this interface so that
// they can run on a stand-in.
#pragma once
#include <string>

namespace rovlak {

class CheckLibrary {
 public:
  virtual ~CheckLibrary() = default;
  // The protocol text, empty after a failed call.
  virtual std::string CheckFile2(const std::string& fileName, const std::string& mode, int summaryOnly) = 0;
  // The path of the written protocol, empty after a failed call.
  virtual std::string CheckFile3(const std::string& fileName, const std::string& folder, const std::string& mode,
                                 int cutFlag) = 0;
  virtual std::string GetVers() = 0;
  virtual std::string GetVersdat() = 0;
};

// A library whose call under way another thread can end.
class StoppableLibrary : public CheckLibrary {
 public:
  // The call under way returns empty as soon as it can; later calls run as usual.
  virtual void Stop() = 0;
};

// Calls the library's exports.
CheckLibrary& ExportedLibrary();

}  // namespace rovlak
