#include "tests/support/engine_process.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace rovlak::test {

std::vector<pid_t> EngineProcesses() {
  std::vector<pid_t> found;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream children(task.path() / "children");
    pid_t pid = 0;
    while (children >> pid) {
      // "PID (NAME) STATE ...": an engine that has ended and is not yet reaped is none.
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      if (std::getline(stat, line) && line.find(" (RovlakDb) ") != std::string::npos &&
          line.find(" (RovlakDb) Z") == std::string::npos)
        found.push_back(pid);
    }
  }
  return found;
}

}  // namespace rovlak::test
