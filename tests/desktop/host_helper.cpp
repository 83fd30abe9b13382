// A host program as others write them: it loads the checking library at run time, never sets a
// locale and has handlers of its own for SIGINT and SIGTERM.
//   host_helper LIBRARY REPORT FOLDER [signals | late-signals | hold FILE]
// Checks the report twice (mode ALL, protocols into FOLDER) and prints each check's protocol path.
//   signals       its handlers are installed before the first check; it sends both signals to itself
//                 between the two checks and prints how many its handlers saw;
//   late-signals  the same, but another thread installs the handlers during the first check, as soon
//                 as the database engine has put its own in place;
//   hold FILE     between the two checks it stays attached until FILE exists;
//   hold-exit FILE  the same, but then it exits through exit without a second check;
//   as-limit N    the first check runs with an address-space limit (RLIMIT_AS) of N bytes more than
//                 the process holds once the library is loaded; the limit is lifted for the second.
//                 Prints the peak address space over that start as "grew=BYTES"; exits 0 when both
//                 checks gave a protocol;
//   unload        it unloads the library after the first check and exits: no second check;
//   reload        it unloads the library after the first check and loads it again for the second;
//   fork          while the first check runs on another thread, it forks; the child checks once, ends
//                 through exit and its outcome is printed ("child=PATH", "child ended N", "child
//                 killed N");
//   fork-after    the same with the fork after the first check.
// Exits 0 when both checks gave a protocol of the same level and the handlers saw every signal sent.
#include <dlfcn.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "check/api/Rovlak.h"
#include "platform/text/text.h"

namespace {

volatile sig_atomic_t g_handled = 0;
void OnSignal(int) { g_handled = g_handled + 1; }

void InstallHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// The database client's handler stands for SIGTERM.
bool EnginesHandler() {
  struct sigaction now {};
  sigaction(SIGTERM, nullptr, &now);
  Dl_info info{};
  return now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN &&
         dladdr(reinterpret_cast<void*>(now.sa_handler), &info) != 0 && info.dli_fname != nullptr &&
         std::strstr(info.dli_fname, "libfbclient") != nullptr;
}

// A figure of /proc/self/status, in bytes.
unsigned long long StatusBytes(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::stoull(line.substr(std::strlen(key))) * 1024;
  return 0;
}

// The level digit of a protocol's name.
char Level(const std::string& path) {
  const auto at = path.rfind("-PROTOCOL-");
  return at == std::string::npos || at + 10 >= path.size() ? '-' : path[at + 10];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 6) return 3;
  const std::string mode = argc > 4 ? argv[4] : "";
  const bool signals = mode == "signals" || mode == "late-signals";
  if (mode == "signals") InstallHandlers();

  void* library = nullptr;
  decltype(&CheckFile3) checkFile3 = nullptr;
  auto load = [&] {
    library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      std::printf("dlopen: %s\n", dlerror());
      std::exit(3);
    }
    checkFile3 = reinterpret_cast<decltype(&CheckFile3)>(dlsym(library, "CheckFile3"));
  };
  load();
  const std::u16string report = rovlak::text::PathToUtf16(argv[2]), folder = rovlak::text::PathToUtf16(argv[3]);
  auto check = [&] {
    Bstr result = nullptr;
    checkFile3(&result, report.c_str(), folder.c_str(), u"ALL", 0);
    std::string path = rovlak::text::PathFromUtf16(BstrView(result));
    BstrFree(result);
    return path;
  };

  std::atomic<bool> firstDone{false};
  std::atomic<bool> installedAfterEngine{false};
  std::thread installer;
  if (mode == "late-signals") {
    installer = std::thread([&] {
      while (!firstDone && !EnginesHandler()) usleep(200);
      installedAfterEngine = !firstDone;
      InstallHandlers();
    });
  }
  // The child checks once and ends as a program does, through exit.
  auto forkAndCheck = [&] {
    const pid_t child = fork();
    if (child == 0) {
      alarm(60);  // a call or an exit that never returns ends here, and the parent says so
      const std::string path = check();
      std::printf("child=%s\n", path.c_str());
      std::fflush(stdout);
      std::exit(path.empty() ? 1 : 0);
    }
    return child;
  };
  auto waitChild = [](pid_t child) {
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) std::printf("child ended %d\n", WEXITSTATUS(status));
    else std::printf("child killed %d\n", WTERMSIG(status));
  };
  std::string first;
  if (mode == "fork") {
    std::thread checking([&] {
      first = check();
      firstDone = true;
    });
    // Inside the call: the engine it started has put its handler in place.
    while (!firstDone && !EnginesHandler()) usleep(200);
    const pid_t child = forkAndCheck();
    checking.join();
    waitChild(child);
  } else {
    const unsigned long long held = StatusBytes("VmSize:");
    if (mode == "as-limit" && argc == 6) {
      const rlimit limit{held + std::stoull(argv[5]), RLIM_INFINITY};
      setrlimit(RLIMIT_AS, &limit);
    }
    first = check();
    if (mode == "as-limit") {
      const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
      setrlimit(RLIMIT_AS, &none);
      std::printf("grew=%llu\n", StatusBytes("VmPeak:") - held);
    }
    firstDone = true;
    if (mode == "fork-after") waitChild(forkAndCheck());
  }
  if (installer.joinable()) installer.join();
  std::printf("first=%s\n", first.c_str());
  if (mode == "late-signals") std::printf("installed after the engine's: %d\n", installedAfterEngine ? 1 : 0);
  std::fflush(stdout);
  int sent = 0;
  if (signals) {
    for (const int s : {SIGTERM, SIGINT}) {
      kill(getpid(), s);
      ++sent;
      // Another thread may take the signal: its handler runs soon, not at once.
      for (int i = 0; i < 500 && g_handled < sent; ++i) usleep(10000);
    }
  }
  if ((mode == "hold" || mode == "hold-exit") && argc == 6) {
    while (access(argv[5], F_OK) != 0) usleep(20000);
  }
  if (mode == "hold-exit") return first.empty() ? 1 : 0;
  if (mode == "unload" || mode == "reload") {
    // What a plug-in host does when it is done with the library: the process goes on, or ends.
    if (dlclose(library) != 0) std::printf("dlclose: %s\n", dlerror());
    if (mode == "unload") return first.empty() ? 1 : 0;
    load();
  }
  const std::string second = check();
  std::printf("second=%s\nhandled=%d of %d\n", second.c_str(), static_cast<int>(g_handled), sent);
  if (mode == "as-limit") return !first.empty() && !second.empty() ? 0 : 1;
  return !first.empty() && !second.empty() && Level(first) == Level(second) && g_handled == sent ? 0 : 1;
}
