#include "engine/files/PackageFiles.h"

#include <algorithm>

#include "platform/os/os.h"
#include "platform/text/text.h"

namespace rovlak {

namespace {

// The folder part of a path with its trailing "/" ("" for a bare name).
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

PackageFile FileIn(const std::string& folder, std::string name, bool readable = true) {
  PackageFile f;
  f.realPath = folder + name;
  f.upperName = text::UpperCase(name);
  f.name = std::move(name);
  f.readable = readable;
  return f;
}

// What a name of the folder leads to, links followed. A device or a FIFO, wherever it is, would
// hang or harm the check if it were read: it is a file that cannot be read. A report's folder is
// what was handed in: a link out of it (to a file the user never gave) is not followed.
enum class Reach { Nothing, File, Unreadable };

class FolderReach {
 public:
  explicit FolderReach(const std::string& folder) {
    inside_ = os::ResolvedPath(folder.empty() ? "." : folder);
    if (!inside_.empty() && inside_.back() != '/') inside_ += '/';
  }
  Reach Of(const std::string& path) const {
    if (!os::PathExists(path) || os::DirectoryExists(path)) return Reach::Nothing;
    if (!os::FileExists(path)) return Reach::Unreadable;
    const std::string resolved = os::ResolvedPath(path);
    const bool inside = !inside_.empty() && resolved.size() > inside_.size() &&
                        resolved.compare(0, inside_.size(), inside_) == 0;
    return inside ? Reach::File : Reach::Nothing;
  }

 private:
  std::string inside_;  // the folder's resolved path with its trailing "/"
};

// Entries of the folder in name order; the folder "" is the current one. Callers test a name
// before they ask whether it is a file, so a large folder costs no look-up per entry.
std::vector<std::string> EntriesOf(const std::string& folder) {
  return os::ListDirectory(folder.empty() ? "." : folder);
}

}  // namespace

std::string PackageMask(std::string_view upperName) {
  const std::ptrdiff_t dpt = static_cast<std::ptrdiff_t>(text::Pos("DPT", upperName));
  // The literals are split where "??-" would read as a trigraph.
  return "ZYK-700-Y-????" "-ORG-" + text::Copy(upperName, 20, 15) + "DCK-?????" "-" + text::Copy(upperName, dpt, 11) +
         "DCK-?????" + text::Copy(upperName, 65, PTRDIFF_MAX);
}

std::vector<PackageFile> ListPackageFiles(const std::string& reportRealPath) {
  const std::string folder = FolderOf(reportRealPath);
  return ListMatchingFiles(reportRealPath, PackageMask(text::UpperCase(reportRealPath.substr(folder.size()))));
}

std::vector<PackageFile> ListMatchingFiles(const std::string& reportRealPath, std::string_view mask) {
  const std::string folder = FolderOf(reportRealPath);
  const std::string reportName = reportRealPath.substr(folder.size());
  std::vector<PackageFile> files;
  bool reportListed = false;
  const FolderReach reach(folder);
  for (std::string& name : EntriesOf(folder)) {
    // The report was handed in by name: it is checked wherever it leads.
    if (name == reportName) continue;
    if (!text::MatchesMask(text::UpperCase(name), mask)) continue;
    const Reach r = reach.Of(folder + name);
    if (r != Reach::Nothing) files.push_back(FileIn(folder, std::move(name), r == Reach::File));
  }
  // A report whose name strays from the convention is still a file of its own package.
  const auto at = std::lower_bound(files.begin(), files.end(), reportName,
                                   [](const PackageFile& f, const std::string& n) { return f.name < n; });
  files.insert(at, FileIn(folder, reportName));
  return files;
}

std::optional<PackageFile> FindNamedFile(const std::string& folderRealPath, std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string_view::npos)
    return std::nullopt;
  std::string folder = folderRealPath;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  const std::string upper = text::UpperCase(name);
  const FolderReach reach(folder);
  std::optional<PackageFile> found;
  for (std::string& candidate : EntriesOf(folder)) {
    const bool exact = candidate == name;
    if (!exact && (found || text::UpperCase(candidate) != upper)) continue;
    const Reach r = reach.Of(folder + candidate);
    if (r == Reach::Nothing) continue;
    if (exact) return FileIn(folder, std::move(candidate), r == Reach::File);
    found = FileIn(folder, std::move(candidate), r == Reach::File);
  }
  return found;
}

bool NameListHolds(const std::vector<std::string>& names, std::string_view name) {
  const std::string upper = text::UpperCase(name);
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return text::UpperCase(n) == upper; });
}

}  // namespace rovlak
