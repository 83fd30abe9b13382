// The process a host started: the database's process of a host of the library.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace rovlak::testing {

// A child of `parent` (the last /proc lists), 0 where it has none.
inline pid_t ChildOf(pid_t parent) {
  pid_t found = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(e.path() / "stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(") ");
    // ") S PPID ..."
    if (close != std::string::npos && text.size() > close + 4 && std::stoi("0" + text.substr(close + 4)) == parent)
      found = std::stoi(e.path().filename().string());
  }
  return found;
}

}  // namespace rovlak::testing
