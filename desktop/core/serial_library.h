// The library one call at a time, whichever thread calls.
#pragma once
#include <mutex>

#include "desktop/core/library.h"

namespace rovlak {

// The library keeps the state of one call at a time; the windows call it from threads of their own.
// Every call waits for the one under way.
class SerialLibrary final : public CheckLibrary {
 public:
  explicit SerialLibrary(CheckLibrary& library) : library_(library) {}
  std::string CheckFile2(const std::string& fileName, const std::string& mode, int summaryOnly) override;
  std::string CheckFile3(const std::string& fileName, const std::string& folder, const std::string& mode,
                         int cutFlag) override;
  std::string GetVers() override;
  std::string GetVersdat() override;

 private:
  CheckLibrary& library_;
  std::mutex call_;
};

}  // namespace rovlak
