// Module folder, GUIDs and the few file operations the system needs. Paths are UTF-8 with "/".
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/text.h"

namespace rovlak::os {

// Folder (no trailing "/") of the executable or shared object that holds this code, found from the
// code's own address and never from the current directory.
std::string ModuleDir();
// Makes ModuleDir() answer `path` from now on; "" goes back to the real folder.
void SetModuleDirForTesting(std::string path);

std::string NewGuid();      // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case
std::string NewGuidBare();  // the same without braces

// The reason of a failed system call (an errno value) in Russian, for messages a user reads.
std::string ErrorText(int err);

// Appends the line in windows-1251 followed by CR LF, creating the file. Returns false when the
// file cannot be written; never throws, so it is safe inside error handling.
bool AppendLine(const std::string& path, std::string_view utf8Line) noexcept;
// Creates or overwrites the file in windows-1251 with no byte-order mark; a bare LF is written
// CR LF. Throws std::runtime_error when the file cannot be written.
void WriteTextFileCp1251(const std::string& path, std::string_view utf8Text,
                         text::Unmappable unmappable = text::Unmappable::Question);
// The same file written a piece at a time: the pieces joined give what WriteTextFileCp1251 gives for
// the whole text, and no whole copy of it is ever made. The file is created by the first piece or by
// Close; Write takes whole characters of UTF-8, WriteCp1251 bytes already in windows-1251 (a bare LF
// still becomes CR LF, also when the CR ended the piece before; the undefined byte 0x98 is written
// as Write writes U+0098). Close throws std::runtime_error when the file cannot be written; a writer
// destroyed without Close leaves what it wrote.
class Cp1251Writer {
 public:
  Cp1251Writer(std::string path, text::Unmappable unmappable = text::Unmappable::Question);
  ~Cp1251Writer();
  Cp1251Writer(const Cp1251Writer&) = delete;
  Cp1251Writer& operator=(const Cp1251Writer&) = delete;
  void Write(std::string_view utf8);
  void WriteCp1251(std::string_view bytes);
  void Close();

 private:
  void Put(std::string_view cp1251);
  void Flush();
  std::string path_;
  text::Unmappable unmappable_;
  int fd_ = -1;
  int error_ = 0;
  bool lastCr_ = false;
  std::string buffer_;
  std::string converted_;
};

// Throws std::runtime_error when the file cannot be read.
std::string ReadFileBytes(const std::string& path);

bool FileExists(const std::string& path);  // exists and is not a folder
bool DirectoryExists(const std::string& path);
std::string ExtractFileDir(std::string_view path);   // "/a/b/c.xml" -> "/a/b"; "/c" -> "/"; "c" -> ""
std::string ExtractFileName(std::string_view path);  // "/a/b/c.xml" -> "c.xml"
// Names of the entries (files and folders) in byte order of their names; empty when the folder
// cannot be read.
std::vector<std::string> ListDirectory(const std::string& path);

}  // namespace rovlak::os
