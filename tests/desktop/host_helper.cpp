// A host program as others write them: it loads the checking library at run time, never sets a
// locale and has handlers of its own for SIGINT and SIGTERM.
//   host_helper LIBRARY REPORT FOLDER [signals]
// Checks the report twice (mode ALL, protocols into FOLDER); with "signals" it sends both signals
// to itself between the two checks. Prints each check's protocol path and how many signals its
// handlers saw; exits 0 when both checks gave a protocol and the handlers saw every signal sent.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "check/api/Rovlak.h"
#include "platform/text/text.h"

namespace {

volatile sig_atomic_t g_handled = 0;
void OnSignal(int) { g_handled = g_handled + 1; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return 3;
  const bool signals = argc == 5 && std::strcmp(argv[4], "signals") == 0;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::printf("dlopen: %s\n", dlerror());
    return 3;
  }
  const auto checkFile3 = reinterpret_cast<decltype(&CheckFile3)>(dlsym(library, "CheckFile3"));
  const std::u16string report = rovlak::text::PathToUtf16(argv[2]), folder = rovlak::text::PathToUtf16(argv[3]);
  auto check = [&] {
    Bstr result = nullptr;
    checkFile3(&result, report.c_str(), folder.c_str(), u"ALL", 0);
    std::string path = rovlak::text::PathFromUtf16(BstrView(result));
    BstrFree(result);
    return path;
  };

  const std::string first = check();
  std::printf("first=%s\n", first.c_str());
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
  const std::string second = check();
  std::printf("second=%s\nhandled=%d of %d\n", second.c_str(), static_cast<int>(g_handled), sent);
  return !first.empty() && !second.empty() && g_handled == sent ? 0 : 1;
}
