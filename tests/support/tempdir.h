// A folder of its own under the system's temporary folder, removed with everything in it.
#pragma once

#include <string>

namespace rovlak::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Creates or overwrites the file with exactly these bytes, and the folders it lies in; throws when it
// cannot be written.
void WriteBytes(const std::string& path, const std::string& bytes);
// The bytes of a file; "" when it cannot be read.
std::string ReadFile(const std::string& path);
// One word of /bin/sh that stands for exactly these bytes: a path of a clone may hold blanks,
// apostrophes, ampersands and brackets.
std::string ShellQuote(const std::string& word);

}  // namespace rovlak::test
