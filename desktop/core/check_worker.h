// Checks of the batch window run in a process of their own, so that a stop ends the report under
// way at once: the library cannot end a call early, but, as on Ctrl-C at the command line, it
// removes what a call has written when its process ends (quick_exit).
#pragma once
#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <string>

#include "desktop/core/library.h"

namespace rovlak {

// Set in the environment of the program started as a worker.
inline constexpr const char* kCheckWorkerVariable = "ROVLAK_CHECK_WORKER";

// The worker's side: takes requests on standard input and answers on standard output until its
// input ends; SIGINT or SIGTERM end it at once, and a check under way leaves nothing. Returns the
// exit code.
int RunCheckWorker(CheckLibrary& library);

// The window's side: CheckFile3 runs in the worker, started from program (the program Check) with
// kCheckWorkerVariable set when first needed and again after it ended; what the worker's library
// said goes to this process's standard error. The other calls run in this process on `local`.
class WorkerLibrary final : public StoppableLibrary {
 public:
  WorkerLibrary(std::string program, CheckLibrary& local) : program_(std::move(program)), local_(local) {}
  ~WorkerLibrary() override;
  WorkerLibrary(const WorkerLibrary&) = delete;
  WorkerLibrary& operator=(const WorkerLibrary&) = delete;

  std::string CheckFile2(const std::string& fileName, const std::string& mode, int summaryOnly) override {
    return local_.CheckFile2(fileName, mode, summaryOnly);
  }
  std::string CheckFile3(const std::string& fileName, const std::string& folder, const std::string& mode,
                         int cutFlag) override;
  std::string GetVers() override { return local_.GetVers(); }
  std::string GetVersdat() override { return local_.GetVersdat(); }
  CalendarRead ReadCalendar(const std::string& programFolder) override { return local_.ReadCalendar(programFolder); }
  ImportOutcome ImportCalendar(const std::string& programFolder, const std::string& path) override {
    return local_.ImportCalendar(programFolder, path);
  }
  // Ends the check under way, from any thread: its call returns empty.
  void Stop() override;

 private:
  bool Start();
  void End();

  std::string program_;
  CheckLibrary& local_;
  std::mutex mutex_;  // guards pid_ between the calling thread and Stop
  pid_t pid_ = 0;
  std::atomic<bool> stopping_{false};
  int socket_ = -1;
};

}  // namespace rovlak
