// File helpers the windows share: the report file-name mask, a folder listing in name order (so
// that results do not depend on the file system) and the lines of a text file.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace rovlak {

// "?" stands for any one character, every other character must match, letters without regard to case.
bool MatchesReportMask(std::string_view fileName);

struct FolderEntry {
  std::string name;
  bool isFolder = false;  // a real folder, not a link to one
  bool isFile = false;
};

// Every entry of the folder but "." and "..", hidden ones included, in name order. An unreadable
// folder lists nothing.
std::vector<FolderEntry> ListFolder(const std::string& folder);

// The path of an entry: folder, one separator, name.
std::string JoinPath(std::string_view folder, std::string_view name);

// Whether a new file can be made in the folder (not on a read-only disc or share, not barred by
// rights): a file is made there and discarded.
bool FolderTakesFiles(const std::string& folder);

}  // namespace rovlak
