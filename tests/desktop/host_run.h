// What the tests of host programs share: the process a host started (the database's process), and
// the environment of a host whose threads the leak checker cannot follow.
#pragma once
#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace rovlak::testing {

// A child of `parent` (the last /proc lists), 0 where it has none.
inline pid_t ChildOf(pid_t parent) {
  pid_t found = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(") ");
    // ") S PPID ..."
    if (close != std::string::npos && text.size() > close + 4 && std::stoi("0" + text.substr(close + 4)) == parent)
      found = std::stoi(name);
  }
  return found;
}

// The database's process that `host` started: its child or, started through a keeper, the keeper's
// child; 0 where it has none.
inline pid_t HelperOf(pid_t host) {
  pid_t child = ChildOf(host);
  for (int depth = 0; child > 0 && depth < 2; ++depth, child = ChildOf(child)) {
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), {});
    if (text.find(" (RovlakDb) ") != std::string::npos) return child;
  }
  return 0;
}

// The sanitizers' options with the leak check left out: what a thread that was cancelled or outlived
// the main thread leaves (libxml2's state of a thread, the loader's slot of the main thread) no exit
// frees, and under a limit of threads the checker cannot start its own.
inline std::map<std::string, std::string> WithoutLeakCheck(std::map<std::string, std::string> set = {}) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  set["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
  return set;
}

}  // namespace rovlak::testing
