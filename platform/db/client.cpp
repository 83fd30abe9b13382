// db::Database as the library's hosts get it: the database engine runs in a helper process of ours
// (RovlakDb, beside the code), one per host process, started at the first attach and ended with the
// host. The host's environment, signals, exit and address space stay as the host made them, and
// nothing the engine does (waiting for a lock table, dying of SIGBUS, running short of memory) ends
// the host: the helper is ended instead and the call fails with the reason.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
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
#include "platform/db/trust.h"
#include "platform/db/wire.h"
#include "platform/os/held_files.h"
#include "platform/os/os.h"

extern char** environ;

namespace rovlak::db {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kHelperName = "RovlakDb";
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

[[noreturn]] void HelperShortOfMemory() {
  os::NoteHelperShortOfMemory(os::kHelperAddressSpace);
  throw std::bad_alloc();
}

// A helper killed by its control group's memory limit (the kernel's SIGKILL, counted by the group):
// the check ran short of memory, as one that ran short in the host.
bool EndedForMemory(const os::ChildEnd& end, std::uint64_t killsBefore) {
  if (end.state != os::ChildEnd::Ended || end.signal != SIGKILL || os::MemoryKills() <= killsBefore)
    return false;
  os::NoteHelperKilledForMemory();
  return true;
}

// One helper: its process, its socket, and what it said of its lock folder. Every request has an id,
// which its answer carries: the helper that holds an attachment is the one that answered requests
// from firstId_ on, and the attachment is known by its Open's id.
class Link {
 public:
  explicit Link(std::string program) : program_(std::move(program)) {}
  ~Link() = delete;  // kept for the process's life: a child of a fork may hold one in its parent's state

  // A child of a fork never uses its parent's link: its socket is the parent's (closed in the child
  // at the fork, its number free for anything), its helper the parent's, and its lock may have been
  // held by a thread the child does not have. Looked at before the lock.
  bool Mine() const { return owner_ == ::getpid(); }

  // Sends a request; its id. `about` 0: a helper is started where none runs; else the request is
  // about the attachment opened as `about`, and none is sent (0) where that helper is gone. A
  // `watched` request's answer is taken by nobody: a failure it answers marks the attachment
  // (Failed). Throws DbError with the reason (the helper is ended where it failed) or std::bad_alloc.
  std::uint64_t Send(wire::Writer& w, std::uint64_t about, bool watched = false) {
    if (!Mine()) return 0;
    const std::lock_guard lock(mutex_);
    KeepOnlyOwn();
    if (about != 0 && !Current(about)) return 0;
    if (socket_ < 0) Start();
    const std::uint64_t id = nextId_++;
    pending_[id] = {watched, about, false, {}, {}};
    if (!os::WriteAll(socket_, w.Frame(id))) Fail(Got::Gone);
    return id;
  }

  // The answer of request `id` after its outcome, waited for; thrown where it failed.
  std::string Take(std::uint64_t id) {
    if (!Mine()) throw DbError(kEnded);
    const std::lock_guard lock(mutex_);
    KeepOnlyOwn();
    const auto it = pending_.find(id);  // gone with its helper where none is
    if (it == pending_.end() || it->second.dropped) throw DbError(kEnded);
    while (!it->second.answered) File();
    const Pending answer = std::move(it->second);
    pending_.erase(it);
    return Outcome(answer);
  }

  // Nobody will take the answer of request `id`.
  void Unwanted(std::uint64_t id) {
    if (!Mine()) return;
    const std::lock_guard lock(mutex_);
    if (const auto it = pending_.find(id); it != pending_.end() && it->second.answered) pending_.erase(it);
    else if (it != pending_.end()) it->second = {true, 0, false, {}, {}};
  }

  bool Failed(std::uint64_t attachment) {
    if (!Mine()) return true;
    const std::lock_guard lock(mutex_);
    return failed_.count(attachment) != 0;
  }

  static constexpr const char* kEnded = "Процесс СУБД, в котором была открыта база данных, завершен";

  // Whether the helper of the attachment still runs. One that ended between two calls (killed, out
  // of memory) is seen here, so that the next call starts another instead of failing.
  bool Serves(std::uint64_t attachment) {
    if (!Mine()) return false;
    const std::lock_guard lock(mutex_);
    KeepOnlyOwn();
    if (!Current(attachment)) return false;
    pollfd p{socket_, POLLRDHUP, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
      Stop();
      return false;
    }
    return true;
  }

  // Ends the helper as its host's end would: it detaches, removes its lock folder and exits.
  void Finish() noexcept {
    if (!Mine()) return;
    const std::lock_guard lock(mutex_);
    KeepOnlyOwn();
    if (socket_ >= 0) Stop(true);
  }

 private:
  enum class Got { Frame, Gone, Late };

  // A request whose answer is not yet taken: kept once it comes, or, dropped, looked at and dropped.
  struct Pending {
    bool dropped = false;
    std::uint64_t about = 0;  // the attachment a dropped request's failure marks, or 0
    bool answered = false;
    wire::Outcome outcome{};
    std::string body;  // after the outcome: the answer, or the reason
  };

  // Whether request `id` went to the helper that runs.
  bool Current(std::uint64_t id) const { return socket_ >= 0 && id >= firstId_; }

  // A socket the host closed is given up without a word to it: the helper ends as its end closed.
  void KeepOnlyOwn() noexcept {
    if (socket_ >= 0 && !os::Own(socket_)) Stop(true);
  }

  // Reads the next answer.
  void File() {
    std::string body;
    if (const Got got = Answer(body); got != Got::Frame) Fail(got);
    wire::Reader reader(body);
    const auto it = pending_.find(reader.U64());
    if (it == pending_.end()) End("процесс СУБД ответил не так, как ожидалось");
    Pending& pending = it->second;
    pending.outcome = static_cast<wire::Outcome>(reader.U8());
    pending.body = pending.outcome == wire::Outcome::Done ? reader.Rest() : reader.Text();
    pending.answered = !pending.dropped;
    if (pending.answered) return;
    if (pending.outcome != wire::Outcome::Done && pending.about != 0) failed_.insert(pending.about);
    pending_.erase(it);
  }

  void Start() {
    if (program_.front() != '/')
      throw DbError("Не удалось определить папку библиотеки Rovlak, в которой лежит программа " + std::string(kHelperName) +
                    ": процесс СУБД не запущен");
    if (const std::string refused = InstallRefusal(program_); !refused.empty()) throw DbError(refused);
    // Under an address-space limit, which the helper inherits, too small for it to start.
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < os::kHelperAddressSpace)
      HelperShortOfMemory();
    memoryKills_ = os::MemoryKills();
    int pair[2];
    if (!os::OwnSocketPair(pair)) {
      if (errno == ENOMEM || errno == ENOBUFS) throw std::bad_alloc();
      throw DbError("Не удалось создать канал к процессу СУБД: " + os::ErrorText(errno));
    }
    socket_ = pair[0];
    // Standard input, output and error of its own: nothing it writes reaches a capture of the host's.
    helper_ = os::StartChild(program_, {os::kNullDevice, os::kNullDevice, os::kNullDevice, pair[1]}, environ,
                             {.folder = "/", .ownGroup = true});
    const int err = errno;
    os::CloseOwn(pair[1]);
    if (helper_ < 0) {
      Stop();
      if (err == ENOMEM) HelperShortOfMemory();
      throw DbError("Не удалось запустить процесс СУБД " + program_ + ": " + os::StartErrorText(err));
    }
    firstId_ = nextId_;
    served_ = false;
    std::string hello;
    if (const Got got = Answer(hello); got != Got::Frame) Fail(got, true);
    // The build's id comes first, whatever else another build's helper would say.
    try {
      wire::Reader reader(hello);
      if (reader.U64() == 0 && reader.Text() == wire::BuildId()) {
        lockFolder_ = reader.Text();
        lockShared_ = reader.U8() != 0;
        return;
      }
    } catch (const DbError&) {
    }
    End("Программа " + program_ +
        " относится к другой сборке, чем библиотека Rovlak: установку заменили, пока работала программа, "
        "которая ее использует. Запустите эту программу заново");
  }

  // Waits for one frame. An answer usually comes within a moment: it is waited for awake that long,
  // then asleep.
  Got Answer(std::string& body) {
    Clock::duration waited{};
    Clock::time_point last = Clock::now();
    const Clock::time_point awake = last + kAwake;
    const std::unique_ptr<char[]> buffer(new char[os::kChunk]);  // not on a host thread's stack, which may be small
    for (;;) {
      if (inbox_.size() >= 4) {
        const std::uint32_t length = wire::FrameLength(inbox_.data());
        if (length > wire::kMaxFrame) return Got::Gone;
        if (inbox_.size() >= 4 + std::size_t{length}) {
          body = inbox_.substr(4, length);
          inbox_.erase(0, 4 + std::size_t{length});
          return Got::Frame;
        }
      }
      const ssize_t n = ::recv(socket_, buffer.get(), os::kChunk, MSG_DONTWAIT);
      if (n > 0) {
        inbox_.append(buffer.get(), static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) return Got::Gone;
      if (Clock::now() < awake) continue;
      pollfd p{socket_, POLLIN, 0};
      const int ready = ::poll(&p, 1, 1000);
      const Clock::time_point now = Clock::now();
      // A host stopped meanwhile (Ctrl+Z, a debugger, a machine asleep) did not wait for the engine.
      waited += std::min<Clock::duration>(now - last, std::chrono::seconds(2));
      last = now;
      if (ready < 0 && errno != EINTR) return Got::Gone;
      if (ready == 0 && waited >= kAnswerWithin) return Got::Late;
    }
  }

  // Ends the helper and throws why it failed the call, in the user's words. `starting`: it failed
  // before its first word.
  [[noreturn]] void Fail(Got why, bool starting = false) {
    if (why == Got::Late)
      End("СУБД не ответила за " +
          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kAnswerWithin).count()) + " секунд" +
          (lockShared_ ? ": ее папку блокировок " + lockFolder_ +
                             " (переменная FIREBIRD_LOCK) держит другой процесс, который работает с базой данных и не "
                             "продолжает работу (остановлен или прерван). Процесс СУБД этой программы завершен; "
                             "повторите проверку, когда тот процесс продолжит работу или завершится, или уберите "
                             "переменную FIREBIRD_LOCK"
                       : ". Процесс СУБД этой программы завершен; следующая проверка запустит его заново"));
    const os::ChildEnd end = os::AwaitChild(helper_, 1000);
    Stop();
    if (EndedForMemory(end, memoryKills_)) throw std::bad_alloc();
    const bool ended = end.state == os::ChildEnd::Ended;
    std::string text = "Процесс СУБД " + program_ + " завершился";
    if (const std::string limit = os::HelperTaskLimitText(); !limit.empty() && !(ended && end.signal == 0 && end.code == 0))
      throw DbError(text + ": " + limit + ". Следующая проверка запустит его заново");
    if (ended && end.signal != 0) {
      text += " аварийно (" + SignalName(end.signal) + ")";
      if (end.signal == SIGBUS && !lockFolder_.empty())
        text += ": вероятно, закончилось место в папке блокировок СУБД " + lockFolder_;
    } else if (ended && end.code == 127) {
      // Under an address-space limit, a helper the loader could not map has run short of memory.
      if (starting && os::AddressSpaceLeft() != UINT64_MAX) HelperShortOfMemory();
      text += ": программа не запустилась (нет файла, нет права его выполнять или недостаточно памяти)";
    } else if (ended) {
      text += " с кодом " + std::to_string(end.code);
    }
    throw DbError(text + ". Следующая проверка запустит его заново");
  }

  // Ends the helper and its attachments; the next request starts another. `gently`: the helper is let
  // end as its socket's end closes (it detaches and removes its lock folder) before it is ended.
  void Stop(bool gently = false) noexcept {
    if (socket_ >= 0) os::CloseOwn(socket_);
    if (gently) os::AwaitChild(helper_, 5000);
    os::SignalChild(helper_, SIGKILL);
    os::AwaitChild(helper_, 5000);
    os::ReleaseChild(helper_);
    helper_ = socket_ = -1;
    pending_.clear();
    failed_.clear();
    inbox_.clear();
  }

  [[noreturn]] void End(const std::string& reason) {
    Stop();
    throw DbError(reason);
  }

  std::string Outcome(const Pending& answer) {
    if (answer.outcome == wire::Outcome::Done) {
      served_ = true;
      return answer.body;
    }
    if (answer.outcome == wire::Outcome::OutOfMemory) {
      // An engine whose allocation failed is not to be trusted any more: the next call gets a new one.
      Stop();
      // One that did nothing yet under the address-space limit it inherits could not start in it.
      if (!served_ && os::AddressSpaceLeft() != UINT64_MAX) HelperShortOfMemory();
      throw std::bad_alloc();
    }
    throw DbError(answer.body);
  }

  const std::string program_;
  const pid_t owner_ = ::getpid();
  std::mutex mutex_;
  int socket_ = -1;  // the library's own (os::Own)
  int helper_ = -1;  // os::StartChild's
  std::uint64_t nextId_ = 1;
  std::uint64_t firstId_ = 1;  // of the helper that runs
  std::string lockFolder_;
  bool lockShared_ = false;
  bool served_ = false;            // the helper has answered a request with its outcome
  std::uint64_t memoryKills_ = 0;  // of the control group's memory limits when the helper started
  std::map<std::uint64_t, Pending> pending_;  // sent, their answers not taken
  std::set<std::uint64_t> failed_;            // attachments a dropped request failed
  std::string inbox_;                         // what has come of the next answers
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

// Relative where the library's folder is not known: no such helper is ever started.
std::string HelperProgram() {
  const std::string dir = os::ModuleDir();
  return dir.empty() ? kHelperName : dir + "/" + kHelperName;
}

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
std::string Request(Link& link, wire::Writer& w) { return link.Take(link.Send(w, 0)); }

}  // namespace

struct Database::Impl {
  Link* link = nullptr;
  std::uint64_t attachment = 0;  // its Open's id
  bool open = false;
  bool settled = true;  // the attach's outcome is known
  bool explicitTx = false;
  bool outOfMemory = false;
  std::string path;
  std::optional<std::pair<dev_t, ino_t>> file;  // the file opened, when the database is one

  void Require() {
    if (!open) throw DbError("Database is not open");
    if (settled) return;
    settled = true;
    try {
      link->Take(attachment);
    } catch (const std::bad_alloc&) {
      open = false;
      outOfMemory = true;
      throw;
    } catch (...) {
      open = false;
      throw;
    }
  }

  // The answer of a request about this attachment, taken now or later.
  std::uint64_t Send(wire::Writer& w, bool watched = false) {
    const std::uint64_t id = link->Send(w, attachment, watched);
    if (id == 0) throw DbError(Link::kEnded);
    return id;
  }
  std::string Take(std::uint64_t id) {
    try {
      return link->Take(id);
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
      throw;
    }
  }
  std::string Ask(wire::Writer& w) {
    Require();
    return Take(Send(w));
  }
  wire::Writer Start(wire::Op op) const {
    wire::Writer w;
    w.U8(static_cast<std::uint8_t>(op)).U64(attachment);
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
  wire::Writer w;
  w.U8(static_cast<std::uint8_t>(wire::Op::Open)).Connect(params).U8(ownCopy ? 1 : 0);
  struct stat st {};
  const bool isFile = ::stat(params.database.c_str(), &st) == 0;
  impl_->attachment = link.Send(w, 0);
  impl_->link = &link;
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
  return impl_->open && (!impl_->link->Serves(impl_->attachment) || impl_->link->Failed(impl_->attachment));
}

std::string Database::Close() noexcept {
  if (!impl_->open) return {};
  impl_->open = false;
  impl_->explicitTx = false;
  if (!impl_->settled) impl_->link->Unwanted(impl_->attachment);
  impl_->settled = true;
  try {
    wire::Writer w = impl_->Start(wire::Op::Close);
    const std::uint64_t id = impl_->link->Send(w, impl_->attachment);
    if (id == 0) return {};  // gone with its helper
    return wire::Reader(impl_->link->Take(id)).Text();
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
    return impl_->link->Send(w, impl_->attachment, true) != 0;
  } catch (...) {
    return false;
  }
}

std::uint64_t Database::QueryAhead(std::string_view sql, const Params& params) {
  if (!impl_->open) throw DbError("Database is not open");
  wire::Writer w = impl_->Start(wire::Op::Query);
  w.Text(sql).Params(params);
  return impl_->Send(w);
}

Rows Database::Take(std::uint64_t request) {
  impl_->Require();
  const std::string answer = impl_->Take(request);
  auto data = std::make_shared<ResultData>();
  wire::Reader(answer).Result(*data);
  return Rows(std::move(data));
}

void Database::Unwanted(std::uint64_t request) noexcept {
  if (impl_->link != nullptr) impl_->link->Unwanted(request);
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
  Request(LinkTo(HelperProgram()), w);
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
