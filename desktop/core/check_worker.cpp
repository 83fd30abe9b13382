#include "desktop/core/check_worker.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>

#include "desktop/core/captured_errors.h"
#include "desktop/core/packet_sort.h"
#include "desktop/core/report_files.h"
#include "platform/os/os.h"

extern char** environ;

namespace rovlak {

namespace {

using Clock = std::chrono::steady_clock;

// Fields end in a zero byte, which no path or message holds.
std::string Fields(const std::vector<std::string>& fields) {
  std::string bytes;
  for (const std::string& f : fields) bytes += f + '\0';
  return bytes;
}

// The next field coming in on a channel, read in blocks into `buffer`, whose bytes from `start` on
// are not taken yet: only the bytes that arrived since the last look can end a field, so a value of
// any length is read in time linear in it. `ready` waits until the channel can be read; false gives up.
bool NextField(int fd, std::string& buffer, std::size_t& start, std::string& field,
               const std::function<bool()>& ready = {}) {
  field.clear();
  for (std::size_t searched = start;;) {
    const std::size_t end = buffer.find('\0', searched);
    if (end != std::string::npos) {
      field.assign(buffer, start, end - start);
      start = end + 1;
      return true;
    }
    if (ready && !ready()) return false;
    char chunk[64 << 10];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // What was taken goes before the buffer grows: it holds at most a field and a block.
    buffer.erase(0, start);
    start = 0;
    searched = buffer.size();
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

// The requests, by their first field.
constexpr const char* kCheck3 = "3";
constexpr const char* kCheck2 = "2";
constexpr const char* kSortRead = "S";
// The destination, the destination the run found, the package's folder, how many files, then each
// file.
constexpr const char* kPlace = "P";
// The calls of a check on the destination's folders and files (CheckLibrary::LookAtTree…).
constexpr const char* kTree = "F";         // the root, "1" for a list's look (its lock held), "1" to follow links
constexpr const char* kUnlock = "U";
constexpr const char* kCheckRead = "C";    // CheckAndReadProtocol
constexpr const char* kRefuses = "T";
constexpr const char* kWrite = "W";  // the path, the bytes

// A listing in one field: each entry its kinds (a digit of bits) and its name, then "/", which no
// name holds.
std::string ListingField(const std::vector<FolderEntry>& entries) {
  std::string field;
  for (const FolderEntry& e : entries)
    field += static_cast<char>('0' + (e.isFolder ? 1 : 0) + (e.isFile ? 2 : 0) + (e.isFolderLink ? 4 : 0)) + e.name + '/';
  return field;
}

std::vector<FolderEntry> ListingOf(std::string_view field) {
  std::vector<FolderEntry> entries;
  for (std::size_t at = 0, end; (end = field.find('/', at)) != std::string::npos && end > at; at = end + 1) {
    const int kinds = field[at] - '0';
    entries.push_back({std::string(field.substr(at + 1, end - at - 1)), (kinds & 1) != 0, (kinds & 2) != 0,
                       (kinds & 4) != 0});
  }
  return entries;
}

// Values of any bytes but zero in one field: each its length, ":", itself.
void Put(std::string& field, std::string_view value) {
  field += std::to_string(value.size());
  field += ':';
  field += value;
}

// The next value of such a field; false at its end or where it is not such a field.
bool Take(std::string_view& field, std::string_view& value) {
  const std::size_t colon = field.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 10) return false;
  std::size_t size = 0;
  for (const char c : field.substr(0, colon)) {
    if (c < '0' || c > '9') return false;
    size = size * 10 + static_cast<std::size_t>(c - '0');
  }
  if (size > field.size() - colon - 1) return false;
  value = field.substr(colon + 1, size);
  field.remove_prefix(colon + 1 + size);
  return true;
}

// A look at a tree in one field: the error, the root's listing, the folders (path, listing) and the
// folders not walked (path, reason), each list after its count.
std::string TreeField(const TreeLook& look) {
  std::string field;
  Put(field, std::to_string(look.error));
  Put(field, ListingField(look.rootEntries));
  Put(field, std::to_string(look.folders.size()));
  for (const WalkedFolder& f : look.folders) {
    Put(field, f.path);
    Put(field, ListingField(f.entries));
  }
  Put(field, std::to_string(look.skipped.size()));
  for (const SkippedFolder& f : look.skipped) {
    Put(field, f.path);
    Put(field, f.reason);
  }
  return field;
}

bool TreeOf(std::string_view field, TreeLook& look) {
  std::string_view value, other;
  auto count = [&](std::size_t& n) {
    if (!Take(field, value) || value.empty() || value.size() > 9) return false;
    n = std::strtoul(std::string(value).c_str(), nullptr, 10);
    return true;
  };
  std::size_t folders = 0, skipped = 0;
  if (!Take(field, value)) return false;
  look.error = std::atoi(std::string(value).c_str());
  if (!Take(field, value)) return false;
  look.rootEntries = ListingOf(value);
  if (!count(folders)) return false;
  for (std::size_t i = 0; i < folders; ++i) {
    if (!Take(field, value) || !Take(field, other)) return false;
    look.folders.push_back({std::string(value), ListingOf(other)});
  }
  if (!count(skipped)) return false;
  for (std::size_t i = 0; i < skipped; ++i) {
    if (!Take(field, value) || !Take(field, other)) return false;
    look.skipped.push_back({std::string(value), std::string(other)});
  }
  return field.empty();
}

// What a file-system call of a check answers; nullopt for another request.
std::optional<std::vector<std::string>> ServeFileCall(CheckLibrary& library, const std::string& kind,
                                                      const std::vector<std::string>& args) {
  if (kind == kTree) return std::vector<std::string>{TreeField(library.LookAtTree(args.at(0), args.at(1) == "1", args.at(2) == "1", {}))};
  if (kind == kUnlock) {
    library.ReleaseListLock();
    return std::vector<std::string>{};
  }
  if (kind == kRefuses) return std::vector<std::string>{library.RefusesFiles(args.at(0)) ? "1" : "0"};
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

// Whether a stop came while a call ran.
bool Interrupted() {
  Worker& w = State();
  std::lock_guard lock(w.mutex);
  return w.interrupted;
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
    Placement placed = placer.Place({args.at(0), args.at(2), {args.begin() + 4, args.end()}, args.at(1)}, {});
    // A stop ends a placement by taking its hidden folder away: what failed then was stopped, not the disc.
    if (placed.outcome == Placement::Outcome::Failed && Interrupted())
      placed = {Placement::Outcome::Stopped, 1, {}, {}, {}, placed.destinationId};
    std::string left;
    // Each as its length and its bytes: a folder's name may hold a line break.
    for (const std::string& folder : placed.leftFolders) left += std::to_string(folder.size()) + ":" + folder;
    return {std::to_string(static_cast<int>(placed.outcome)), std::to_string(placed.number), placed.failedFile,
            placed.reason, left, placed.destinationId};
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
    if (kind == kCheckRead) {
      std::string protocol;
      int error = 0;
      result = library.CheckAndReadProtocol(args.at(0), protocol, error);
      if (const std::string failure = library.TakeFailure(); !failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
      verdict = library.TakeVerdict();
      // A field ends at a zero byte; no protocol holds one.
      if (error == 0 && protocol.find('\0') != std::string::npos) error = EILSEQ;
      return {result, verdict, std::to_string(error), error == 0 ? protocol : std::string()};
    }
    if (kind == kCheck2) result = library.CheckFile2(args.at(0), args.at(1), std::atoi(args.at(2).c_str()));
  } catch (...) {
    result.clear();
  }
  return {result};
}

// How many fields follow a request's kind; -1 for no request of ours.
int ArgumentsOf(const std::string& kind) {
  if (kind == kCheck3) return 4;
  if (kind == kCheck2) return 3;
  if (kind == kPlace) return 4;
  if (kind == kSortRead || kind == kRefuses || kind == kCheckRead) return 1;
  if (kind == kTree) return 3;
  if (kind == kWrite) return 2;
  if (kind == kUnlock) return 0;
  return -1;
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
  std::string in;
  std::size_t taken = 0;
  auto next = [&](std::string& field) { return NextField(g_channel, in, taken, field); };
  for (;;) {
    std::string kind;
    if (!next(kind)) return 0;
    const int arguments = ArgumentsOf(kind);
    if (arguments < 0) return 0;  // not a request of ours
    std::vector<std::string> args(static_cast<std::size_t>(arguments));
    for (std::string& a : args)
      if (!next(a)) return 0;
    if (kind == kPlace) {
      const long files = std::strtol(args[3].c_str(), nullptr, 10);
      if (files < 0 || files > 1000000) return 0;
      args.resize(4 + static_cast<std::size_t>(files));
      for (std::size_t i = 4; i < args.size(); ++i)
        if (!next(args[i])) return 0;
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
  signalled_ = stopping_ && !outlives_;
  if (signalled_) os::SignalChild(child_, SIGINT);  // stopped while it started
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
    signalled_ = false;
    killAt = stopping_ && !outlives_ ? stoppedAt_ + kWorkerGrace : std::min(deadline_, Clock::now() + kWorkerGrace);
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

bool WorkerLibrary::AwaitAnswer(bool toWrite) {
  for (;;) {
    pollfd p{socket_, static_cast<short>(toWrite ? POLLOUT : POLLIN), 0};
    const int r = ::poll(&p, 1, 100);
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
    std::lock_guard lock(mutex_);
    if (!stopping_ && deadline_ == Clock::time_point::max()) continue;
    const Clock::time_point killAt = KillAt();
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

namespace {

// What the channel holds that its other end has not read yet (in the kernel's count, never below the
// bytes), or -1.
int Unread(int socket) {
  int unread = 0;
  return ::ioctl(socket, SIOCOUTQ, &unread) == 0 ? unread : -1;
}

}  // namespace

Clock::time_point WorkerLibrary::KillAt() {
  if (stopping_ && !outlives_) return std::min(deadline_, stoppedAt_ + kWorkerGrace);
  if (deadline_ == Clock::time_point::max()) return deadline_;
  if (!requestTaken_) {
    // The worker has read some of what was sent since: it runs.
    if (Unread(socket_) < unreadAfterSend_) requestTaken_ = true, takenAt_ = Clock::now();
  }
  return requestTaken_ ? std::max(deadline_, takenAt_ + kAfterStop) : stoppedAt_ + kStartWithin;
}

bool WorkerLibrary::ReadField(std::string& field) {
  if (buffer_.empty()) taken_ = 0;  // a worker that ended took its answer's bytes with it
  return NextField(socket_, buffer_, taken_, field, [this] { return AwaitAnswer(); });
}

bool WorkerLibrary::Send(const std::string& bytes) {
  // In blocks as the worker takes them, never waiting past a stop's bound on one that takes none.
  for (std::size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = ::send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      std::lock_guard lock(mutex_);
      // All taken already; or the kernel does not tell, and the start counts as it did.
      unreadAfterSend_ = Unread(socket_);
      if (unreadAfterSend_ <= 0) requestTaken_ = true, takenAt_ = unreadAfterSend_ == 0 ? Clock::now() : stoppedAt_;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!AwaitAnswer(true)) return false;
    } else if (n == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

bool WorkerLibrary::Ask(const std::vector<std::string>& request, std::vector<std::string>& answer, bool outlivesStop) {
  for (std::string& field : answer) field.clear();
  bool signalled;
  {
    std::lock_guard lock(mutex_);
    outlives_ = outlivesStop;
    deadline_ = stopped_ && (outlivesStop || !stopping_) ? stoppedAt_ + kAfterStop : Clock::time_point::max();
    requestTaken_ = false;
    unreadAfterSend_ = 0;
    signalled = signalled_;
  }
  // A worker a stop asked to end serves nothing after it (an idle one has ended): the next call has
  // one of its own.
  if (signalled && socket_ >= 0) End();
  // Stopped before it began: it does not begin, unless it is the one a stop leaves to run.
  const bool answered =
      (outlivesStop || !stopping_) && !refused_ && (socket_ >= 0 || Start()) && Exchange(request, answer);
  {
    std::lock_guard lock(mutex_);
    deadline_ = Clock::time_point::max();
    outlives_ = false;
  }
  lastStopped_ = (!outlivesStop && stopping_.exchange(false)) || (!answered && stopped_);
  return answered;
}

bool WorkerLibrary::Exchange(const std::vector<std::string>& request, std::vector<std::string>& answer) {
  bool answered = Send(Fields(request));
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
  std::vector<std::string> request{kPlace, package.destination, package.destinationId, package.folder,
                                   std::to_string(package.files.size())};
  request.insert(request.end(), package.files.begin(), package.files.end());
  std::vector<std::string> answer(6);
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
  const std::string& left = answer[4];
  for (std::size_t at = 0, colon; (colon = left.find(':', at)) != std::string::npos;) {
    const std::size_t size = std::strtoull(left.c_str() + at, nullptr, 10);
    if (size > left.size() - colon - 1) break;
    placed.leftFolders.push_back(left.substr(colon + 1, size));
    at = colon + 1 + size;
  }
  placed.destinationId = answer[5];
  return placed;
}

TreeLook WorkerLibrary::LookAtTree(const std::string& root, bool forList, bool followLinks,
                                   const std::function<bool()>&) {
  std::vector<std::string> answer(1);
  TreeLook look;
  if (!Ask({kTree, root, forList ? "1" : "0", followLinks ? "1" : "0"}, answer)) {
    look.error = Unanswered();
    return look;
  }
  if (!TreeOf(answer[0], look)) {
    look = {};
    look.error = EPROTO;
  }
  // The lock lives as long as this worker.
  listLocked_ = forList && look.error == 0;
  return look;
}

void WorkerLibrary::ReleaseListLock() {
  // A worker that ended took its lock with it.
  if (!std::exchange(listLocked_, false) || socket_ < 0) return;
  std::vector<std::string> answer;
  Ask({kUnlock}, answer);
}

std::string WorkerLibrary::CheckAndReadProtocol(const std::string& fileName, std::string& protocol, int& readError) {
  std::vector<std::string> answer(4);
  if (!Ask({kCheckRead, fileName}, answer)) {
    readError = Unanswered();
    protocol.clear();
    verdict_.clear();
    return {};
  }
  verdict_ = answer[1];
  readError = std::atoi(answer[2].c_str());
  protocol = std::move(answer[3]);
  return answer[0];
}

bool WorkerLibrary::RefusesFiles(const std::string& folder) {
  std::vector<std::string> answer(1);
  return Ask({kRefuses, folder}, answer) && answer[0] == "1";
}

int WorkerLibrary::WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::vector<std::string> answer(1);
  // The list of what a stopped run did: the stop bounds it, and does not end it.
  if (!Ask({kWrite, path, bytes}, answer, true)) return Unanswered();
  return std::atoi(answer[0].c_str());
}

void WorkerLibrary::Stop() {
  std::lock_guard lock(mutex_);
  if (!stopping_) stoppedAt_ = Clock::now();
  stopping_ = true;
  if (outlives_) {
    // It runs on to its answer, within the bound of a call made after the stop.
    if (deadline_ == Clock::time_point::max()) deadline_ = stoppedAt_ + kAfterStop;
  } else if (child_ >= 0) {
    os::SignalChild(child_, SIGINT);
    signalled_ = true;
  }
  // What is asked after a stop (the list of what was done) finds a worker started meanwhile: a
  // worker's start takes about as long as a stop may.
  if (!stopped_.exchange(true) && !refused_) spareChild_ = Spawn(spareSocket_);
}

}  // namespace rovlak
