#include "tests/support/tempdir.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace rovlak::test {

std::string ShellQuote(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "rovlak_XXXXXX").string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("Cannot create a temporary folder");
  path_ = buf.data();
}

namespace {

// Where the session names no runtime folder (CI, a root shell), Qt makes /tmp/runtime-USER and
// leaves it: the programs of the tests, and the programs they start, keep theirs in a folder of
// their own, removed at the end. One set empty is a test's session without one, and stays.
struct RuntimeFolder {
  RuntimeFolder() {
    // The folders a test makes are only its owner's to write, whatever the umask of whoever runs the
    // tests (002 gives a user's group the right to write them): the program refuses a folder that
    // others may write, and a test's folder should be refused only where the test means it.
    ::umask(022);
    if (std::getenv("XDG_RUNTIME_DIR") != nullptr) return;
    dir = std::make_unique<TempDir>();
    ::setenv("XDG_RUNTIME_DIR", dir->Path().c_str(), 1);
  }
  std::unique_ptr<TempDir> dir;
};
const RuntimeFolder kRuntimeFolder;

}  // namespace

namespace {

bool IsProtocol(const std::string& name) {
  return name.find("-PROTOCOL-") != std::string::npos || name.rfind("ZYK8-", 0) == 0;
}

// ROVLAK_KEEP_REPORTS=FOLDER keeps the reports a test wrote (its *.xml files, protocols left out,
// subfolders kept) in a folder of their own below FOLDER, for scripts/verdicts.sh.
void KeepReports(const std::string& path) {
  const char* keep = std::getenv("ROVLAK_KEEP_REPORTS");
  if (keep == nullptr || *keep == '\0') return;
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path target = fs::path(keep) / fs::path(path).filename();
  for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::string ext = it->path().extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::error_code fileEc;
    if (!it->is_regular_file(fileEc) || ext != ".xml" || IsProtocol(name)) continue;
    const fs::path to = target / it->path().lexically_relative(path);
    fs::create_directories(to.parent_path(), fileEc);
    fs::copy_file(it->path(), to, fs::copy_options::overwrite_existing, fileEc);
  }
}

}  // namespace

TempDir::~TempDir() {
  KeepReports(path_);
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::remove_all(path_, ec) != static_cast<std::uintmax_t>(-1) && !ec) return;
  // A test made a folder read-only (a user who is not root cannot empty it then): its owner may make
  // it writable again, which root never needed.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  for (fs::recursive_directory_iterator it(path_, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    std::error_code dirEc;
    if (it->is_directory(dirEc) && !it->is_symlink(dirEc))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, dirEc);
  }
  fs::remove_all(path_, ec);
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  if (const auto parent = std::filesystem::path(path).parent_path(); !parent.empty())
    std::filesystem::create_directories(parent);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !ok) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace rovlak::test
