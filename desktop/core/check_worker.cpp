#include "desktop/core/check_worker.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "desktop/core/captured_errors.h"
#include "desktop/core/packet_sort.h"
#include "platform/os/os.h"

extern char** environ;

namespace rovlak {

namespace {

using Clock = std::chrono::steady_clock;

// Fields end in a zero byte, which no path or message holds.
bool ReadFieldFrom(int fd, std::string& field) {
  field.clear();
  char c;
  for (;;) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (c == '\0') return true;
    field += c;
  }
}

std::string Fields(const std::vector<std::string>& fields) {
  std::string bytes;
  for (const std::string& f : fields) bytes += f + '\0';
  return bytes;
}

// The requests, by their first field.
constexpr const char* kCheck3 = "3";
constexpr const char* kCheck2 = "2";
constexpr const char* kSortRead = "S";
// The package's folder, how many files, then each file.
constexpr const char* kPlace = "P";
// The calls of a check on the destination's folders and files (CheckLibrary::FolderEntries…).
constexpr const char* kList = "L";
constexpr const char* kIdentity = "I";
constexpr const char* kRealPath = "A";
constexpr const char* kRefuses = "T";
constexpr const char* kRead = "R";
constexpr const char* kWrite = "W";  // the path, the bytes

// A listing in one field: each entry its kinds (a digit of bits) and its name, then "/", which no
// name holds.
std::string ListingField(const std::vector<FolderEntry>& entries) {
  std::string field;
  for (const FolderEntry& e : entries)
    field += static_cast<char>('0' + (e.isFolder ? 1 : 0) + (e.isFile ? 2 : 0) + (e.isFolderLink ? 4 : 0)) + e.name + '/';
  return field;
}

std::vector<FolderEntry> ListingOf(const std::string& field) {
  std::vector<FolderEntry> entries;
  for (std::size_t at = 0, end; (end = field.find('/', at)) != std::string::npos && end > at; at = end + 1) {
    const int kinds = field[at] - '0';
    entries.push_back({field.substr(at + 1, end - at - 1), (kinds & 1) != 0, (kinds & 2) != 0, (kinds & 4) != 0});
  }
  return entries;
}

// What a file-system call of a check answers; nullopt for another request.
std::optional<std::vector<std::string>> ServeFileCall(CheckLibrary& library, const std::string& kind,
                                                      const std::vector<std::string>& args) {
  if (kind == kList) {
    int error = 0;
    const std::vector<FolderEntry> entries = library.FolderEntries(args.at(0), error);
    return std::vector<std::string>{std::to_string(error), ListingField(entries)};
  }
  if (kind == kIdentity) {
    std::pair<unsigned long, unsigned long> id;
    if (!library.IdentityOf(args.at(0), id)) return std::vector<std::string>{"", ""};
    return std::vector<std::string>{std::to_string(id.first), std::to_string(id.second)};
  }
  if (kind == kRealPath) return std::vector<std::string>{library.RealPathOf(args.at(0))};
  if (kind == kRefuses) return std::vector<std::string>{library.RefusesFiles(args.at(0)) ? "1" : "0"};
  if (kind == kRead) {
    std::string bytes;
    int error = library.ReadBytes(args.at(0), bytes);
    // A field ends at a zero byte; no protocol holds one.
    if (error == 0 && bytes.find('\0') != std::string::npos) error = EILSEQ;
    return std::vector<std::string>{std::to_string(error), error == 0 ? bytes : std::string()};
  }
  if (kind == kWrite) return std::vector<std::string>{std::to_string(library.WriteWholeFile(args.at(0), args.at(1)))};
  return std::nullopt;
}

// The worker's calls, its signal thread and its watch on the window: an answer is written whole, or
// the call that would give it leaves nothing.
struct Worker {
  std::mutex mutex;
  std::condition_variable answered;
  bool inCall = false;
  bool interrupted = false;
  bool orphaned = false;  // the window's end of the channel is closed
  std::optional<std::string> answer;  // of a call that returned while the end was under way
};

Worker& State() {
  static Worker* state = new Worker;  // read at quick_exit: never destroyed
  return *state;
}

// The socket to the window; standard output goes to standard error, so that nothing printed there
// mixes with the answers.
int g_channel = -1;

void Answer(const std::string& bytes) { os::WriteAll(g_channel, bytes); }

// After the library has removed what the call under way had written: a call that returned just
// before that kept its protocols and gives its answer.
void EndInterrupted() {
  Worker& w = State();
  std::unique_lock lock(w.mutex);
  w.answered.wait_for(lock, std::chrono::milliseconds(200), [&] { return w.answer.has_value(); });
  if (w.answer) Answer(*w.answer);
  std::_Exit(0);
}

// One request's answer; `said` is what the worker's library wrote to its user meanwhile.
std::vector<std::string> Serve(CheckLibrary& library, const std::string& kind, const std::vector<std::string>& args) {
  if (std::optional<std::vector<std::string>> answer = ServeFileCall(library, kind, args)) return *answer;
  if (kind == kPlace) {
    static PackagePlacer placer;  // a worker serves one sort
    const Placement placed = placer.Place({args.at(0), {args.begin() + 2, args.end()}}, {});
    return {std::to_string(static_cast<int>(placed.outcome)), std::to_string(placed.number), placed.failedFile,
            placed.reason};
  }
  if (kind == kSortRead) {
    const SortRead read = library.ReadSortValues(args.at(0), {});
    return {std::to_string(static_cast<int>(read.outcome)), read.values.kind, read.values.year, read.values.quarter,
            read.values.regNum, read.reason};
  }
  std::string result, verdict;
  try {
    if (kind == kCheck3) {
      result = library.CheckFile3(args.at(0), args.at(1), args.at(2), std::atoi(args.at(3).c_str()));
      // The window says the failure as the library says it to anyone else.
      if (const std::string failure = library.TakeFailure(); !failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
      verdict = library.TakeVerdict();
      return {result, verdict};
    }
    if (kind == kCheck2) result = library.CheckFile2(args.at(0), args.at(1), std::atoi(args.at(2).c_str()));
  } catch (...) {
    result.clear();
  }
  return {result};
}

std::size_t ArgumentsOf(const std::string& kind) {
  if (kind == kCheck3) return 4;
  if (kind == kCheck2) return 3;
  if (kind == kSortRead || kind == kList || kind == kIdentity || kind == kRealPath || kind == kRefuses || kind == kRead)
    return 1;
  if (kind == kPlace || kind == kWrite) return 2;
  return 0;
}

}  // namespace

int RunCheckWorker(CheckLibrary& library) {
  g_channel = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  ::dup2(STDERR_FILENO, STDIN_FILENO);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::at_quick_exit(EndInterrupted);  // before the library's own, so it runs after it
  library.RemoveUnkeptAtQuickExit();
  library.KeepFailures();  // for the verdict a check gives beside its failure
  PackagePlacer::RemoveStagingAtQuickExit();
  std::thread([set] {
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
    Worker& w = State();
    {
      std::lock_guard lock(w.mutex);
      if (!w.inCall) std::_Exit(0);
      w.interrupted = true;
    }
    std::quick_exit(0);
  }).detach();
  // A window that is gone (killed, or it ended without waiting) takes no answer: the call under way
  // ends as on a stop instead of running on alone.
  std::thread([] {
    pollfd p{g_channel, POLLRDHUP, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    Worker& w = State();
    std::lock_guard lock(w.mutex);
    w.orphaned = true;
    if (w.inCall) ::kill(::getpid(), SIGINT);
  }).detach();

  Worker& w = State();
  for (;;) {
    std::string kind;
    if (!ReadFieldFrom(g_channel, kind)) return 0;
    std::vector<std::string> args(ArgumentsOf(kind));
    if (args.empty()) return 0;  // not a request of ours
    for (std::string& a : args)
      if (!ReadFieldFrom(g_channel, a)) return 0;
    if (kind == kPlace) {
      const long files = std::strtol(args[1].c_str(), nullptr, 10);
      if (files < 0 || files > 1000000) return 0;
      args.resize(2 + static_cast<std::size_t>(files));
      for (std::size_t i = 2; i < args.size(); ++i)
        if (!ReadFieldFrom(g_channel, args[i])) return 0;
    }
    {
      std::lock_guard lock(w.mutex);
      if (w.orphaned) return 0;
      w.inCall = true;
    }
    std::vector<std::string> answer;
    {
      CapturedErrors errors;
      answer = Serve(library, kind, args);
      answer.push_back(errors.Finish());
    }
    std::unique_lock lock(w.mutex);
    const std::string bytes = Fields(answer);
    if (w.interrupted) {
      w.answer = bytes;
      w.answered.notify_all();
      lock.unlock();
      for (;;) ::pause();
    }
    Answer(bytes);
    w.inCall = false;
  }
}

WorkerLibrary::~WorkerLibrary() {
  End();
  EndSpare();
}

int WorkerLibrary::Spawn(int& socket) const {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.push_back(std::string(kCheckWorkerVariable) + "=1");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const int child = os::StartChild(program_, {pair[1], pair[1], UncapturedErrorFd()}, envp.data(), {});
  const int err = errno;
  ::close(pair[1]);
  if (child < 0) {
    ::close(pair[0]);
    std::fprintf(stderr, "Не удалось запустить проверку отчетов (%s): %s\n", program_.c_str(),
                 os::StartErrorText(err).c_str());
    return -1;
  }
  socket = pair[0];
  return child;
}

bool WorkerLibrary::Start() {
  int socket = -1, child;
  {
    std::lock_guard lock(mutex_);
    child = std::exchange(spareChild_, -1);
    socket = std::exchange(spareSocket_, -1);
  }
  if (child < 0) child = Spawn(socket);
  if (child < 0) return false;
  std::lock_guard lock(mutex_);
  child_ = child;
  socket_ = socket;
  buffer_.clear();
  killed_ = false;
  if (stopping_) os::SignalChild(child_, SIGINT);  // stopped while it started
  return true;
}

namespace {

// Reaps the process when it ends by `deadline`; false when it is still running then.
bool EndedBy(int child, Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return os::AwaitChild(child, static_cast<int>(std::max<decltype(left)>(left, 0))).state != os::ChildEnd::Running;
}

// Kills the process and reaps it when it has ended by `deadline`; one not even killed then (a disc
// that does not answer) is reaped whenever it ends, and nothing waits for it here.
void Kill(int child, Clock::time_point deadline) {
  os::SignalChild(child, SIGKILL);
  if (!EndedBy(child, deadline)) os::ReleaseChild(child);
}

}  // namespace

void WorkerLibrary::End() {
  int child;
  Clock::time_point killAt;
  {
    std::lock_guard lock(mutex_);
    child = child_;
    child_ = -1;
    killAt = stopping_ ? stoppedAt_ + kWorkerGrace : std::min(deadline_, Clock::now() + kWorkerGrace);
  }
  if (socket_ >= 0) ::close(socket_);  // the worker's input ends, and so does an idle worker
  socket_ = -1;
  buffer_.clear();
  if (child < 0) return;
  if (EndedBy(child, killAt)) return;
  refused_ = refused_ || stopped_;
  // A stopped worker's time counts from the stop: the answer was waited for meanwhile.
  Kill(child, killAt + kKilledGrace);
}

void WorkerLibrary::EndSpare() {
  int child, socket;
  {
    std::lock_guard lock(mutex_);
    child = std::exchange(spareChild_, -1);
    socket = std::exchange(spareSocket_, -1);
  }
  if (socket >= 0) ::close(socket);
  // Never asked anything, it holds nothing.
  if (child >= 0) Kill(child, Clock::now() + kKilledGrace);
}

bool WorkerLibrary::AwaitAnswer() {
  for (;;) {
    pollfd p{socket_, POLLIN, 0};
    const int r = ::poll(&p, 1, 100);
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
    if (!stopping_ && deadline_ == Clock::time_point::max()) continue;
    std::lock_guard lock(mutex_);
    const Clock::time_point killAt = stopping_ ? std::min(deadline_, stoppedAt_ + kWorkerGrace) : deadline_;
    if (!killed_ && child_ >= 0 && Clock::now() >= killAt) {
      os::SignalChild(child_, SIGKILL);
      killed_ = true;
      refused_ = true;
    }
    // Killed, and its end of the channel still open: it waits on a disc that does not answer, and
    // the answer is not waited for either.
    if (killed_ && Clock::now() >= killAt + kKilledGrace) return false;
  }
}

bool WorkerLibrary::ReadField(std::string& field) {
  field.clear();
  // Only the bytes that arrived since the last look can end the field: a value of any length is
  // read in time linear in it.
  for (std::size_t searched = 0;;) {
    const std::size_t end = buffer_.find('\0', searched);
    if (end != std::string::npos) {
      field = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return true;
    }
    searched = buffer_.size();
    if (!AwaitAnswer()) return false;
    char chunk[64 << 10];
    const ssize_t n = ::read(socket_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

bool WorkerLibrary::Ask(const std::vector<std::string>& request, std::vector<std::string>& answer) {
  for (std::string& field : answer) field.clear();
  {
    std::lock_guard lock(mutex_);
    deadline_ = stopped_ && !stopping_ ? stoppedAt_ + kAfterStop : Clock::time_point::max();
  }
  // Stopped before it began: it does not begin.
  const bool answered = !stopping_ && !refused_ && (socket_ >= 0 || Start()) && Exchange(request, answer);
  deadline_ = Clock::time_point::max();
  lastStopped_ = stopping_.exchange(false) || (!answered && stopped_);
  return answered;
}

bool WorkerLibrary::Exchange(const std::vector<std::string>& request, std::vector<std::string>& answer) {
  bool answered = os::WriteAll(socket_, Fields(request));
  for (std::string& field : answer) answered = answered && ReadField(field);
  std::string said;
  answered = answered && ReadField(said);
  if (!said.empty()) std::fputs(said.c_str(), stderr);
  if (answered) return true;
  // Stopped, or the worker died: the next call starts a new one.
  if (!stopping_) std::fputs("Процесс проверки отчета завершился, не дав ответа.\n", stderr);
  End();
  for (std::string& field : answer) field.clear();
  return false;
}

std::string WorkerLibrary::CheckFile3(const std::string& fileName, const std::string& folder, const std::string& mode,
                                      int cutFlag) {
  std::vector<std::string> answer(2);
  Ask({kCheck3, fileName, folder, mode, std::to_string(cutFlag)}, answer);
  verdict_ = answer[1];
  return answer[0];
}

std::string WorkerLibrary::CheckFile2(const std::string& fileName, const std::string& mode, int summaryOnly) {
  std::vector<std::string> answer(1);
  Ask({kCheck2, fileName, mode, std::to_string(summaryOnly)}, answer);
  return answer[0];
}

SortRead WorkerLibrary::ReadSortValues(const std::string& file, const std::function<bool()>&) {
  std::vector<std::string> answer(6);
  SortRead read;
  if (!Ask({kSortRead, file}, answer)) {
    read.outcome = lastStopped_ ? SortRead::Outcome::Stopped : SortRead::Outcome::Unreadable;
    read.reason = "процесс чтения отчета завершился, не дав ответа";
    return read;
  }
  const int outcome = std::atoi(answer[0].c_str());
  if (outcome < static_cast<int>(SortRead::Outcome::Read) || outcome > static_cast<int>(SortRead::Outcome::Stopped)) {
    read.reason = "процесс чтения отчета дал непонятный ответ";
    return read;
  }
  read.outcome = static_cast<SortRead::Outcome>(outcome);
  read.values = {answer[1], answer[2], answer[3], answer[4]};
  read.reason = answer[5];
  return read;
}

Placement WorkerLibrary::PlacePackage(const PackageToPlace& package, const std::function<bool()>&) {
  std::vector<std::string> request{kPlace, package.folder, std::to_string(package.files.size())};
  request.insert(request.end(), package.files.begin(), package.files.end());
  std::vector<std::string> answer(4);
  Placement placed;
  if (!Ask(request, answer)) {
    placed.outcome = lastStopped_ ? Placement::Outcome::Stopped : Placement::Outcome::Failed;
    placed.reason = "процесс сортировки завершился, не дав ответа";
    return placed;
  }
  const int outcome = std::atoi(answer[0].c_str());
  if (outcome < static_cast<int>(Placement::Outcome::Placed) || outcome > static_cast<int>(Placement::Outcome::Stopped)) {
    placed.reason = "процесс сортировки дал непонятный ответ";
    return placed;
  }
  placed.outcome = static_cast<Placement::Outcome>(outcome);
  placed.number = std::max(1, std::atoi(answer[1].c_str()));
  placed.failedFile = answer[2];
  placed.reason = answer[3];
  return placed;
}

std::vector<FolderEntry> WorkerLibrary::FolderEntries(const std::string& folder, int& error) {
  std::vector<std::string> answer(2);
  if (!Ask({kList, folder}, answer)) {
    error = Unanswered();
    return {};
  }
  error = std::atoi(answer[0].c_str());
  return ListingOf(answer[1]);
}

bool WorkerLibrary::IdentityOf(const std::string& path, std::pair<unsigned long, unsigned long>& id) {
  std::vector<std::string> answer(2);
  if (!Ask({kIdentity, path}, answer) || answer[0].empty()) return false;
  id = {std::strtoul(answer[0].c_str(), nullptr, 10), std::strtoul(answer[1].c_str(), nullptr, 10)};
  return true;
}

std::string WorkerLibrary::RealPathOf(const std::string& path) {
  std::vector<std::string> answer(1);
  Ask({kRealPath, path}, answer);
  return answer[0];
}

bool WorkerLibrary::RefusesFiles(const std::string& folder) {
  std::vector<std::string> answer(1);
  return Ask({kRefuses, folder}, answer) && answer[0] == "1";
}

int WorkerLibrary::ReadBytes(const std::string& path, std::string& bytes) {
  std::vector<std::string> answer(2);
  if (!Ask({kRead, path}, answer)) return Unanswered();
  bytes = std::move(answer[1]);
  return std::atoi(answer[0].c_str());
}

int WorkerLibrary::WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::vector<std::string> answer(1);
  if (!Ask({kWrite, path, bytes}, answer)) return Unanswered();
  return std::atoi(answer[0].c_str());
}

void WorkerLibrary::Stop() {
  std::lock_guard lock(mutex_);
  if (!stopping_) stoppedAt_ = Clock::now();
  stopping_ = true;
  if (child_ >= 0) os::SignalChild(child_, SIGINT);
  // What is asked after a stop (the list of what was done) finds a worker started meanwhile: a
  // worker's start takes about as long as a stop may.
  if (!stopped_.exchange(true) && !refused_) spareChild_ = Spawn(spareSocket_);
}

}  // namespace rovlak
