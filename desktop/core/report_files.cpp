#include "desktop/core/report_files.h"

#include <cerrno>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "desktop/core/library.h"
#include "desktop/core/packet_sort.h"
#include "platform/os/os.h"
#include "platform/text/text.h"

namespace rovlak {

namespace {
constexpr std::string_view kReportMask = "ZYK-700-Y-\?\?\?\?-ORG-\?\?\?-\?\?\?-\?\?\?\?\?\?-DCK-\?\?\?\?\?-DPT-\?\?\?\?\?\?-DCK-\?\?\?\?\?.XML";

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

bool MatchesReportMask(std::string_view fileName) {
  if (text::Length(fileName) != kReportMask.size()) return false;
  // Walk the name character by character; the mask itself is plain ASCII.
  std::size_t pos = 0;
  for (std::size_t i = 0; i < kReportMask.size(); ++i) {
    const std::string ch = text::Copy(fileName.substr(pos), 1, 1);
    pos += ch.size();
    if (kReportMask[i] == '?') continue;
    if (ch.size() != 1 || AsciiUpper(ch[0]) != kReportMask[i]) return false;
  }
  return true;
}

std::vector<FolderEntry> ListFolder(const std::string& folder, int* error) {
  std::vector<FolderEntry> entries;
  const os::Folder opened(folder);
  std::vector<std::string> names;
  const int listed = os::ListNames(opened, names);
  for (std::string& name : names) {
    const os::EntryStatus own = os::StatusOf(opened, name, false);
    const os::EntryStatus led = own.link ? os::StatusOf(opened, name, true) : own;
    FolderEntry e;
    e.isFolder = own.error == 0 && own.folder;
    // A link to a file is read like the file; a link to a folder is the walk's to follow or not.
    e.isFile = led.error == 0 && led.file;
    e.isFolderLink = own.error == 0 && own.link && led.error == 0 && led.folder;
    e.name = std::move(name);
    entries.push_back(std::move(e));
  }
  if (error != nullptr) *error = listed;
  return entries;
}

bool FileIdentity(const std::string& path, std::pair<unsigned long, unsigned long>& id) {
  const os::EntryStatus st = os::StatusOf(os::Folder(path));
  if (st.error != 0) return false;
  id = {static_cast<unsigned long>(st.device), static_cast<unsigned long>(st.inode)};
  return true;
}

bool FolderRefusesFiles(const std::string& folder) {
  if (folder.empty()) return false;
  const os::Folder opened(folder);
  return opened.Fd() >= 0 && !os::TakesFiles(opened);
}

bool CheckLibrary::RefusesFiles(const std::string& folder) { return FolderRefusesFiles(folder); }

namespace {

// A folder of the tree, not one a sort is filling (nor one a killed sort left).
bool IsSortedFolder(const FolderEntry& entry) {
  return (entry.isFolder || entry.isFolderLink) && !IsSortStaging(entry.name);
}

// Whether a stop ends the look before its next folder (ECANCELED then).
bool Stopping(TreeLook& look, const std::function<bool()>& stop) {
  if (!stop || !stop()) return false;
  look.error = ECANCELED;
  return true;
}

// The sub-folders below `path` at every depth that the walk goes into, each before those inside it,
// until stopped.
void WalkDown(FolderWalk& walk, const std::string& path, const std::vector<FolderEntry>& entries, TreeLook& look,
              const std::function<bool()>& stop) {
  for (const FolderEntry& entry : entries) {
    if (!IsSortedFolder(entry)) continue;
    if (Stopping(look, stop)) return;
    const std::string folder = walk.Enter(path, entry);
    if (folder.empty()) continue;
    std::vector<FolderEntry> inside = walk.List(folder);
    look.folders.push_back({folder, inside});
    WalkDown(walk, folder, inside, look, stop);
    if (look.error != 0) return;
  }
}

constexpr const char* kLinkNotWalked = "ссылка: в папке результатов сортировки ссылки не проходятся и не проверяются";

// The entries of a held folder, a link never looked through: each link named as not walked.
std::vector<FolderEntry> HeldEntries(const os::Dir& dir, const std::string& path, TreeLook& look) {
  int error = 0;
  std::vector<FolderEntry> entries;
  for (os::DirEntry& e : dir.Entries(&error)) {
    if (e.kind == os::EntryKind::Link) {
      look.skipped.push_back({JoinPath(path, e.name), kLinkNotWalked});
      continue;
    }
    entries.push_back({std::move(e.name), e.kind == os::EntryKind::Folder, e.kind == os::EntryKind::File, false});
  }
  if (error != 0) look.skipped.push_back({path, "папку не удалось открыть: " + os::ErrorText(error)});
  return entries;
}

// WalkDown through descriptors: each folder entered beneath its parent's and never through a link, so
// that what a colleague links or swaps in leads the walk nowhere out of the tree.
void WalkHeldDown(const os::Dir& dir, const std::string& path, const std::vector<FolderEntry>& entries,
                  TreeLook& look, std::set<std::pair<unsigned long, unsigned long>>& visited,
                  const std::function<bool()>& stop) {
  for (const FolderEntry& entry : entries) {
    if (!IsSortedFolder(entry)) continue;
    if (Stopping(look, stop)) return;
    const std::string folder = JoinPath(path, entry.name);
    const os::Dir inner = dir.Open(entry.name);
    if (!inner) {
      // A folder listed and a link there when entered: swapped meanwhile.
      const bool link = inner.Error() == ELOOP || inner.Error() == ENOTDIR;
      look.skipped.push_back({folder, link ? kLinkNotWalked : "папку не удалось открыть: " + os::ErrorText(inner.Error())});
      continue;
    }
    const os::FileId id = inner.Id();
    if (!visited.insert({id.device, id.inode}).second) {
      look.skipped.push_back({folder, "папка уже пройдена под другим путем"});
      continue;
    }
    std::vector<FolderEntry> inside = HeldEntries(inner, folder, look);
    look.folders.push_back({folder, inside});
    WalkHeldDown(inner, folder, inside, look, visited, stop);
    if (look.error != 0) return;
  }
}

// The destination whose lock a results list being made holds, in this process.
std::mutex g_listLockMutex;
std::unique_ptr<DestinationLock> g_listLock;

}  // namespace

TreeLook CheckLibrary::LookAtTree(const std::string& root, bool forList, bool followLinks,
                                  const std::function<bool()>& stop) {
  TreeLook look;
  if (forList) {
    auto lock = std::make_unique<DestinationLock>(root, true, stop);
    if (!lock->Held()) {
      look.error = ECANCELED;
      return look;
    }
    std::lock_guard guard(g_listLockMutex);
    g_listLock = std::move(lock);
  }
  if (!followLinks) {
    const os::Dir top = os::Dir::AtPath(root);
    if (!top) {
      look.skipped.push_back({root, "папку не удалось открыть: " + os::ErrorText(top.Error())});
      return look;
    }
    std::set<std::pair<unsigned long, unsigned long>> visited{{top.Id().device, top.Id().inode}};
    look.rootEntries = HeldEntries(top, root, look);
    WalkHeldDown(top, root, look.rootEntries, look, visited, stop);
    return look;
  }
  FolderWalk walk(root);
  look.rootEntries = walk.List(root);
  WalkDown(walk, root, look.rootEntries, look, stop);
  look.skipped = walk.skipped();
  return look;
}

void CheckLibrary::ReleaseListLock() {
  std::lock_guard guard(g_listLockMutex);
  g_listLock.reset();
}

std::string CheckLibrary::CheckAndReadProtocol(const std::string& fileName, std::string& protocol, int& readError) {
  protocol.clear();
  readError = 0;
  const std::string path = CheckFile3(fileName, "", "ALL", 0);
  if (path.empty()) return path;
  try {
    protocol = os::ReadFileBytes(path);
  } catch (const std::exception&) {
    protocol.clear();
    readError = EIO;
  }
  return path;
}

FolderWalk::FolderWalk(const std::string& root, const std::string& avoid) : root_(root), avoid_(avoid) {
  FirstVisit(root);
}

bool FolderWalk::FirstVisit(const std::string& path) {
  std::pair<unsigned long, unsigned long> id;
  if (!FileIdentity(path, id)) return true;
  return visited_.insert(id).second;
}

std::vector<FolderEntry> FolderWalk::List(const std::string& folder) {
  int error = 0;
  std::vector<FolderEntry> entries = ListFolder(folder, &error);
  if (error != 0) skipped_.push_back({folder, "папку не удалось открыть: " + os::ErrorText(error)});
  return entries;
}

namespace {

// Whether `inner` is `outer` or lies inside it, by whole names of real paths.
bool Within(const std::string& inner, const std::string& outer) {
  if (outer == "/") return true;
  return inner == outer || (inner.starts_with(outer) && inner[outer.size()] == '/');
}

}  // namespace

std::string FolderWalk::RealPath(const std::string& path) { return os::ResolvedPath(path); }

std::string FolderWalk::Enter(const std::string& parent, const FolderEntry& entry) {
  const std::string path = JoinPath(parent, entry.name);
  if (entry.isFolder) {
    if (FirstVisit(path)) return path;
    skipped_.push_back({path, "папка уже пройдена под другим путем"});
    return {};
  }
  if (!entry.isFolderLink) return {};
  const std::string real = RealPath(path);
  if (real.empty()) {
    skipped_.push_back({path, "ссылку на папку не удалось прочитать"});
    return {};
  }
  const std::string root = RealPath(root_);
  if (!root.empty() && (Within(real, root) || Within(root, real))) {
    skipped_.push_back({path, "ссылка на папку «" + real +
                                  "», которая сама проходится (лежит в той же папке или содержит ее)"});
    return {};
  }
  if (!avoid_.empty()) {
    const std::string avoid = RealPath(avoid_);
    if (!avoid.empty() && (Within(real, avoid) || Within(avoid, real))) {
      skipped_.push_back({path, "ссылка на папку результатов сортировки «" + real + "»"});
      return {};
    }
  }
  if (!FirstVisit(real)) {
    skipped_.push_back({path, "ссылка на папку «" + real + "», которая уже пройдена"});
    return {};
  }
  return real;
}

std::string ListedLines(const std::vector<std::string>& lines) {
  // The first ones, the rest counted: a thousand locked folders are no list to read.
  constexpr std::size_t kNamed = 20;
  std::string s;
  for (std::size_t i = 0; i < lines.size() && i < kNamed; ++i) s += "\n- " + lines[i];
  if (lines.size() > kNamed) s += "\n- и еще " + std::to_string(lines.size() - kNamed);
  return s;
}

std::string SkippedFoldersText(const std::vector<SkippedFolder>& skipped) {
  if (skipped.empty()) return {};
  std::vector<std::string> lines;
  for (const SkippedFolder& f : skipped) lines.push_back(f.path + ": " + f.reason);
  return "Не пройдено папок: " + std::to_string(skipped.size()) + ":" + ListedLines(lines);
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace rovlak
