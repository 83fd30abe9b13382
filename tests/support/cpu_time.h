// The calling thread's processor time, to compare a computation with itself in the same run (a
// large input against a small one, measured in turn): never a bound against a machine's clock,
// which other work on the machine moves. Header-only.
#pragma once
#include <time.h>

#include <chrono>

namespace rovlak::test {

inline std::chrono::nanoseconds ThreadCpuTime() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

}  // namespace rovlak::test
