// The program Check: with arguments a command-line check that needs no display, without them the
// main window. The window and its libraries are loaded only then (window_start.h).
#include <dlfcn.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "desktop/core/check_worker.h"
#include "desktop/core/command_line.h"
#include "desktop/core/library.h"
#include "desktop/window_start.h"
#include "platform/os/os.h"

namespace {

// Under an address-space limit too small for the program and its libraries, the user learns that in
// one line, as a check's finding would say it; a check asked for ends it as every check that wrote
// no protocol does.
int EndShortOfMemory(bool checking) {
  std::string line;
  try {
    line = rovlak::os::OutOfMemoryMessage();
  } catch (const std::exception&) {
  }
  std::fprintf(stderr, "%s%s%s\n", line.empty() ? "Недостаточно памяти для проверки файла." : line.c_str(),
               checking ? " " : "", checking ? rovlak::kNoProtocolWritten : "");
  return rovlak::kExitNoProtocol;
}

}  // namespace

int main(int argc, char** argv) {
  // Each thread that allocates beside another gets an arena of its own, 64 MiB of address space
  // reserved: under an address-space limit the engine's threads' arenas would hold what the check and
  // its protocol need once the report is freed.
  if (rovlak::os::AddressSpaceLeft() != UINT64_MAX) ::mallopt(M_ARENA_MAX, 1);
  if (argc > 1) {
    rovlak::CheckLibrary* library = nullptr;
    try {
      rovlak::EndOnInterrupt();
      library = &rovlak::ExportedLibrary(rovlak::os::ModuleDir());
      library->RemoveUnkeptAtQuickExit();
    } catch (const std::bad_alloc&) {
      return EndShortOfMemory(true);
    } catch (const std::system_error& e) {
      // A thread that could not start: its stack is address space too.
      if (rovlak::os::AddressSpaceLeft() != UINT64_MAX) return EndShortOfMemory(true);
      std::fprintf(stderr, "Проверка не запущена: %s\n", rovlak::os::ThreadStartText(e.code().value()).c_str());
      return rovlak::kExitNoProtocol;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return rovlak::kExitNoProtocol;
    }
    // No application object on this path: it must run where there is no display.
    const int code = rovlak::RunCommandLine(*library, std::vector<std::string>(argv + 1, argv + argc));
    library->EndEngine();
    return code;
  }
  // The window's checks: this program started again by its window, with no window of its own, so
  // that it starts at once (a stop that waits for its next start takes 2 s at most).
  if (std::getenv(rovlak::kCheckWorkerVariable) != nullptr) {
    rovlak::CheckLibrary* library = nullptr;
    try {
      library = &rovlak::ExportedLibrary(rovlak::os::ModuleDir());
    } catch (const std::bad_alloc&) {
      return EndShortOfMemory(true);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return rovlak::kExitNoProtocol;
    }
    ::unsetenv(rovlak::kCheckWorkerVariable);
    const int code = rovlak::RunCheckWorker(*library);
    library->EndEngine();
    return code;
  }
  if (!rovlak::DisplayNamed()) rovlak::EndWithoutDisplay();
  // The window takes the library's layers from the library loaded here by its full path: it is never
  // looked for elsewhere.
  try {
    rovlak::ExportedLibrary(rovlak::os::ModuleDir());
  } catch (const std::bad_alloc&) {
    return EndShortOfMemory(false);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return rovlak::kExitNoProtocol;
  }
  // The window part lies beside the program, as its checking library does.
  const std::string path = rovlak::os::ModuleDir() + "/" + rovlak::kWindowLibrary;
  void* window = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  using Entry = int (*)(int, char**);
  const auto entry = window ? reinterpret_cast<Entry>(::dlsym(window, rovlak::kWindowEntry)) : nullptr;
  if (entry == nullptr) {
    const char* reason = ::dlerror();
    const std::string why = reason ? reason : "";
    ::dlerror();  // the loader's message is given back
    if (rovlak::LoaderShortOfMemory(why)) return EndShortOfMemory(false);
    std::fprintf(stderr, "Не удалось загрузить окно программы %s: %s\n", path.c_str(), why.c_str());
    return rovlak::kExitNoProtocol;
  }
  return entry(argc, argv);
}
