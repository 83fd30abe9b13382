// A folder of package files for tests: the files of one payer and department, each written under
// its conventional name, in a temporary folder removed with the object.
//
//   PackageFolder folder;
//   const std::string report = folder.Add(Dsv3RegisterBuilder());      // package_builder.h
//   folder.Add(Szv63PackBuilder().PackNumbers(2, 0), true);            // lower case on disk
#pragma once
#include <string>

#include "platform/text/text.h"
#include "tests/support/tempdir.h"

namespace rovlak::test {

class PackageFolder {
 public:
  PackageFolder() : folder_(tmp_.Path() + "/") {}
  // A folder below the temporary one, so that a test picks the case of its real path.
  explicit PackageFolder(const std::string& subFolder);

  // With its trailing "/".
  const std::string& Folder() const { return folder_; }
  // Writes a builder's file (anything with FileName() and Bytes()) under its conventional name, in
  // lower case on disk when asked; returns its path.
  template <class Builder>
  std::string Add(const Builder& file, bool lowerCaseOnDisk = false) {
    return Write(lowerCaseOnDisk ? text::LowerCase(file.FileName()) : file.FileName(), file.Bytes());
  }
  std::string Write(const std::string& fileName, const std::string& bytes);

 private:
  TempDir tmp_;
  std::string folder_;
};

}  // namespace rovlak::test
