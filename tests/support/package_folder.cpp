/*
 * Makes the folder for a test's package files and writes them there; tmp_ must stay declared
 * before folder_, which takes its path.
 */
#include "tests/support/package_folder.h"

#include <filesystem>

namespace rovlak::test {

PackageFolder::PackageFolder(const std::string& subFolder) : folder_(tmp_.Path() + "/" + subFolder + "/") {
  std::filesystem::create_directories(folder_);
}

std::string PackageFolder::Write(const std::string& fileName, const std::string& bytes) {
  const std::string path = folder_ + fileName;
  WriteBytes(path, bytes);
  return path;
}

}  // namespace rovlak::test
