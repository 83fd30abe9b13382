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

using FolderRef = std::shared_ptr<const os::Folder>;

FolderRef OpenFolder(const std::string& folder) { return std::make_shared<const os::Folder>(folder); }

PackageFile FileIn(const FolderRef& opened, const std::string& folder, std::string name,
                   os::FileKind kind = os::FileKind::Regular) {
  PackageFile f;
  f.realPath = folder + name;
  f.upperName = text::UpperCase(name);
  f.name = std::move(name);
  f.unreadable = kind == os::FileKind::Regular  ? 0
                 : kind == os::FileKind::Outside ? os::kOutsideFolder
                                                 : os::kNotRegularFile;
  f.folder = opened;
  return f;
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
  const FolderRef opened = OpenFolder(folder);
  std::vector<PackageFile> files;
  // Names are tested before anything is asked of the file: a large folder costs no look-up per entry.
  for (std::string& name : opened->Names()) {
    // The report was handed in by name: it stands as the driver read it (a link out never is).
    if (name == reportName) continue;
    if (!text::MatchesMask(text::UpperCase(name), mask)) continue;
    const os::FileKind kind = opened->KindOf(name);
    if (kind != os::FileKind::None) files.push_back(FileIn(opened, folder, std::move(name), kind));
  }
  // A report whose name strays from the convention is still a file of its own package.
  const auto at = std::lower_bound(files.begin(), files.end(), reportName,
                                   [](const PackageFile& f, const std::string& n) { return f.name < n; });
  files.insert(at, FileIn(opened, folder, reportName));
  return files;
}

std::optional<PackageFile> FindNamedFile(const std::string& folderRealPath, std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string_view::npos)
    return std::nullopt;
  std::string folder = folderRealPath;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  const std::string upper = text::UpperCase(name);
  const FolderRef opened = OpenFolder(folder);
  std::optional<PackageFile> found;
  for (std::string& candidate : opened->Names()) {
    const bool exact = candidate == name;
    if (!exact && (found || text::UpperCase(candidate) != upper)) continue;
    const os::FileKind kind = opened->KindOf(candidate);
    if (kind == os::FileKind::None) continue;
    if (exact) return FileIn(opened, folder, std::move(candidate), kind);
    found = FileIn(opened, folder, std::move(candidate), kind);
  }
  return found;
}

bool NameListHolds(const std::vector<std::string>& names, std::string_view name) {
  const std::string upper = text::UpperCase(name);
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return text::UpperCase(n) == upper; });
}

}  // namespace rovlak
