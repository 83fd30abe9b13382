#include "tests/support/preload.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace rovlak::test {

namespace {

// The folder of the links. Made by the process that asks, in the /tmp it sees (a test in a /tmp of
// its own makes its own); open to every user, since a child may run as another.
struct Links {
  std::mutex mutex;
  std::string folder;
  pid_t owner = 0;
  std::map<std::string, std::string> made;
  // Only by the process that made it: a forked child that exits leaves it to its parent.
  ~Links() {
    if (folder.empty() || owner != ::getpid()) return;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

bool Splits(const std::string& path) { return path.find_first_of(" \t\n:") != std::string::npos; }

}  // namespace

std::string Preloadable(const std::string& library) {
  if (!Splits(library)) return library;
  static Links links;
  std::lock_guard<std::mutex> lock(links.mutex);
  if (const auto it = links.made.find(library); it != links.made.end()) return it->second;
  if (links.folder.empty()) {
    std::string pattern = "/tmp/rovlak_preload_XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr || ::chmod(buf.data(), 0755) != 0)
      throw std::runtime_error("cannot make a folder for the links of preloaded libraries");
    links.folder = buf.data();
    links.owner = ::getpid();
  }
  const std::string link =
      links.folder + "/" + std::to_string(links.made.size()) + "-" + std::filesystem::path(library).filename().string();
  if (Splits(link) || ::symlink(library.c_str(), link.c_str()) != 0)
    throw std::runtime_error("cannot link " + library + " for the loader");
  return links.made[library] = link;
}

}  // namespace rovlak::test
