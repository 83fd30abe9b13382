// The windows' checks run in a process of their own, so that a stop ends the report under way at
// once and the memory a large report takes goes with that process: the library cannot end a call
// early, but, as on Ctrl-C at the command line, it removes what a call has written when its process
// ends (quick_exit).
#pragma once
#include <sys/types.h>

#include <cerrno>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "desktop/core/library.h"

namespace rovlak {

// Set in the environment of the program started as a worker.
inline constexpr const char* kCheckWorkerVariable = "ROVLAK_CHECK_WORKER";

// How long a stopped worker has to end before it is killed, and how long a killed one is waited for:
// one stuck in a disc that does not answer may not end even then, and a stop takes 2 s at most.
inline constexpr std::chrono::milliseconds kWorkerGrace{800}, kKilledGrace{200};
// By when, from a stop, a call made after it (the list of what was done) ends, killed if need be.
inline constexpr std::chrono::milliseconds kAfterStop{1600};
// That call goes to a worker started at the stop: the time the worker takes to start (a busy
// machine, a scan of every program started) is not counted, until it has taken any of the request or
// this long after the stop.
inline constexpr std::chrono::milliseconds kStartWithin{5000};

// The worker's side: takes requests on standard input and answers on standard output until its
// input ends; SIGINT or SIGTERM end it at once, and a check under way leaves nothing. A window that
// goes away (its end of the channel closes) ends a check under way the same way. Returns the exit
// code.
int RunCheckWorker(CheckLibrary& library);

// The window's side: the checks and the sorter's reading run in the worker, started from program
// (the program Check) with kCheckWorkerVariable set when first needed and again after it ended; what
// the worker's library said goes to this process's standard error. The other calls run in this
// process on `local`.
class WorkerLibrary final : public StoppableLibrary {
 public:
  WorkerLibrary(std::string program, CheckLibrary& local) : program_(std::move(program)), local_(local) {}
  ~WorkerLibrary() override;
  WorkerLibrary(const WorkerLibrary&) = delete;
  WorkerLibrary& operator=(const WorkerLibrary&) = delete;

  std::string CheckFile2(const std::string& fileName, const std::string& mode, int summaryOnly) override;
  std::string CheckFile3(const std::string& fileName, const std::string& folder, const std::string& mode,
                         int cutFlag) override;
  std::string TakeVerdict() override { return std::exchange(verdict_, std::string()); }
  SortRead ReadSortValues(const std::string& file, const std::function<bool()>& stop) override;
  Placement PlacePackage(const PackageToPlace& package, const std::function<bool()>& stop) override;
  TreeLook LookAtTree(const std::string& root, bool forList, bool followLinks, const std::function<bool()>& stop) override;
  void ReleaseListLock() override;
  std::string CheckAndReadProtocol(const std::string& fileName, std::string& protocol, int& readError) override;
  bool RefusesFiles(const std::string& folder) override;
  int WriteWholeFile(const std::string& path, const std::string& bytes) override;
  std::string GetVers() override { return local_.GetVers(); }
  std::string GetVersdat() override { return local_.GetVersdat(); }
  CalendarRead ReadCalendar(const std::string& programFolder) override { return local_.ReadCalendar(programFolder); }
  ImportOutcome ImportCalendar(const std::string& programFolder, const std::string& path) override {
    return local_.ImportCalendar(programFolder, path);
  }
  JudgedSettings ReadSettings(const std::string& programFolder) override { return local_.ReadSettings(programFolder); }
  // Ends the call under way, from any thread: it returns empty. The worker is asked to end (SIGINT)
  // and killed when it has not ended kWorkerGrace later. A call made after a stop (the list of what
  // was done) is killed kAfterStop after it, its worker's start not counted (kStartWithin), and none
  // is made once a stop had to kill the worker: what it waited on (a disc) does not answer. The list
  // is such a call also where the stop came while it was under way, or between two calls.
  void Stop() override;

 private:
  // Sends one request and reads the fields of its answer; false when the worker gave none (stopped,
  // or it died): it is ended then, and the next request starts a new one. The text the worker's
  // library wrote to its user is the answer's last field; it goes to this process's standard error.
  // A request that `outlivesStop` (the list of what was done) is neither refused nor ended by a stop,
  // before it or during it: the stop bounds it as a call made after it.
  bool Ask(const std::vector<std::string>& request, std::vector<std::string>& answer, bool outlivesStop = false);
  // The reason of a file-system call that got no answer (an errno value).
  int Unanswered() const { return lastStopped_ ? ECANCELED : EIO; }
  bool Exchange(const std::vector<std::string>& request, std::vector<std::string>& answer);
  // Starts a worker process: its number (os::StartChild), this side of its channel in `socket`; -1 when it cannot be
  // started (said on standard error).
  int Spawn(int& socket) const;
  // The worker for the next request: the spare, else a new one.
  bool Start();
  void EndSpare();
  // Waits for the worker to end, and kills it once its time is up; never waits without a limit.
  void End();
  bool ReadField(std::string& field);
  // Sends a request; false when the worker takes none (stopped, or it died).
  bool Send(const std::string& bytes);
  // True once the answer can be read (the request written, `toWrite`); escalates a stop that the
  // worker has not obeyed.
  bool AwaitAnswer(bool toWrite = false);
  // When the call under way is killed (guarded by mutex_): a stopped one kWorkerGrace after the stop,
  // one made after a stop kAfterStop after it or after its worker took any of the request, whichever
  // is later (kStartWithin after the stop for a worker that takes nothing); never for another.
  std::chrono::steady_clock::time_point KillAt();

  std::string program_;
  CheckLibrary& local_;
  std::mutex mutex_;  // guards child_ and stoppedAt_ between the calling thread and Stop
  int child_ = -1;    // the worker (os::StartChild)
  // A stop holds for the call under way, or for the next call where none is: a stop asked while the
  // worker was still being started is not lost. Each call ends it.
  std::atomic<bool> stopping_{false};
  bool lastStopped_ = false;  // the last call was ended by a stop
  std::chrono::steady_clock::time_point stoppedAt_;
  std::atomic<bool> stopped_{false};  // once stopped
  std::atomic<bool> refused_{false};  // a stop had to kill the worker: no call is made any more
  // Started on a stop and taken up by the first request after it; guarded by mutex_.
  int spareChild_ = -1, spareSocket_ = -1;
  // Of a call made after a stop, or of one that outlives a stop made during it: when the worker is
  // killed, were its start counted. Guarded by mutex_.
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
  bool outlives_ = false;   // the call under way outlives a stop; guarded by mutex_
  bool signalled_ = false;  // a stop asked the worker to end; guarded by mutex_
  // Of the call under way: whether its worker has taken any of the request (it has started), and
  // when; how much the channel held that the worker had not taken after the last block sent.
  bool requestTaken_ = false;
  std::chrono::steady_clock::time_point takenAt_;
  int unreadAfterSend_ = 0;
  bool killed_ = false;
  int socket_ = -1;
  std::string buffer_;    // of the answer, read; taken up to taken_
  std::size_t taken_ = 0;
  bool listLocked_ = false;  // the worker holds the lock of a list being made
  std::string verdict_;  // of the last CheckFile3
};

}  // namespace rovlak
