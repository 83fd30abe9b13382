// The program Check: with arguments a command-line check that needs no display, without them the
// main window. The window and its libraries are loaded only then (window_start.h).
#include <dlfcn.h>
#include <malloc.h>

#include <cerrno>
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

// The program's folder as the kernel ran it, opened once; the libraries are loaded beneath its
// descriptor. A name a user may change after the start chooses nothing. Throws std::runtime_error
// with what is wrong, in one line.
struct OwnFolder {
  int fd = -1;
  std::string path;

  static const OwnFolder& Opened() {
    static const OwnFolder opened = Open();
    return opened;
  }
  void* Load(const char* name, std::string& why) const { return rovlak::os::LoadBeneath(fd, path, name, why); }

 private:
  static OwnFolder Open() {
    OwnFolder own;
    own.fd = rovlak::os::OpenProgramFolder(own.path);
    if (own.fd >= 0) return own;
    const int err = errno;
    if (err == ESTALE)
      throw std::runtime_error("Программа " + rovlak::os::ProgramRun().path +
                               " заменена или перенесена во время запуска. Запустите Check снова");
    // Started through a descriptor, or by a name that leads nowhere now, without /proc to say which file.
    if (rovlak::os::ProgramRun().fd < 0 && (own.path.empty() || err == ENOENT))
      throw std::runtime_error("Не удалось определить папку программы: система не сообщила, из какого файла она "
                               "запущена (нет /proc, а путь запуска не ведет к файлу). Запустите Check по пути к нему");
    throw std::runtime_error("Не удалось открыть папку программы " + own.path + ": " + rovlak::os::ErrorText(err));
  }
};

rovlak::CheckLibrary& Library() {
  const OwnFolder& own = OwnFolder::Opened();
  return rovlak::ExportedLibrary([&own](std::string& why) { return own.Load(rovlak::kLibraryName, why); },
                                 own.path + "/" + rovlak::kLibraryName);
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
      library = &Library();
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
      library = &Library();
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
  // The window takes the library's layers from the library loaded here: it is never looked for
  // elsewhere.
  try {
    Library();
  } catch (const std::bad_alloc&) {
    return EndShortOfMemory(false);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return rovlak::kExitNoProtocol;
  }
  // The window part lies beside the program, as its checking library does.
  const OwnFolder& own = OwnFolder::Opened();
  const std::string path = own.path + "/" + rovlak::kWindowLibrary;
  std::string why;
  void* window = own.Load(rovlak::kWindowLibrary, why);
  using Entry = int (*)(int, char**);
  const auto entry = window ? reinterpret_cast<Entry>(::dlsym(window, rovlak::kWindowEntry)) : nullptr;
  if (entry == nullptr) {
    if (window != nullptr) {
      const char* reason = ::dlerror();
      why = reason ? reason : "";
    }
    ::dlerror();  // the loader's message is given back
    if (rovlak::LoaderShortOfMemory(why)) return EndShortOfMemory(false);
    std::fprintf(stderr, "Не удалось загрузить окно программы %s: %s\n", path.c_str(), why.c_str());
    return rovlak::kExitNoProtocol;
  }
  return entry(argc, argv);
}
