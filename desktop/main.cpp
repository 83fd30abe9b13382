// The program Check: with arguments a command-line check that needs no display, without them the
// main window. The window and its libraries are loaded only then (window_start.h).
#include <dlfcn.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/core/command_line.h"
#include "desktop/core/library.h"
#include "desktop/window_start.h"
#include "platform/os/os.h"

int main(int argc, char** argv) {
  if (argc > 1) {
    rovlak::EndOnInterrupt();
    rovlak::CheckLibrary* library = nullptr;
    try {
      library = &rovlak::ExportedLibrary(rovlak::os::ModuleDir());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return rovlak::kExitNoProtocol;
    }
    // No application object on this path: it must run where there is no display.
    return rovlak::RunCommandLine(*library, std::vector<std::string>(argv + 1, argv + argc));
  }
  if (!rovlak::DisplayNamed()) rovlak::EndWithoutDisplay();
  // The window part lies beside the program, as its checking library does.
  const std::string path = rovlak::os::ModuleDir() + "/" + rovlak::kWindowLibrary;
  void* window = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  using Entry = int (*)(int, char**);
  const auto entry = window ? reinterpret_cast<Entry>(::dlsym(window, rovlak::kWindowEntry)) : nullptr;
  if (entry == nullptr) {
    const char* reason = ::dlerror();
    const std::string why = reason ? reason : "";
    ::dlerror();  // the loader's message is given back
    std::fprintf(stderr, "Не удалось загрузить окно программы %s: %s\n", path.c_str(), why.c_str());
    return rovlak::kExitNoProtocol;
  }
  return entry(argc, argv);
}
