// db::Database as the library's hosts get it: the database engine runs in a helper process of ours
// (RovlakDb, beside the code), one per host process, started at the first attach and ended with the
// host. The host's environment, signals, exit and address space stay as the host made them, and
// nothing the engine does (waiting for a lock table, dying of SIGBUS, running short of memory) ends
// the host: the helper is ended instead and the call fails with the reason.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <map>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "platform/db/db.h"
#include "platform/db/result.h"
#include "platform/db/wire.h"
#include "platform/os/held_files.h"
#include "platform/os/os.h"

extern char** environ;

namespace rovlak::db {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kHelperName = "RovlakDb";
constexpr int kHelperFd = 3;  // the socket, as the helper finds it
// What the engine may take for one call: an attach (the engine's start), a look-up. A wait that long
// is a lock table held by a process that does not go on (stopped, killed inside the engine).
constexpr Clock::duration kAnswerWithin = std::chrono::seconds(30);
// A look-up's answer usually comes within this: waiting for it awake saves waking up for it.
constexpr Clock::duration kAwake = std::chrono::microseconds(150);

std::string SignalName(int signal) {
  switch (signal) {
    case SIGBUS: return "SIGBUS";
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGKILL: return "SIGKILL";
    case SIGTERM: return "SIGTERM";
    default: return "сигнал " + std::to_string(signal);
  }
}

// The helper's side of a fork: the child of a host forked with a helper running neither uses nor
// keeps its parent's socket (the parent's helper ends with the parent). Descriptors are kept here,
// where the child's handler finds them without a lock another thread may have held.
constexpr int kMaxLinks = 16;
std::atomic<int> g_linkFds[kMaxLinks];

void CloseInheritedLinks() {
  for (auto& fd : g_linkFds) {
    const int inherited = fd.exchange(-1);
    if (inherited >= 0) ::close(inherited);
  }
}

void RememberFd(int fd) {
  static const bool registered = [] { return ::pthread_atfork(nullptr, nullptr, CloseInheritedLinks) == 0; }();
  (void)registered;
  for (auto& slot : g_linkFds) {
    int empty = -1;
    if (slot.compare_exchange_strong(empty, fd)) return;
  }
}

void ForgetFd(int fd) {
  for (auto& slot : g_linkFds) {
    int held = fd;
    if (slot.compare_exchange_strong(held, -1)) return;
  }
}

// Starts the helper with nothing of the host's but its environment and standard error: no handler
// or mask of the host's signals, a process group of its own (a Ctrl-C at the host's terminal is the
// host's to handle), the socket as descriptor 3 and a quiet standard input and output.
pid_t SpawnHelper(const std::string& program, int socket, int& err) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_adddup2(&actions, socket, kHelperFd);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  char name[] = "RovlakDb";
  char* argv[] = {name, nullptr};
  pid_t pid = -1;
  err = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return err == 0 ? pid : -1;
}

// One helper: its process, its socket, and what it said of its lock folder.
class Link {
  // What an answer not yet read belongs to: an attach, a request nobody waits for, a query sent ahead.
  enum class Kind { Attach, Posted, Ahead };

 public:
  explicit Link(std::string program) : program_(std::move(program)) {}
  ~Link() = delete;  // kept for the process's life: a child of a fork may hold one in its parent's state

  // A child of a fork never uses its parent's link: its socket is the parent's (closed in the child
  // at the fork, its number free for anything), its helper the parent's, and its lock may have been
  // held by a thread the child does not have. Looked at before the lock.
  bool Mine() const { return owner_ == ::getpid(); }

  // One request and its answer, the body after the outcome. `epoch` 0: a helper is started where
  // none runs, and `epoch` tells the one that answered; else the request is about an attachment of
  // that helper, and none is made (nullopt) where it is gone. Throws DbError with the reason (the
  // helper is ended where it failed to answer) or std::bad_alloc where the engine ran short of memory.
  std::optional<std::string> Ask(const std::string& frame, std::uint64_t& epoch) {
    if (!Mine()) return std::nullopt;
    const std::lock_guard lock(mutex_);
    if (epoch != 0 && (fd_ < 0 || epoch != epoch_)) return std::nullopt;
    if (fd_ < 0) Start();
    epoch = epoch_;
    if (!wire::WriteAll(fd_, frame)) End(Lost());
    // The answers of attaches started before come first.
    Collect(0);
    std::string body;
    if (!Answer(body)) End(Lost());
    return Outcome(Settled(body));
  }

  // Sends an attach whose answer is read later (Settle): the engine starts while the caller goes on.
  // The epoch of the helper it went to.
  std::uint64_t Send(const std::string& frame, std::uint32_t handle) {
    const std::lock_guard lock(mutex_);
    if (fd_ < 0) Start();
    if (!wire::WriteAll(fd_, frame)) End(Lost());
    unanswered_.push_back({Kind::Attach, handle});
    return epoch_;
  }

  // Sends a request about an attachment of `epoch` whose answer nobody waits for; a failure it
  // answers marks the attachment failed (Failed). False where that helper is gone.
  bool Post(const std::string& frame, std::uint32_t handle, std::uint64_t epoch) {
    if (!Mine()) return false;
    const std::lock_guard lock(mutex_);
    if (fd_ < 0 || epoch != epoch_) return false;
    if (!wire::WriteAll(fd_, frame)) {
      Stop();
      return false;
    }
    unanswered_.push_back({Kind::Posted, handle});
    return true;
  }

  bool Failed(std::uint32_t handle) {
    if (!Mine()) return true;
    const std::lock_guard lock(mutex_);
    return failed_.count(handle) != 0;
  }

  // The outcome of the attach sent as `handle` to the helper of `epoch`, thrown where it failed.
  void Settle(std::uint32_t handle, std::uint64_t epoch) {
    if (!Mine()) throw DbError(kEnded);
    const std::lock_guard lock(mutex_);
    if (fd_ < 0 || epoch != epoch_) throw DbError(kEnded);
    auto it = settled_.find(handle);
    if (it == settled_.end()) {
      Collect(handle);
      it = settled_.find(handle);
    }
    const Answered answer = std::move(it->second);
    settled_.erase(it);
    Outcome(answer);
  }

  // Sends a query about an attachment of `epoch` whose answer Take gives later: the engine runs it
  // while the caller goes on. Its ticket; 0 where that helper is gone.
  std::uint64_t Ahead(const std::string& frame, std::uint64_t epoch) {
    if (!Mine()) return 0;
    const std::lock_guard lock(mutex_);
    if (fd_ < 0 || epoch != epoch_) return 0;
    if (!wire::WriteAll(fd_, frame)) End(Lost());
    unanswered_.push_back({Kind::Ahead, ++tickets_});
    return tickets_;
  }

  // The answer of the query sent ahead as `ticket` to the helper of `epoch`, waited for.
  std::string Take(std::uint64_t ticket, std::uint64_t epoch) {
    if (!Mine()) throw DbError(kEnded);
    const std::lock_guard lock(mutex_);
    if (fd_ < 0 || epoch != epoch_) throw DbError(kEnded);
    if (aheads_.count(ticket) == 0) CollectUntil(Kind::Ahead, ticket);
    const Answered answer = std::move(aheads_[ticket]);
    aheads_.erase(ticket);
    return Outcome(answer);
  }

  // Nobody will take the answer of the query sent ahead as `ticket`.
  void Unwanted(std::uint64_t ticket) {
    if (!Mine()) return;
    const std::lock_guard lock(mutex_);
    if (aheads_.erase(ticket) == 0) unwanted_.insert(ticket);
  }

  // Forgets the outcome of an attach nobody will ask for (closed before it settled).
  void Forget(std::uint32_t handle) {
    if (!Mine()) return;
    const std::lock_guard lock(mutex_);
    settled_.erase(handle);
  }

  static constexpr const char* kEnded = "Процесс СУБД, в котором была открыта база данных, завершен";

  // Whether the helper of `epoch` still runs. One that ended between two calls (killed, out of
  // memory) is seen here, so that the next call starts another instead of failing.
  bool Serves(std::uint64_t epoch) {
    if (!Mine()) return false;
    const std::lock_guard lock(mutex_);
    if (fd_ < 0 || epoch != epoch_) return false;
    pollfd p{fd_, POLLRDHUP, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
      Stop();
      return false;
    }
    return true;
  }

  std::uint32_t NewHandle() { return ++handles_; }

  // Ends the helper as its host's end would: it detaches, removes its lock folder and exits.
  void Finish() noexcept {
    if (!Mine()) return;
    const std::lock_guard lock(mutex_);
    if (fd_ < 0) return;
    ForgetFd(fd_);
    ::close(fd_);
    fd_ = -1;
    Reap(std::chrono::seconds(5));
    Stop();
  }

 private:
  void Start() {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      if (errno == ENOMEM || errno == ENOBUFS) throw std::bad_alloc();
      throw DbError("Не удалось создать канал к процессу СУБД: " + os::ErrorText(errno));
    }
    // Descriptor 3 itself would stay closed on exec: the helper's end moves elsewhere first.
    if (pair[1] == kHelperFd) {
      const int moved = ::fcntl(pair[1], F_DUPFD_CLOEXEC, kHelperFd + 1);
      ::close(pair[1]);
      pair[1] = moved;
    }
    int err = 0;
    const pid_t pid = pair[1] < 0 ? -1 : SpawnHelper(program_, pair[1], err);
    if (pair[1] < 0) err = errno;
    ::close(pair[1]);
    if (pid < 0) {
      ::close(pair[0]);
      if (err == ENOMEM || err == EAGAIN) throw std::bad_alloc();
      throw DbError("Не удалось запустить процесс СУБД " + program_ + ": " + os::ErrorText(err));
    }
    fd_ = pair[0];
    pid_ = pid;
    exitedUnstarted_ = false;
    static std::atomic<std::uint64_t> epochs{0};
    epoch_ = ++epochs;
    RememberFd(fd_);
    std::string hello;
    if (!Answer(hello)) {
      // Under an address-space limit, a helper the loader could not map has run short of memory.
      const std::string reason = Lost();
      if (exitedUnstarted_ && os::AddressSpaceLeft() != UINT64_MAX) {
        Stop();
        throw std::bad_alloc();
      }
      End(reason);
    }
    wire::Reader reader(hello);
    if (static_cast<wire::Op>(reader.U8()) != wire::Op::Hello) End("процесс СУБД ответил не так, как ожидалось");
    lockFolder_ = reader.Text();
    lockShared_ = reader.U8() != 0;
  }

  // Waits for one frame: false when the helper is gone or did not answer in time (why_ says which).
  // An answer usually comes within a moment: it is waited for awake that long, then asleep.
  bool Answer(std::string& body) {
    Clock::duration waited{};
    Clock::time_point last = Clock::now();
    const Clock::time_point awake = last + kAwake;
    for (;;) {
      if (inbox_.size() >= 4) {
        const std::uint32_t length = wire::FrameLength(inbox_.data());
        if (length > wire::kMaxFrame) {
          why_ = Why::Gone;
          return false;
        }
        if (inbox_.size() >= 4 + std::size_t{length}) {
          body = inbox_.substr(4, length);
          inbox_.erase(0, 4 + std::size_t{length});
          return true;
        }
      }
      char buffer[64 << 10];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        inbox_.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        why_ = Why::Gone;
        return false;
      }
      if (Clock::now() < awake) continue;
      pollfd p{fd_, POLLIN, 0};
      const int ready = ::poll(&p, 1, 1000);
      const Clock::time_point now = Clock::now();
      // A host stopped meanwhile (Ctrl+Z, a debugger, a machine asleep) did not wait for the engine.
      waited += std::min<Clock::duration>(now - last, std::chrono::seconds(2));
      last = now;
      if (ready < 0 && errno != EINTR) {
        why_ = Why::Gone;
        return false;
      }
      if (ready == 0 && waited >= kAnswerWithin) {
        why_ = Why::Late;
        return false;
      }
    }
  }

  // Why the helper failed the call, in the user's words.
  std::string Lost() {
    if (why_ == Why::Late) {
      std::string text = "СУБД не ответила за " +
                         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kAnswerWithin).count()) +
                         " секунд";
      if (lockShared_)
        text += ": ее папку блокировок " + lockFolder_ +
                " (переменная FIREBIRD_LOCK) держит другой процесс, который работает с базой данных и не продолжает "
                "работу (остановлен или прерван). Процесс СУБД этой программы завершен; повторите проверку, когда "
                "тот процесс продолжит работу или завершится, или уберите переменную FIREBIRD_LOCK";
      else
        text += ". Процесс СУБД этой программы завершен; следующая проверка запустит его заново";
      return text;
    }
    const std::optional<int> status = Reap(std::chrono::seconds(1));
    std::string text = "Процесс СУБД " + program_ + " завершился";
    if (status && WIFSIGNALED(*status)) {
      text += " аварийно (" + SignalName(WTERMSIG(*status)) + ")";
      if (WTERMSIG(*status) == SIGBUS && !lockFolder_.empty())
        text += ": вероятно, закончилось место в папке блокировок СУБД " + lockFolder_;
    } else if (status && WIFEXITED(*status) && WEXITSTATUS(*status) == 127) {
      exitedUnstarted_ = true;
      text += ": программа не запустилась (нет файла, нет права его выполнять или недостаточно памяти)";
    } else if (status && WIFEXITED(*status)) {
      text += " с кодом " + std::to_string(WEXITSTATUS(*status));
    }
    return text + ". Следующая проверка запустит его заново";
  }

  // The helper's end, within `within`: its status, or none (still running, or reaped by the host: one
  // that ignores SIGCHLD, or waits for any child).
  std::optional<int> Reap(Clock::duration within) {
    if (pid_ < 0) return std::nullopt;
    const Clock::time_point until = Clock::now() + within;
    for (;;) {
      int status = 0;
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        return status;
      }
      if (r < 0 && errno != EINTR) {
        pid_ = -1;
        return std::nullopt;
      }
      if (Clock::now() >= until) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Ends the helper and its attachments; the next request starts another.
  void Stop() noexcept {
    if (pid_ >= 0) {
      ::kill(pid_, SIGKILL);
      Reap(std::chrono::seconds(5));
      pid_ = -1;
    }
    if (fd_ >= 0) {
      ForgetFd(fd_);
      ::close(fd_);
      fd_ = -1;
    }
    epoch_ = 0;
    why_ = Why::Gone;
    unanswered_.clear();
    settled_.clear();
    failed_.clear();
    aheads_.clear();
    unwanted_.clear();
    inbox_.clear();
  }

  [[noreturn]] void End(const std::string& reason) {
    Stop();
    throw DbError(reason);
  }

  struct Answered {
    wire::Outcome outcome;
    std::string body;  // after the outcome: the answer, or the reason
  };

  static Answered Settled(const std::string& body) {
    wire::Reader reader(body);
    const auto outcome = static_cast<wire::Outcome>(reader.U8());
    return {outcome, outcome == wire::Outcome::Done ? body.substr(1) : reader.Text()};
  }

  std::string Outcome(const Answered& answer) {
    if (answer.outcome == wire::Outcome::Done) return answer.body;
    if (answer.outcome == wire::Outcome::OutOfMemory) {
      // An engine whose allocation failed is not to be trusted any more: the next call gets a new one.
      Stop();
      throw std::bad_alloc();
    }
    throw DbError(answer.body);
  }

  // Reads the answers of the requests sent before, up to `handle`'s attach (0: all of them).
  void Collect(std::uint32_t handle) { CollectUntil(Kind::Attach, handle); }

  // Reads the answers of the requests sent before, up to the one of `kind` and `id` (id 0: all).
  void CollectUntil(Kind kind, std::uint64_t id) {
    while (!unanswered_.empty()) {
      std::string body;
      if (!Answer(body)) End(Lost());
      const Unanswered answered = unanswered_.front();
      unanswered_.pop_front();
      switch (answered.kind) {
        case Kind::Posted:
          if (Settled(body).outcome != wire::Outcome::Done) failed_.insert(static_cast<std::uint32_t>(answered.id));
          break;
        case Kind::Attach:
          settled_[static_cast<std::uint32_t>(answered.id)] = Settled(body);
          break;
        case Kind::Ahead:
          if (unwanted_.erase(answered.id) == 0) aheads_[answered.id] = Settled(body);
          break;
      }
      if (id != 0 && answered.kind == kind && answered.id == id) return;
    }
    if (id == 0) return;
    if ((kind == Kind::Attach && settled_.count(static_cast<std::uint32_t>(id)) == 0) ||
        (kind == Kind::Ahead && aheads_.count(id) == 0))
      throw DbError(kEnded);
  }

  enum class Why { Gone, Late };
  const std::string program_;
  const pid_t owner_ = ::getpid();
  std::mutex mutex_;
  int fd_ = -1;
  pid_t pid_ = -1;
  std::uint64_t epoch_ = 0;
  std::string lockFolder_;
  bool lockShared_ = false;
  Why why_ = Why::Gone;
  bool exitedUnstarted_ = false;  // the last helper ended with the loader's 127
  std::atomic<std::uint32_t> handles_{0};
  struct Unanswered {
    Kind kind;
    std::uint64_t id;  // the attachment's handle; an Ahead's ticket
  };
  std::deque<Unanswered> unanswered_;          // requests sent, in order
  std::map<std::uint32_t, Answered> settled_;  // the attaches' answers, read while waiting for others
  std::set<std::uint32_t> failed_;             // attachments a posted request failed
  std::map<std::uint64_t, Answered> aheads_;   // the answers of queries sent ahead
  std::set<std::uint64_t> unwanted_;           // queries sent ahead that nobody will take
  std::uint64_t tickets_ = 0;
  std::string inbox_;                          // what has come of the next answers
};

// The helpers of this process by program. A child of a fork starts with none: its parent's links,
// their locks perhaps held by threads the child does not have, are left as they are.
struct Links {
  pid_t pid = ::getpid();
  std::mutex mutex;
  std::vector<std::pair<std::string, Link*>> links;
};

std::atomic<Links*> g_links{nullptr};

Link& LinkTo(const std::string& program) {
  Links* links = g_links.load();
  while (links == nullptr || links->pid != ::getpid()) {
    auto* fresh = new Links;
    if (g_links.compare_exchange_strong(links, fresh)) {
      links = fresh;
      break;
    }
    delete fresh;
  }
  const std::lock_guard lock(links->mutex);
  for (auto& [name, link] : links->links)
    if (name == program) return *link;
  links->links.emplace_back(program, new Link(program));
  return *links->links.back().second;
}

std::string HelperProgram() { return os::ModuleDir() + "/" + kHelperName; }

}  // namespace

void EndEngines() noexcept {
  Links* links = g_links.load();
  if (links == nullptr || links->pid != ::getpid()) return;
  std::vector<Link*> all;
  {
    const std::lock_guard lock(links->mutex);
    for (auto& [name, link] : links->links) all.push_back(link);
  }
  for (Link* link : all) link->Finish();
}

namespace {

// A request that needs no attachment: a helper is started where none runs.
std::string Request(Link& link, const std::string& frame) {
  std::uint64_t epoch = 0;
  return *link.Ask(frame, epoch);
}

}  // namespace

struct Database::Impl {
  Link* link = nullptr;
  std::uint64_t epoch = 0;  // of the helper that holds the attachment
  std::uint32_t handle = 0;
  bool open = false;
  bool settled = true;  // the attach's outcome is known
  bool explicitTx = false;
  bool outOfMemory = false;
  std::string path;
  std::optional<std::pair<dev_t, ino_t>> file;  // the file opened, when the database is one

  void Require() {
    if (!open) throw DbError("Database is not open");
    if (settled) return;
    try {
      link->Settle(handle, epoch);
    } catch (const std::bad_alloc&) {
      open = false;
      settled = true;
      outOfMemory = true;
      throw;
    } catch (...) {
      open = false;
      settled = true;
      throw;
    }
    settled = true;
  }

  // A request about this attachment; its answer's body.
  std::string Ask(wire::Writer& w) {
    Require();
    std::uint64_t of = epoch;
    std::optional<std::string> answer;
    try {
      answer = link->Ask(w.Frame(), of);
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
      throw;
    }
    if (!answer) throw DbError(Link::kEnded);
    return std::move(*answer);
  }
  wire::Writer Start(wire::Op op) const {
    wire::Writer w;
    w.U8(static_cast<std::uint8_t>(op)).U32(handle);
    return w;
  }
};

Database::Database() : impl_(std::make_unique<Impl>()) {}

Database::~Database() { Close(); }

void Database::Open(const ConnectParams& params) { Attach(params, false); }

void Database::StartOpen(const ConnectParams& params) { Start(params, false); }

void Database::Settle() { impl_->Require(); }

void Database::Attach(const ConnectParams& params, bool ownCopy) {
  Start(params, ownCopy);
  impl_->Require();
}

void Database::Start(const ConnectParams& params, bool ownCopy) {
  Close();
  Link& link = LinkTo(HelperProgram());
  const std::uint32_t handle = link.NewHandle();
  wire::Writer w;
  w.U8(static_cast<std::uint8_t>(wire::Op::Open)).U32(handle).Connect(params).U8(ownCopy ? 1 : 0);
  struct stat st {};
  const bool isFile = ::stat(params.database.c_str(), &st) == 0;
  impl_->epoch = link.Send(w.Frame(), handle);
  impl_->link = &link;
  impl_->handle = handle;
  impl_->open = true;
  impl_->settled = false;
  impl_->explicitTx = false;
  impl_->outOfMemory = false;
  impl_->path = params.database;
  if (isFile) impl_->file = std::pair{st.st_dev, st.st_ino};
  else impl_->file.reset();
}

bool Database::EngineOutOfMemory() const { return impl_->outOfMemory; }

bool Database::Lost() const {
  return impl_->open && (!impl_->link->Serves(impl_->epoch) || impl_->link->Failed(impl_->handle));
}

std::string Database::Close() noexcept {
  if (!impl_->open) return {};
  impl_->open = false;
  impl_->explicitTx = false;
  struct Unsettled {
    Impl& impl;
    ~Unsettled() {
      if (!impl.settled) impl.link->Forget(impl.handle);
      impl.settled = true;
    }
  } forget{*impl_};
  try {
    wire::Writer w = impl_->Start(wire::Op::Close);
    std::uint64_t epoch = impl_->epoch;
    const std::optional<std::string> answer = impl_->link->Ask(w.Frame(), epoch);
    if (!answer) return {};  // gone with its helper
    return wire::Reader(*answer).Text();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Firebird error";
  }
}

bool Database::IsOpen() const { return impl_->open; }

bool Database::EndReads() noexcept {
  if (!impl_->open || impl_->explicitTx) return true;
  try {
    impl_->Require();
    // Nobody waits for its answer: a failure marks the attachment (Lost), which is then not used.
    wire::Writer w = impl_->Start(wire::Op::EndReads);
    return impl_->link->Post(w.Frame(), impl_->handle, impl_->epoch);
  } catch (...) {
    return false;
  }
}

std::uint64_t Database::QueryAhead(std::string_view sql, const Params& params) {
  if (!impl_->open) throw DbError("Database is not open");
  wire::Writer w = impl_->Start(wire::Op::Query);
  w.Text(sql).Params(params);
  const std::uint64_t ticket = impl_->link->Ahead(w.Frame(), impl_->epoch);
  if (ticket == 0) throw DbError(Link::kEnded);
  return ticket;
}

Rows Database::Take(std::uint64_t ticket) {
  impl_->Require();
  std::string answer;
  try {
    answer = impl_->link->Take(ticket, impl_->epoch);
  } catch (const std::bad_alloc&) {
    impl_->outOfMemory = true;
    throw;
  }
  auto data = std::make_shared<ResultData>();
  wire::Reader(answer).Result(*data);
  return Rows(std::move(data));
}

void Database::Unwanted(std::uint64_t ticket) noexcept {
  if (impl_->link != nullptr) impl_->link->Unwanted(ticket);
}

Rows Database::Query(std::string_view sql, const Params& params) {
  wire::Writer w = impl_->Start(wire::Op::Query);
  w.Text(sql).Params(params);
  const std::string answer = impl_->Ask(w);
  auto data = std::make_shared<ResultData>();
  wire::Reader(answer).Result(*data);
  return Rows(std::move(data));
}

std::int64_t Database::Execute(std::string_view sql, const Params& params) {
  wire::Writer w = impl_->Start(wire::Op::Execute);
  w.Text(sql).Params(params);
  return wire::Reader(impl_->Ask(w)).I64();
}

void Database::Begin() {
  wire::Writer w = impl_->Start(wire::Op::Begin);
  impl_->Ask(w);
  impl_->explicitTx = true;
}

void Database::Commit() {
  wire::Writer w = impl_->Start(wire::Op::Commit);
  impl_->explicitTx = false;
  impl_->Ask(w);
}

void Database::Rollback() {
  wire::Writer w = impl_->Start(wire::Op::Rollback);
  impl_->explicitTx = false;
  impl_->Ask(w);
}

bool Database::InTransaction() const { return impl_->explicitTx; }

bool Database::ReadOnly() const {
  wire::Writer w = impl_->Start(wire::Op::ReadOnly);
  return wire::Reader(impl_->Ask(w)).U8() != 0;
}

bool Database::FileReplaced() const {
  if (!impl_->file) return false;
  struct stat st {};
  return ::stat(impl_->path.c_str(), &st) == 0 && std::pair{st.st_dev, st.st_ino} != *impl_->file;
}

namespace {

void AskMark(wire::Op op, const ConnectParams& params, bool readOnly) {
  wire::Writer w;
  w.U8(static_cast<std::uint8_t>(op)).Connect(params).U8(readOnly ? 1 : 0);
  Request(LinkTo(HelperProgram()), w.Frame());
}

}  // namespace

void SetReadOnly(const ConnectParams& params, bool readOnly) { AskMark(wire::Op::SetReadOnly, params, readOnly); }

namespace {

// The copy an import changes, removed at the end unless told to keep it. It is a hidden file of the
// program's own, held locked while the import runs: one nobody holds was left by an import that was
// killed, and the next import removes it.
struct TemporaryFile {
  std::string path;
  int fd = -1;
  bool keep = false;
  ~TemporaryFile() {
    if (!keep && !path.empty()) ::unlink(path.c_str());
    if (fd >= 0) ::close(fd);
  }
};

// Changes of one database file take turns: each copies the file the one before put in place, so
// none is lost to a later rename. The turn is the lock of the file's folder, which the engine never
// takes; a change that does not get it within a minute is not made.
class ChangeTurn {
 public:
  explicit ChangeTurn(const std::string& folder) : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) throw DbError("Не удалось открыть папку " + folder + ": " + os::ErrorText(errno));
    for (int waited = 0; ::flock(fd_, LOCK_EX | LOCK_NB) != 0; ++waited) {
      if (errno != EWOULDBLOCK || waited == kTries) {
        const int err = errno;
        ::close(fd_);
        throw DbError(err == EWOULDBLOCK ? "справочную базу данных в папке " + folder +
                                               " уже изменяет другая программа; изменения не внесены, повторите позже"
                                         : "Не удалось заблокировать папку " + folder + ": " + os::ErrorText(err));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs));
    }
  }
  ~ChangeTurn() { ::close(fd_); }
  ChangeTurn(const ChangeTurn&) = delete;
  ChangeTurn& operator=(const ChangeTurn&) = delete;

 private:
  static constexpr int kPauseMs = 50, kTries = 60 * 1000 / kPauseMs;
  int fd_;
};

}  // namespace

void ChangeReadOnlyDatabase(const ConnectParams& params, const std::function<bool(Database&)>& change) {
  const std::string& path = params.database;
  const ChangeTurn turn(os::ExtractFileDir(path).empty() ? "." : os::ExtractFileDir(path));
  const int source = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st {};
  if (source < 0 || ::fstat(source, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = source < 0 ? errno : os::kNotRegularFile;
    if (source >= 0) ::close(source);
    throw DbError("Не удалось открыть файл " + path + ": " + os::ErrorText(err));
  }
  const std::string dir = os::ExtractFileDir(path), name = os::ExtractFileName(path);
  const std::string folder = dir.empty() ? "." : dir;
  os::RemoveAbandoned(folder, [&name](std::string_view meant) { return meant == name; }, os::CutCopies::Keep);
  TemporaryFile copy;
  copy.fd = os::CreateHeldFile(path, 0600, copy.path);
  if (copy.fd < 0) {
    const int err = errno;
    ::close(source);
    throw DbError("Справочная база данных " + path +
                  " доступна только для чтения; изменить ее может только пользователь с правом записи в папку " +
                  folder + " (владелец установки): " + os::ErrorText(err));
  }
  const bool copied = os::CopyAll(source, copy.fd) &&
                      ::fchmod(copy.fd, st.st_mode & 0777) == 0 && ::fsync(copy.fd) == 0;
  const int err = errno;
  ::close(source);
  if (!copied) throw DbError("Не удалось записать копию файла " + path + ": " + os::ErrorText(err));

  // Nobody else has the copy open: it may be written whatever the engine's lock folder.
  ConnectParams copyParams = params;
  copyParams.database = copy.path;
  AskMark(wire::Op::ChangeReadOnly, copyParams, false);
  {
    Database db;
    db.Attach(copyParams, true);
    const bool keep = change(db);
    const std::string closed = db.Close();
    if (!closed.empty()) throw DbError(closed);
    if (!keep) return;
  }
  AskMark(wire::Op::ChangeReadOnly, copyParams, true);
  if (::rename(copy.path.c_str(), path.c_str()) != 0)
    throw DbError("Не удалось заменить файл " + path + ": " + os::ErrorText(errno));
  copy.keep = true;
}

}  // namespace rovlak::db
