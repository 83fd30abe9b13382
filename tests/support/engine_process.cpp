#include "tests/support/engine_process.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace rovlak::test {

namespace {

// The running engines among the children listed in `children`, and among their children (the
// keeper a process starts its engine through).
void Engines(const std::filesystem::path& children, int depth, std::vector<pid_t>& found) {
  std::ifstream list(children);
  pid_t pid = 0;
  while (list >> pid) {
    // "PID (NAME) STATE ...": an engine that has ended and is not yet reaped is none.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (std::getline(stat, line) && line.find(" (RovlakDb) ") != std::string::npos &&
        line.find(" (RovlakDb) Z") == std::string::npos)
      found.push_back(pid);
    else if (depth > 0)
      Engines("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children", depth - 1, found);
  }
}

}  // namespace

std::vector<pid_t> EngineProcesses() {
  std::vector<pid_t> found;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) Engines(task.path() / "children", 1, found);
  return found;
}

}  // namespace rovlak::test
