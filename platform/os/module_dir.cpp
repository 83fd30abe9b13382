// The folder of the module this code is linked into: the library's, or the program's where it is
// linked into one. A file of its own, so that a program built without the sanitizers (valgrind runs
// no sanitized one) can take it alone.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/stat.h>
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
// loaded, before the program can change its folder. Nothing of it is resolved: a user may change
// where it leads since. Empty where the name depends on a descriptor (a program started through
// fexecve).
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
  return path;
}

// What /proc says a magic link of its leads to: the kernel's name for the file, never resolved.
std::string KernelName(const char* link) {
  std::string name(PATH_MAX, '\0');
  const ssize_t n = ::readlink(link, name.data(), name.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= name.size() || name[0] != '/') return {};
  name.resize(static_cast<std::size_t>(n));
  // A file removed since it was opened has no name.
  if (name.ends_with(" (deleted)")) return {};
  return name;
}

// The file the kernel ran, from /proc: valgrind answers for /proc/self/exe with the program it runs
// (for /proc/thread-self/exe with itself); a process whose main thread has ended has it under
// /proc/thread-self alone.
RunningProgram FindRunningProgram() {
  RunningProgram run;
  for (const char* link : {"/proc/self/exe", "/proc/thread-self/exe"}) {
    const int fd = ::open(link, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    std::string path = KernelName(link);
    struct stat st {};
    // The name now standing for the file the descriptor holds, or none.
    if (path.empty() || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      continue;
    }
    run.fd = fd;
    run.path = std::move(path);
    return run;
  }
  run.path = StartedProgram();
  return run;
}

std::string FindModuleDir() {
  Dl_info info{};
  link_map* map = nullptr;
  if (::dladdr1(reinterpret_cast<void*>(&FindModuleDir), &info, reinterpret_cast<void**>(&map),
                RTLD_DL_LINKMAP) != 0 && map && map->l_name && map->l_name[0] != '\0') {
    // Loaded through its descriptor (LoadBeneath): the kernel's name of that file, while the
    // descriptor is still open. A name the loader took relative stays so in its map: it is resolved
    // now, in the folder it was loaded from, or not at all.
    const std::string name = map->l_name;
    if (name.starts_with("/proc/self/fd/")) return ExtractFileDir(KernelName(name.c_str()));
    return ExtractFileDir(ResolvedPath(name));
  }
  // The code is in the main program, whose link-map name is empty: the kernel's name of the file it
  // ran; without /proc, the loader's record of how it was started.
  const RunningProgram& run = ProgramRun();
  return ExtractFileDir(run.fd >= 0 ? run.path : ResolvedPath(run.path));
}

const std::string& LoadedDir() {
  static const std::string dir = FindModuleDir();
  return dir;
}

[[maybe_unused]] const std::string& g_resolvedAtLoad = LoadedDir();

}  // namespace

const RunningProgram& ProgramRun() {
  static const RunningProgram run = FindRunningProgram();
  return run;
}

int OpenProgramFolder(std::string& folder) {
  const RunningProgram& run = ProgramRun();
  // Without /proc the name is all there is: resolved as the program starts, as it always was.
  const std::string file = run.fd >= 0 ? run.path : ResolvedPath(run.path);
  folder = ExtractFileDir(file);
  if (file.empty()) {
    errno = ENOENT;
    return -1;
  }
  const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  // The folder is the program's where the file the kernel ran stands in it.
  struct stat there {}, ran {};
  const bool stands = ::fstatat(fd, file.substr(file.rfind('/') + 1).c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISREG(there.st_mode) &&
                      (run.fd < 0 || (::fstat(run.fd, &ran) == 0 && ran.st_dev == there.st_dev && ran.st_ino == there.st_ino));
  if (!stands) {
    ::close(fd);
    errno = ESTALE;
    return -1;
  }
  return fd;
}

void* LoadBeneath(int folder, const std::string& shown, const char* name, std::string& why) {
  const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat st {}, through {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = fd < 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
    if (fd >= 0) ::close(fd);
    why = ErrorText(err);
    return nullptr;
  }
  // The loader opens the descriptor's own file where /proc leads to it; else the name. The name the
  // loader keeps for it (which the library takes its folder from, and a sanitizer its symbols) leads
  // there for as long as the library is loaded: the descriptor stays open while it is.
  const std::string own = "/proc/self/fd/" + std::to_string(fd);
  const bool proc = ::stat(own.c_str(), &through) == 0 && through.st_dev == st.st_dev && through.st_ino == st.st_ino;
  void* loaded = ::dlopen(proc ? own.c_str() : (shown + "/" + name).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (loaded == nullptr) {
    const char* reason = ::dlerror();
    why = reason ? reason : "";
  }
  if (loaded == nullptr || !proc) ::close(fd);
  return loaded;
}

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
