// The folder of the module this code is linked into: the library's, or the program's where it is
// linked into one. A file of its own, so that a program built without the sanitizers (valgrind runs
// no sanitized one) can take it alone.
#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/os/os.h"

namespace rovlak::os {

namespace {

std::mutex g_overrideMutex;
std::optional<std::string> g_moduleDirOverride;

// The program's path as the loader recorded it when the program was started (the name execve was
// given), made absolute against the folder the process started in: this runs as the module is
// loaded, before the program can change its folder. Links are followed. Empty where the name depends
// on a descriptor (a program started through fexecve) or leads to no file.
std::string StartedProgram() {
  const char* started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
  if (started == nullptr || *started == '\0') return {};
  std::string path = started;
  if (path.starts_with("/dev/fd/") || path.starts_with("/proc/")) return {};
  if (path[0] != '/') {
    std::string folder(PATH_MAX, '\0');
    if (::getcwd(folder.data(), folder.size()) == nullptr) return {};
    folder.resize(std::strlen(folder.c_str()));
    path = folder + (folder.back() == '/' ? "" : "/") + path;
  }
  return ResolvedPath(path);
}

std::string FindModuleDir() {
  Dl_info info{};
  link_map* map = nullptr;
  if (::dladdr1(reinterpret_cast<void*>(&FindModuleDir), &info, reinterpret_cast<void**>(&map),
                RTLD_DL_LINKMAP) != 0 && map && map->l_name && map->l_name[0] != '\0') {
    // A name the loader took relative stays so in its map: it is resolved now, in the folder it was
    // loaded from, or not at all.
    return ExtractFileDir(ResolvedPath(map->l_name));
  }
  // The code is in the main program, whose link-map name is empty: the loader's record of how it was
  // started names it, with or without /proc. Where that name cannot (a program started through a
  // descriptor), /proc may: valgrind answers for /proc/self/exe with the program it runs (for
  // /proc/thread-self/exe with itself); a process whose main thread has ended has it under
  // /proc/thread-self alone.
  std::string file = StartedProgram();
  if (file.empty()) file = ResolvedPath("/proc/self/exe");
  if (file.empty()) file = ResolvedPath("/proc/thread-self/exe");
  return ExtractFileDir(file);
}

const std::string& LoadedDir() {
  static const std::string dir = FindModuleDir();
  return dir;
}

[[maybe_unused]] const std::string& g_resolvedAtLoad = LoadedDir();

}  // namespace

std::string ModuleDir() {
  {
    std::lock_guard lock(g_overrideMutex);
    if (g_moduleDirOverride) return *g_moduleDirOverride;
  }
  return LoadedDir();
}

void SetModuleDirForTesting(std::string path) {
  std::lock_guard lock(g_overrideMutex);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty()) g_moduleDirOverride.reset();
  else g_moduleDirOverride = std::move(path);
}

std::string ResolvedPath(const std::string& path) {
  if (char* resolved = ::realpath(path.c_str(), nullptr)) {
    std::string r(resolved);
    std::free(resolved);
    return r;
  }
  return {};
}

std::string ExtractFileDir(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

}  // namespace rovlak::os
