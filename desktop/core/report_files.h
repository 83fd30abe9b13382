// File helpers the windows share: the report file-name mask, a folder listing in name order (so
// that results do not depend on the file system) and the lines of a text file.
#pragma once
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rovlak {

// "?" stands for any one character, every other character must match, letters without regard to case.
bool MatchesReportMask(std::string_view fileName);

struct FolderEntry {
  std::string name;
  bool isFolder = false;  // a real folder, not a link to one
  bool isFile = false;
  bool isFolderLink = false;  // a link that leads to a folder
};

// Every entry of the folder but "." and "..", hidden ones included, in name order. An unreadable
// folder lists nothing; `error` then gets the reason (an errno value), 0 otherwise.
std::vector<FolderEntry> ListFolder(const std::string& folder, int* error = nullptr);

// A folder a walk did not go into, and why, in words for the user.
struct SkippedFolder {
  std::string path, reason;
};

// A folder of a tree as a walk met it, with its entries (ListFolder's).
struct WalkedFolder {
  std::string path;
  std::vector<FolderEntry> entries;
};

// A tree of folders looked at in one go (CheckLibrary::LookAtTree).
struct TreeLook {
  int error = 0;  // why the look gave nothing (an errno value: ECANCELED for a stop), else 0
  std::vector<FolderEntry> rootEntries;
  std::vector<WalkedFolder> folders;  // at every depth, each before those inside it
  std::vector<SkippedFolder> skipped;
};

// A walk over a tree of folders that goes into every folder once. A link to a folder is walked by its
// real path, unless the walk goes into that folder anyway (it lies inside the tree, or holds it) or
// went into it already; such a link, a folder that cannot be read and a link that leads nowhere are
// named with their reason, never passed over without a word.
class FolderWalk {
 public:
  // root: the top of the tree; avoid: a folder the walk keeps out of, and all inside it (the
  // sorter's destination).
  explicit FolderWalk(const std::string& root, const std::string& avoid = {});
  // The entries of a folder of the walk; one that cannot be read lists nothing and is named.
  std::vector<FolderEntry> List(const std::string& folder);
  // The folder to walk for a sub-folder entry of `parent` (a folder or a link to one): its path, the
  // real path of a link, or empty when it is not walked (and then named).
  std::string Enter(const std::string& parent, const FolderEntry& entry);
  const std::vector<SkippedFolder>& skipped() const { return skipped_; }

 private:
  // False when the folder was entered before.
  bool FirstVisit(const std::string& path);
  std::string RealPath(const std::string& path);

  std::string root_, avoid_;
  std::set<std::pair<unsigned long, unsigned long>> visited_;  // device and inode
  std::vector<SkippedFolder> skipped_;
};

// Lines of a summary, each after "\n- "; past the first twenty, how many more.
std::string ListedLines(const std::vector<std::string>& lines);

// The walk's folders not walked, a line each, for a summary: "" when there are none.
std::string SkippedFoldersText(const std::vector<SkippedFolder>& skipped);

// The path of an entry: folder, one separator, name.
std::string JoinPath(std::string_view folder, std::string_view name);

// Whether a folder that is there takes no new file (a read-only disc or share, barred by rights):
// an unnamed file is made there and discarded; where the file system has none, a hidden one made and
// removed at once.
bool FolderRefusesFiles(const std::string& folder);

// The device and inode of the folder the path leads to; false when it cannot be opened.
bool FileIdentity(const std::string& path, std::pair<unsigned long, unsigned long>& id);

}  // namespace rovlak
