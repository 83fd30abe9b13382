// What the tests of host programs share: the process a host started (the database's process), and
// the environment of a host whose threads the leak checker cannot follow.
#pragma once
#include <sys/types.h>

#include <cstdlib>
#include <map>
#include <string>

#include "tests/support/helper_of.h"

namespace rovlak::testing {

// The database engine's process that `host`'s library started; 0 where it has none.
inline pid_t HelperOf(pid_t host) {
  pid_t keeper = 0, engine = 0;
  RovlakHelperOf(host, &keeper, &engine);
  return engine;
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
