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

PackageFile FileIn(const FolderRef& opened, const std::string& folder, std::string name, os::FileKind kind) {
  PackageFile f;
  f.realPath = folder + name;
  f.upperName = text::UpperCase(name);
  f.name = std::move(name);
  f.unreadable = kind == os::FileKind::Outside ? os::kOutsideFolder
                 : kind == os::FileKind::Other ? os::kNotRegularFile
                                               : 0;
  f.folder = opened;
  if (kind == os::FileKind::Regular) {
    const os::EntryStatus st = os::StatusOf(*opened, f.name, true);
    if (st.error == 0) f.device = st.device, f.inode = st.inode;
  }
  return f;
}

// The folder part of a file's path, with its trailing "/".
std::string FolderOf(const PackageFile& file) {
  return file.realPath.substr(0, file.realPath.size() - file.name.size());
}

}  // namespace

std::string PackageMask(std::string_view upperName) {
  const std::ptrdiff_t dpt = static_cast<std::ptrdiff_t>(text::Pos("DPT", upperName));
  // The literals are split where "??-" would read as a trigraph.
  return "ZYK-700-Y-????" "-ORG-" + text::Copy(upperName, 20, 15) + "DCK-?????" "-" + text::Copy(upperName, dpt, 11) +
         "DCK-?????" + text::Copy(upperName, 65, PTRDIFF_MAX);
}

PackageFile NamedFile(const std::string& realPath) {
  return NamedFile(std::make_shared<const os::Folder>(FolderOf(realPath)), realPath);
}

PackageFile NamedFile(std::shared_ptr<const os::Folder> opened, const std::string& realPath) {
  const std::string folder = FolderOf(realPath);
  std::string name = realPath.substr(folder.size());
  // Known by the listing's spelling, as every file of its folder is: one file, one name in the call.
  if (std::string listed = opened->ListedName(name); !listed.empty()) name = std::move(listed);
  const os::FileKind kind = opened->KindOf(name);
  return FileIn(opened, folder, std::move(name), kind);
}

std::vector<PackageFile> ListPackageFiles(const PackageFile& report, int* listError) {
  return ListMatchingFiles(report, PackageMask(text::UpperCase(report.name)), listError);
}

std::vector<PackageFile> ListMatchingFiles(const PackageFile& report, std::string_view mask, int* listError) {
  if (listError) *listError = 0;
  if (!report.folder) return {report};
  std::vector<PackageFile> files;
  const std::string folder = FolderOf(report);
  int error = 0;
  std::vector<std::string> names = report.folder->Names(&error);
  if (listError) *listError = error;
  // A part of a listing is no package: what it left out is unknown, as in a folder not listed at all.
  if (error != 0) names.clear();
  // Names are tested before anything is asked of the file: a large folder costs no look-up per entry.
  for (std::string& name : names) {
    // The report stands as the call took it (a link out never is read).
    if (name == report.name) continue;
    if (!text::MatchesMask(text::UpperCase(name), mask)) continue;
    const os::FileKind kind = report.folder->KindOf(name);
    if (kind != os::FileKind::None) files.push_back(FileIn(report.folder, folder, std::move(name), kind));
  }
  // A report whose name strays from the convention is still a file of its own package.
  const auto at = std::lower_bound(files.begin(), files.end(), report.name,
                                   [](const PackageFile& f, const std::string& n) { return f.name < n; });
  files.insert(at, report);
  return files;
}

std::optional<PackageFile> FindNamedFile(const PackageFile& from, std::string_view name) {
  if (!from.folder || name.empty() || name == "." || name == ".." ||
      name.find_first_of("/\\") != std::string_view::npos)
    return std::nullopt;
  const std::string folder = FolderOf(from);
  // A name that a file system folding case finds is known by the listing's spelling of that file.
  if (from.folder->KindOf(std::string(name)) != os::FileKind::None) {
    std::string listed = from.folder->ListedName(std::string(name));
    if (listed.empty()) listed = name;
    const os::FileKind kind = from.folder->KindOf(listed);
    if (kind != os::FileKind::None) return FileIn(from.folder, folder, std::move(listed), kind);
  }
  const std::string upper = text::UpperCase(name);
  int error = 0;
  std::vector<std::string> names = from.folder->Names(&error);
  // Without a whole listing, the spellings a name mostly takes on its way are tried by opening them.
  if (error != 0) names = {upper, text::LowerCase(name)};
  for (std::string& candidate : names) {
    if (candidate == name || text::UpperCase(candidate) != upper) continue;
    const os::FileKind kind = from.folder->KindOf(candidate);
    if (kind != os::FileKind::None) return FileIn(from.folder, folder, std::move(candidate), kind);
  }
  return std::nullopt;
}

std::string FileKey(const PackageFile& file) {
  return file.inode != 0 ? std::to_string(file.device) + ":" + std::to_string(file.inode) : "/" + file.realPath;
}

bool NameListHolds(const std::vector<std::string>& names, std::string_view name) {
  const std::string upper = text::UpperCase(name);
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return text::UpperCase(n) == upper; });
}

}  // namespace rovlak
