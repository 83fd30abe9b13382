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
