#include "desktop/core/report_files.h"

#include <filesystem>
#include <system_error>

#include "platform/os/os.h"
#include "platform/text/text.h"

namespace rovlak {

namespace fs = std::filesystem;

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

std::vector<FolderEntry> ListFolder(const std::string& folder) {
  std::vector<FolderEntry> entries;
  for (std::string& name : os::ListDirectory(folder)) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(fs::path(JoinPath(folder, name)), ec);
    FolderEntry e;
    e.isFolder = !ec && fs::is_directory(st);
    // A link to a file is read like the file; a link to a folder is not walked, so no loop.
    e.isFile = os::FileExists(JoinPath(folder, name));
    e.name = std::move(name);
    entries.push_back(std::move(e));
  }
  return entries;
}

bool FolderTakesFiles(const std::string& folder) {
  try {
    const os::NewFile probe(JoinPath(folder, ".probe"));  // never named, so gone with the object
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace rovlak
