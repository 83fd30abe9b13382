// How much slower than its own work the machine runs a thread now: a thread that does nothing but
// work (a reference step again and again) is timed by the wall clock and by its own CPU clock. On an
// idle core the two agree (1); where other work shares the cores (tests beside, a build), the wall
// clock runs ahead by what that work took. A test of a time the program promises divides the
// program's time by this, so that it measures the program and not what else the machine was doing.
// Header-only: the window's driver (a module loaded into the program) measures with it too.
#pragma once
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace rovlak::test {

// The calling thread's processor time (what the kernel did for it included): what a computation of
// one thread costs, whatever else the machine runs.
inline std::chrono::nanoseconds ThreadCpuTime() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

class Pace {
 public:
  Pace() : thread_([this] { Work(); }) {}
  ~Pace() { Stop(); }
  Pace(const Pace&) = delete;
  Pace& operator=(const Pace&) = delete;

  // The wall clock's time over the working thread's CPU time since the start, never below 1; taken
  // once, after which the thread has stopped.
  double Slowdown() {
    Stop();
    return slowdown_;
  }

 private:
  void Work() {
    const auto wallStart = std::chrono::steady_clock::now();
    const std::chrono::nanoseconds cpuStart = ThreadCpuTime();
    volatile std::uint64_t sink = 0;
    while (!stop_.load(std::memory_order_relaxed))
      for (int i = 0; i < 20000; ++i) sink = sink * 6364136223846793005u + 1442695040888963407u;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double cpu = std::chrono::duration<double>(ThreadCpuTime() - cpuStart).count();
    // A thread that hardly got the processor at all is counted as having had a millisecond of it.
    slowdown_ = std::max(1.0, wall / std::max(cpu, 0.001));
  }

  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  std::atomic<bool> stop_{false};
  double slowdown_ = 1;
  std::thread thread_;
};

}  // namespace rovlak::test
