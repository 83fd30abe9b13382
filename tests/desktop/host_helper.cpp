// A host program as others write them: it loads the checking library at run time, never sets a
// locale and has handlers of its own for SIGINT and SIGTERM.
//   host_helper LIBRARY REPORT FOLDER [signals | late-signals | hold FILE]
// Checks the report twice (mode ALL, protocols into FOLDER) and prints each check's protocol path.
//   signals       its handlers are installed before the first check; it sends both signals to itself
//                 between the two checks and prints how many its handlers saw;
//   watch         the same, and while the first check runs another thread looks at what the host
//                 has: its signal dispositions, the engine's variables, the engine's libraries mapped
//                 into it; it prints "host changed: nothing" or what changed;
//   hold FILE     between the two checks it stays attached until FILE exists;
//   hold-exit FILE  the same, but then it exits through exit without a second check;
//   as-limit N    the first check runs with an address-space limit (RLIMIT_AS) of N bytes more than
//                 the process holds once the library is loaded; the limit is lifted for the second.
//                 Prints the peak address space over that start as "grew=BYTES"; exits 0 when both
//                 checks gave a protocol;
//   journal FILE  as hold, with a journal of its own that must survive whatever a check does: before
//                 the first check it writes 100 lines into FILE.journal through a buffer it flushes
//                 only at exit, where a handler it registered adds "atexit";
//   daemon FILE   it checks, forks and ends at once through exit, as daemon(3) does; the child
//                 waits until its parent is gone, checks and writes its protocol's path (or "none")
//                 into FILE;
//   unload        it unloads the library after the first check and exits: no second check;
//   reload        it unloads the library after the first check and loads it again for the second;
//   fork          while the first check runs on another thread, it forks; the child checks once, ends
//                 through exit and its outcome is printed ("child=PATH", "child ended N", "child
//                 killed N");
//   fork-after    the same with the fork after the first check; it prints its database engine's
//                 process before the fork and after the child ended ("engine before=PID after=PID").
// Exits 0 when both checks gave a protocol of the same level and the handlers saw every signal sent.
#include <dlfcn.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "check/api/Rovlak.h"
#include "platform/text/text.h"
#include "tests/support/helper_of.h"

namespace {

volatile sig_atomic_t g_handled = 0;
void OnSignal(int) { g_handled = g_handled + 1; }

void InstallHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// What of the host a library could change: every signal's disposition, the engine's variables, and
// whether the database engine's libraries are mapped into it.
std::string HostState() {
  std::string state;
  for (int s = 1; s < NSIG; ++s) {
    struct sigaction now {};
    if (sigaction(s, nullptr, &now) != 0) continue;
    state += std::to_string(s) + ":" + std::to_string(reinterpret_cast<std::uintptr_t>(now.sa_handler)) + " ";
  }
  for (const char* name : {"FIREBIRD", "FIREBIRD_LOCK", "FIREBIRD_TMP", "ISC_USER", "ISC_PASSWORD"}) {
    const char* value = std::getenv(name);
    state += std::string(name) + "=" + (value ? value : "(unset)") + " ";
  }
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("libfbclient") != std::string::npos || line.find("libEngine") != std::string::npos ||
        line.find("libsoci") != std::string::npos)
      state += "mapped:" + line.substr(line.rfind('/') + 1) + " ";
  return state;
}

// The process of the library's database engine that this host started, by its pid.
std::string EngineChildren() {
  pid_t keeper = 0, engine = 0;
  RovlakHelperOf(getpid(), &keeper, &engine);
  return engine == 0 ? std::string() : std::to_string(engine);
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
  const bool signals = mode == "signals" || mode == "watch";
  if (signals) InstallHandlers();
  if (mode == "journal" && argc == 6) {
    static FILE* journal = std::fopen((std::string(argv[5]) + ".journal").c_str(), "w");
    static char buffer[1 << 16];
    if (journal == nullptr) return 3;
    std::setvbuf(journal, buffer, _IOFBF, sizeof buffer);
    for (int i = 1; i <= 100; ++i) std::fprintf(journal, "journal line %d\n", i);
    std::atexit([] {
      std::fprintf(journal, "atexit\n");
      std::fclose(journal);
    });
  }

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
  std::string changed;
  std::thread watcher;
  if (mode == "watch") {
    watcher = std::thread([&] {
      const std::string before = HostState();
      bool last = false;
      while (!last) {
        last = firstDone;
        const std::string now = HostState();
        if (now != before && changed.empty()) changed = "before: " + before + "\nduring: " + now;
        usleep(200);
      }
    });
  }
  // The child checks once and ends as a program does, through exit.
  auto forkAndCheck = [&] {
    const pid_t child = fork();
    if (child == 0) {
      // A call or an exit that never returns ends here, and the parent says so.
      const char* seconds = std::getenv("HOST_CHILD_ALARM");
      alarm(seconds != nullptr ? static_cast<unsigned>(std::atoi(seconds)) : 60);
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
    // Inside the call, as far as the host can tell: a moment after it began.
    usleep(20000);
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
    if (mode == "fork-after") {
      const std::string before = EngineChildren();
      waitChild(forkAndCheck());
      std::printf("engine before=%s after=%s\n", before.c_str(), EngineChildren().c_str());
    }
    if (mode == "daemon" && argc == 6) {
      std::printf("first=%s\n", first.c_str());
      std::fflush(stdout);
      const pid_t parent = getpid();
      if (fork() != 0) return first.empty() ? 1 : 0;
      for (int i = 0; i < 3000 && getppid() == parent; ++i) usleep(10000);
      alarm(60);
      const std::string path = check();
      std::FILE* told = std::fopen((std::string(argv[5]) + ".part").c_str(), "w");
      std::fprintf(told, "%s", path.empty() ? "none" : path.c_str());
      std::fclose(told);
      std::rename((std::string(argv[5]) + ".part").c_str(), argv[5]);
      return path.empty() ? 1 : 0;
    }
  }
  if (watcher.joinable()) watcher.join();
  std::printf("first=%s\n", first.c_str());
  if (mode == "watch") std::printf("host changed: %s\n", changed.empty() ? "nothing" : changed.c_str());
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
  if ((mode == "hold" || mode == "hold-exit" || mode == "journal") && argc == 6) {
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
