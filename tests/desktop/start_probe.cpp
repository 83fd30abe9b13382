// The start of a program alone, built without the sanitizers so that it runs under valgrind, which
// runs a clone that shares memory until exec as a fork:
//   start_probe OUT
// Starts /bin/sh as the library starts its helper (its standard input a pipe holding a script that
// makes OUT/ran), a program that is not there, and /bin/sh as a child that exits with code 3, and
// prints "program=ran", "missing=" the reason and "child=" how it ended; then "module dir=" the
// folder the program finds itself in, as the program Check finds its library's.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/os/os.h"

extern char** environ;

namespace rovlak::os {
// What the start's messages would name; not asked here.
std::string ErrorText(int err) { return std::strerror(err); }
std::string ProcessLimitText() { return "process limit"; }
}  // namespace rovlak::os

namespace {

// /bin/sh's standard input: a pipe holding the script.
int Script(const std::string& text) {
  int ends[2];
  if (::pipe(ends) != 0 || ::write(ends[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) return -1;
  ::close(ends[1]);
  return ends[0];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string ran = std::string(argv[1]) + "/ran";
  const int script = Script("echo ran > '" + ran + "'\n");
  const int started = rovlak::os::StartProgram("/bin/sh", {script, rovlak::os::kNullDevice, rovlak::os::kNullDevice},
                                               environ, {.folder = "/", .ownGroup = true});
  ::close(script);
  struct stat st {};
  for (int i = 0; i < 1000 && started == 0 && ::stat(ran.c_str(), &st) != 0; ++i) ::usleep(10000);
  std::printf("program=%s\n", started != 0 ? std::strerror(errno) : ::stat(ran.c_str(), &st) == 0 ? "ran" : "silent");
  const int missing = rovlak::os::StartProgram("/nonexistent/program", {}, environ, {});
  std::printf("missing=%s\n", missing == 0 ? "started" : std::strerror(errno));
  const int exits = Script("exit 3\n");
  const int child = rovlak::os::StartChild("/bin/sh", {exits, rovlak::os::kNullDevice, rovlak::os::kNullDevice}, environ, {});
  ::close(exits);
  const rovlak::os::ChildEnd end = child < 0 ? rovlak::os::ChildEnd{} : rovlak::os::AwaitChild(child, 20000);
  std::printf("child=%s %d\n", end.state == rovlak::os::ChildEnd::Ended ? "ended" : "not ended", end.code);
  std::printf("module dir=%s\n", rovlak::os::ModuleDir().c_str());
  return 0;
}
