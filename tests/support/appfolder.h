// A private copy of the application folder with its own loaded libRovlak.so, so that a test can
// call the five exports exactly as the program does, with its own settings, schemas and database.
#pragma once

#include <string>

#include "engine/api/Rovlak.h"
#include "tests/support/tempdir.h"

namespace rovlak::test {

struct RovlakApi {
  decltype(&::CheckFile) CheckFile = nullptr;
  decltype(&::CheckFile2) CheckFile2 = nullptr;
  decltype(&::GetVers) GetVers = nullptr;
  decltype(&::GetVersdat) GetVersdat = nullptr;
  decltype(&::CheckFile3) CheckFile3 = nullptr;
};

class AppFolder {
 public:
  AppFolder();  // copies the built application folder; the library is loaded on first use
  const std::string& Dir() const { return tmp_.Path(); }
  std::string Path(const std::string& relative) const { return tmp_.Path() + "/" + relative; }
  void Write(const std::string& relative, const std::string& bytes) const;
  const RovlakApi& Lib();

  // Convenience wrappers over the exports, in UTF-8.
  std::string CheckFile3(const std::string& file, const std::string& folder, const std::string& mode, int cut = 0);
  std::string CheckFile2(const std::string& file, const std::string& mode, int summaryOnly);

 private:
  TempDir tmp_;
  void* handle_ = nullptr;
  RovlakApi api_;
};

std::string ReadFile(const std::string& path);

}  // namespace rovlak::test
