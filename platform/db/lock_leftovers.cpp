// What an engine killed in a shared lock folder leaves there for good: the file its trace
// configuration was kept in ("fb_trace_" and six characters of mkstemp), which the engines using
// the folder name in their shared trace region ("fb<version>_trace") and the last of them removes as
// it ends. A killed one's is named there until the next engine makes a new one. Its other files (the
// lock table, the monitor, the trace region) are found again by name and used again.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/engine.h"

namespace rovlak::db::engine {

namespace {

bool IsTraceFileName(std::string_view name) {
  constexpr std::string_view prefix = "fb_trace_";
  if (!name.starts_with(prefix) || name.size() != prefix.size() + 6) return false;
  for (const char c : name.substr(prefix.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

bool IsTraceRegionName(std::string_view name) {
  // "fb" and the engine's version's digits
  if (!name.starts_with("fb") || !name.ends_with("_trace") || name.size() <= 8) return false;
  for (const char c : name.substr(2, name.size() - 8))
    if (c < '0' || c > '9') return false;
  return true;
}

// Whether a process holds a lock on the file, as the kernel lists them: a live engine holds one on
// its trace region for as long as it runs.
bool Locked(const struct stat& st) {
  FILE* f = std::fopen("/proc/locks", "re");
  if (f == nullptr) return true;
  char id[64];
  std::snprintf(id, sizeof id, " %02x:%02x:%llu ", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  char line[512];
  bool locked = false;
  while (!locked && std::fgets(line, sizeof line, f) != nullptr) locked = std::strstr(line, id) != nullptr;
  std::fclose(f);
  return locked;
}

// The bytes of a small regular file of the folder; empty where it is none or cannot be read.
std::string SmallFile(int dir, const char* name, struct stat& st) {
  const int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  std::string bytes;
  if (fd < 0) return bytes;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= (1 << 20)) {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    if (pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) bytes.clear();
  }
  close(fd);
  return bytes;
}

}  // namespace

void RemoveDeadTraceFiles(const std::string& folder) noexcept {
  try {
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    // The files first: one an engine makes after this is no candidate.
    std::vector<std::string> files, regions;
    if (DIR* d = fdopendir(dup(dir))) {
      while (const dirent* e = readdir(d)) {
        if (IsTraceFileName(e->d_name)) files.emplace_back(e->d_name);
        else if (IsTraceRegionName(e->d_name)) regions.emplace_back(e->d_name);
      }
      closedir(d);
    }
    // Where no engine holds a region, every file is a dead one's. Where one does, those the regions
    // do not name are: an engine takes the region's lock before it makes its file and names it, and
    // a file made a minute ago or later is left to that moment.
    bool anyHeld = false, told = true;
    std::string named;
    for (const std::string& region : regions) {
      struct stat st {};
      const std::string bytes = SmallFile(dir, region.c_str(), st);
      told = told && !bytes.empty();  // a region that cannot be read tells nothing
      named += bytes;
      anyHeld = anyHeld || Locked(st);
    }
    const std::time_t minuteAgo = std::time(nullptr) - 60;
    for (const std::string& name : files) {
      struct stat st {};
      if (!told || fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
      if (anyHeld && (named.find("/" + name) != std::string::npos || st.st_mtime > minuteAgo)) continue;
      unlinkat(dir, name.c_str(), 0);
    }
    close(dir);
  } catch (...) {
    // Only memory can fail here; the files stay for the next engine.
  }
}

}  // namespace rovlak::db::engine
