// db::Database as the library's hosts get it: the database engine runs in a helper process of ours
// (RovlakDb, beside the code), one per host process, started at the first attach and ended with the
// host. The host's environment, signals, exit and address space stay as the host made them, and
// nothing the engine does (waiting for a lock table, dying of SIGBUS, running short of memory) ends
// the host: the helper is ended instead and the call fails with the reason. The library holds
// nothing of the helper's but its socket: the helper's first process reports on it how the engine
// ended, and a closed socket ends both.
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
#include <string>
#include <string_view>
#include <utility>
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

// What the helper is asked to do waits for another process's (wire::Outcome::Busy).
class Busy : public DbError {
 public:
  using DbError::DbError;
};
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
bool EndedForMemory(const wire::EngineEnd& end, std::uint64_t killsBefore) {
  if (end.how != wire::EngineEnd::Signalled || end.value != SIGKILL || os::MemoryKills() <= killsBefore)
    return false;
  os::NoteHelperKilledForMemory();
  return true;
}

// What a helper asked to end has to leave in (its first process kills the engine's after five
// seconds), and a little more.
constexpr Clock::duration kEndWithin = std::chrono::seconds(7);

// The environment the helper and its engine start with, which the library writes: of the host's only
// the locale's names and the language, where they are names (glibc reads a locale named by a path
// from there). No variable of the loader's, the character conversions', the locale files', ICU's,
// the allocator's, the temporary folders' or the engine's reaches a process that serves this user:
// the helper sets its engine's folders itself, as the library decided them (trust.h).
class HelperEnvironment {
 public:
  HelperEnvironment() {
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view entry = *e;
      const std::size_t eq = entry.find('=');
      if (eq != std::string_view::npos && Taken(entry.substr(0, eq), entry.substr(eq + 1))) entries_.emplace_back(entry);
    }
    for (std::string& entry : entries_) pointers_.push_back(entry.data());
    pointers_.push_back(nullptr);
  }
  char* const* Get() const { return pointers_.data(); }

 private:
  static bool Taken(std::string_view name, std::string_view value) {
    static constexpr std::string_view kLocale[] = {
        "LANG",        "LC_ALL",     "LC_CTYPE", "LC_NUMERIC", "LC_TIME",      "LC_COLLATE",     "LC_MONETARY",
        "LC_MESSAGES", "LC_PAPER",   "LC_NAME",  "LC_ADDRESS", "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"};
    const bool language = name == "LANGUAGE";
    if (language || std::find(std::begin(kLocale), std::end(kLocale), name) != std::end(kLocale))
      return value.size() < 256 && std::all_of(value.begin(), value.end(), [language](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      std::strchr("._@-", c) != nullptr || (language && c == ':');
             });
#if defined(__SANITIZE_ADDRESS__)
    // A sanitized build's helper runs under the options its tests set.
    return name == "ASAN_OPTIONS" || name == "LSAN_OPTIONS" || name == "UBSAN_OPTIONS";
#else
    return false;
#endif
  }
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

// Who the process is: a helper serves only the identity it was started with.
struct Identity {
  uid_t uid = 0, euid = 0, suid = 0;
  gid_t gid = 0, egid = 0, sgid = 0;
  static Identity Now() {
    Identity i;
    ::getresuid(&i.uid, &i.euid, &i.suid);
    ::getresgid(&i.gid, &i.egid, &i.sgid);
    return i;
  }
  bool operator==(const Identity&) const = default;
};

// The database as the helper is handed it: a file as the call's walk reached it, or, where no walk
// judged it, resolved (links, "." and ".." as the engine's open would take them); else what it names
// (a server's "host:path").
std::string DecidedDatabase(const std::string& database, const JudgedDatabase& judged) {
  if (database.empty() || database[0] != '/') return database;
  if (judged.found) return judged.path;
  const std::string resolved = os::ResolvedPath(database);
  return resolved.empty() ? database : resolved;
}

// The file the database's path names now: as a walk judged it, else as the path leads.
std::optional<std::pair<dev_t, ino_t>> NamedFile(const std::string& database, const JudgedDatabase& judged) {
  if (judged.found) return std::pair{static_cast<dev_t>(judged.device), static_cast<ino_t>(judged.inode)};
  struct stat st {};
  if (database.empty() || database[0] != '/' || ::stat(database.c_str(), &st) != 0) return std::nullopt;
  return std::pair{st.st_dev, st.st_ino};
}

// One helper, for one database: its socket, and what it said of its lock folder. Every request has
// an id, which its answer carries: the helper that holds an attachment is the one that answered
// requests from firstId_ on, and the attachment is known by its Open's id.
class Link {
 public:
  Link(std::string program, std::string database) : program_(std::move(program)), database_(std::move(database)) {}
  ~Link() = delete;  // kept for the process's life: a child of a fork may hold one in its parent's state

  // A child of a fork never uses its parent's link: its socket is the parent's (closed in the child
  // at the fork, its number free for anything), its helper the parent's, and its lock may have been
  // held by a thread the child does not have. Looked at before the lock.
  bool Mine() const { return owner_ == ::getpid(); }

  // Sends a request; its id. `about` 0: a helper is started where none runs, and the request
  // `attaches` or not; else the request is about the attachment opened as `about`, and none is sent
  // (0) where that helper is gone. A `watched` request's answer is taken by nobody: a failure it
  // answers marks the attachment (Failed). Throws DbError with the reason (the helper is ended where
  // it failed) or std::bad_alloc.
  std::uint64_t Send(wire::Writer& w, std::uint64_t about, bool watched = false, bool attaches = false) {
    if (!Mine()) return 0;
    const std::lock_guard lock(mutex_);
    KeepOnlyOwn(about == 0);
    if (about != 0 && !Current(about)) return 0;
    if (socket_ < 0) Start();
    const std::uint64_t id = nextId_++;
    const std::string& frame = w.Frame(id);
    pending_[id] = {watched, about, false, {}, {}, static_cast<wire::Op>(frame[kOpAt])};
    if (attaches) attachments_.insert(id);
    if (!wire::SendFrame(socket_, frame)) Fail(Got::Gone);
    return id;
  }

  // The attachment `id` is closed (or its close sent).
  void Detached(std::uint64_t id) {
    if (!Mine()) return;
    const std::lock_guard lock(mutex_);
    attachments_.erase(id);
  }

  // Ends the helper where it holds no attachment and waits for no answer: another database is
  // needed, and this one's helper is not.
  void EndIdle() noexcept {
    if (!Mine()) return;
    const std::lock_guard lock(mutex_);
    if (socket_ >= 0 && attachments_.empty() && pending_.empty()) Stop();
  }

  const std::string& Database() const { return database_; }

  // The answer of request `id` after its outcome, waited for; thrown where it failed.
  std::string Take(std::uint64_t id) {
    if (!Mine()) throw DbError(kEnded);
    const std::lock_guard lock(mutex_);
    KeepOnlyOwn(false);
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
    else if (it != pending_.end()) it->second = {true, 0, false, {}, {}, it->second.op};
  }

  bool Failed(std::uint64_t attachment) {
    if (!Mine()) return true;
    const std::lock_guard lock(mutex_);
    return failed_.count(attachment) != 0;
  }

  static constexpr const char* kEnded = "Процесс СУБД, в котором была открыта база данных, завершен";

  // Whether the helper of the attachment still runs. One that ended between two calls (killed, out
  // of memory) is seen here, so that the next call starts another instead of failing; how it ended
  // is kept for that call to say (TakeEnd).
  bool Serves(std::uint64_t attachment) {
    if (!Mine()) return false;
    const std::lock_guard lock(mutex_);
    KeepOnlyOwn(true);
    if (!Current(attachment)) return false;
    // Its first process reports the engine's end behind the engine's last answers, and closes the
    // socket a moment later: what has come is read before the socket is given up.
    try {
      for (pollfd p{socket_, POLLRDHUP | POLLIN, 0}; ::poll(&p, 1, 0) > 0; p.revents = 0) {
        std::string body;
        const Got got = (p.revents & POLLIN) != 0 ? Answer(body) : Got::Gone;
        if (got == Got::Frame) {
          Filed(body);
          continue;
        }
        if (got == Got::Bad) End("процесс СУБД ответил не так, как ожидалось");
        if (got == Got::Late) Fail(got);
        endSaid_ = Gone(false);
        return false;
      }
    } catch (const std::bad_alloc&) {
      // Killed for its control group's memory (EndedForMemory), which no check of this call's needs
      // to be told of any more.
      (void)os::OutOfMemoryMessage();
      endSaid_ = "Процесс СУБД " + program_ + " завершен системой, когда закончилась память контрольной группы";
      return false;
    } catch (const std::exception& e) {
      endSaid_ = e.what();
      return false;  // ended, and the helper with it
    }
    return true;
  }

  // How the helper that Serves found gone ended, once; empty where nothing is left to say.
  std::string TakeEnd() {
    if (!Mine()) return {};
    const std::lock_guard lock(mutex_);
    return std::exchange(endSaid_, std::string());
  }

  // Ends the helper as its host's end would: it detaches, removes its lock folder and exits.
  void Finish() noexcept {
    if (!Mine()) return;
    const std::lock_guard lock(mutex_);
    KeepOnlyOwn(true);
    if (socket_ >= 0) Stop(true);
  }

 private:
  enum class Got { Frame, Gone, Late, Bad };

  // A request whose answer is not yet taken: kept once it comes, or, dropped, looked at and dropped.
  struct Pending {
    bool dropped = false;
    std::uint64_t about = 0;  // the attachment a dropped request's failure marks, or 0
    bool answered = false;
    wire::Outcome outcome{};
    std::string body;  // after the outcome: the answer, or the reason
    wire::Op op{};
  };
  // Where a frame holds its request's operation: behind its length and id.
  static constexpr std::size_t kOpAt = 12;

  // Whether request `id` went to the helper that runs.
  bool Current(std::uint64_t id) const { return socket_ >= 0 && id >= firstId_; }

  // A socket the host closed is given up without a word to it: the helper ends as its end closed.
  // So is the helper of an identity the host no longer has, looked at where a call begins (`who`:
  // Serves, or a request that may start a helper): the call starts one of the identity it has now.
  // Within a call the helper itself ends at a request of another identity.
  void KeepOnlyOwn(bool who) noexcept {
    if (socket_ >= 0 && (!os::Own(socket_) || (who && !(Identity::Now() == identity_)))) Stop();
  }

  // Reads the next answer.
  void File() {
    std::string body;
    if (const Got got = Answer(body); got == Got::Bad) End("процесс СУБД ответил не так, как ожидалось");
    else if (got != Got::Frame) Fail(got);
    Filed(body);
  }

  void Filed(const std::string& body) {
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
    EngineStart decided;
    if (const std::string refused = InstallRefusal(program_, decided); !refused.empty()) throw Refused(refused);
    wire::Setup& setup = decided.setup;
    setup.database = database_;
    setup.file = !database_.empty() && database_[0] == '/';
    // A file whose locks are shared is written by engines that see each other; a server's database
    // is the server's.
    setup.writable = !setup.file || !setup.locks.empty();
    setup.firebirdConf += setup.file ? "Providers = Engine12\n" : "Providers = Remote\n";
    const HelperEnvironment environment;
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
    identity_ = Identity::Now();
    // Standard input, output and error of its own: nothing it writes reaches a capture of the host's.
    const int started =
        os::StartProgram(program_, {os::kNullDevice, os::kNullDevice, os::kNullDevice, pair[1], decided.base},
                         environment.Get(), {.folder = "/", .ownGroup = true});
    const int err = errno;
    os::CloseOwn(pair[1]);
    if (started != 0) {
      Stop();
      if (err == ENOMEM) HelperShortOfMemory();
      throw DbError("Не удалось запустить процесс СУБД " + program_ + ": " + os::StartErrorText(err));
    }
    firstId_ = nextId_;
    served_ = false;
    std::string hello;
    const Got got = Answer(hello);
    if (got == Got::Bad) hello.clear();
    else if (got != Got::Frame) Fail(got, true);
    // The build's id comes first, whatever else another build's helper would say.
    bool ours = false;
    try {
      wire::Reader reader(hello);
      ours = reader.U64() == 0 && reader.Text() == wire::BuildId();
    } catch (const DbError&) {
    }
    if (!ours)
      End("Программа " + program_ +
          " относится к другой сборке, чем библиотека Rovlak: установку заменили, пока работала программа, "
          "которая ее использует. Запустите эту программу заново");
    // What was decided goes first; the helper makes its folders as it says.
    wire::Writer w;
    w.U8(static_cast<std::uint8_t>(wire::Op::Setup)).Of(setup);
    const std::uint64_t id = nextId_++;
    if (!wire::SendFrame(socket_, w.Frame(id))) Fail(Got::Gone, true);
    std::string answer;
    if (const Got said = Answer(answer); said == Got::Bad) End("процесс СУБД ответил не так, как ожидалось");
    else if (said != Got::Frame) Fail(said, true);
    wire::Reader reader(answer);
    if (reader.U64() != id) End("процесс СУБД ответил не так, как ожидалось");
    if (static_cast<wire::Outcome>(reader.U8()) != wire::Outcome::Done) End(reader.Text());
    lockFolder_ = reader.Text();
    lockShared_ = reader.U8() != 0;
  }

  // Waits for one frame. An answer usually comes within a moment: it is waited for awake that long,
  // then asleep.
  Got Answer(std::string& body) {
    Clock::duration waited{};
    Clock::time_point last = Clock::now();
    const Clock::time_point awake = last + kAwake;
    const std::unique_ptr<char[]> buffer(new char[wire::kRecord]);  // not on a host thread's stack, which may be small
    for (;;) {
      const ssize_t n = ::recv(socket_, buffer.get(), wire::kRecord, MSG_DONTWAIT | MSG_TRUNC);
      if (n > 0) {
        heard_ = true;
        if (static_cast<std::size_t>(n) > wire::kRecord) return Got::Bad;
        switch (frames_.Take(std::string_view(buffer.get(), static_cast<std::size_t>(n)), body, end_)) {
          case wire::Frames::Took::More: continue;
          case wire::Frames::Took::Frame: return Got::Frame;
          case wire::Frames::Took::End: ended_ = true; return Got::Gone;
          case wire::Frames::Took::Bad: return Got::Bad;
        }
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

  // The helper's report of its engine's end where it has come: what is left on the socket is read
  // without waiting (a failed send finds the socket closed, everything it was sent in before).
  void Report() {
    const std::unique_ptr<char[]> buffer(new char[wire::kRecord]);
    std::string body;
    for (ssize_t n; !ended_ && (n = ::recv(socket_, buffer.get(), wire::kRecord, MSG_DONTWAIT | MSG_TRUNC)) > 0;) {
      if (static_cast<std::size_t>(n) > wire::kRecord) continue;
      switch (frames_.Take(std::string_view(buffer.get(), static_cast<std::size_t>(n)), body, end_)) {
        case wire::Frames::Took::End: ended_ = true; break;
        case wire::Frames::Took::Frame:
          // An answer that came before the end: its request was done.
          if (std::uint64_t id = 0; body.size() >= sizeof id) {
            std::memcpy(&id, body.data(), sizeof id);
            if (const auto it = pending_.find(id); it != pending_.end()) it->second.answered = true;
          }
          break;
        default: break;
      }
    }
  }

  // The request the helper left unanswered as it ended, in the user's words (", не ответив на запрос
  // «чтение из базы данных»"): the first one not answered, which it was serving or was about to; empty
  // where none was asked.
  std::string Unanswered() const {
    for (const auto& [id, pending] : pending_) {
      if (pending.answered) continue;
      const char* what = "";
      switch (pending.op) {
        case wire::Op::Setup: what = "его настройки"; break;
        case wire::Op::Open: what = "открытие базы данных"; break;
        case wire::Op::Copy: what = "создание копии базы данных"; break;
        case wire::Op::Close: what = "закрытие базы данных"; break;
        case wire::Op::Query: what = "чтение из базы данных"; break;
        case wire::Op::Execute: what = "запись в базу данных"; break;
        case wire::Op::Begin: what = "начало транзакции"; break;
        case wire::Op::Commit: what = "завершение транзакции"; break;
        case wire::Op::Rollback: what = "отмена транзакции"; break;
        case wire::Op::EndReads: what = "завершение чтения"; break;
        case wire::Op::ReadOnly: what = "проверка отметки базы данных «только для чтения»"; break;
      }
      return std::string(", не ответив на запрос «") + what + "»";
    }
    return {};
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
    throw DbError(Gone(starting) + ". Следующая проверка запустит его заново");
  }

  // Ends the helper, which has gone, and says how it ended: only what its first process told, or that
  // it said nothing. Throws where that leaves the check short of memory or where it could not start.
  std::string Gone(bool starting) {
    Report();
    const bool ended = ended_, heard = heard_;
    const wire::EngineEnd end = end_;
    // Its start's one request (the settings) is no request of a call's.
    const std::string doing = starting ? (heard ? ", не ответив на запрос «его настройки»" : "") : Unanswered();
    Stop();
    if (ended && EndedForMemory(end, memoryKills_)) throw std::bad_alloc();
    std::string text = "Процесс СУБД " + program_ + " завершился";
    if (const std::string limit = os::HelperTaskLimitText();
        !limit.empty() && !(ended && end.how == wire::EngineEnd::Exited && end.value == 0))
      return text + doing + ": " + limit;
    if (ended && end.how == wire::EngineEnd::NotStarted) {
      if (end.value == ENOMEM) HelperShortOfMemory();
      throw DbError("Не удалось запустить процесс СУБД " + program_ + ": " + os::StartErrorText(end.value));
    }
    if (ended && end.how == wire::EngineEnd::Signalled) {
      text += " аварийно (" + SignalName(end.value) + ")" + doing;
      if (end.value == SIGBUS && !lockFolder_.empty())
        text += ": вероятно, закончилось место в папке блокировок СУБД " + lockFolder_;
    } else if (ended) {
      text += " с кодом " + std::to_string(end.value) + doing;
    } else if (starting && !heard) {
      // The program ran (its start said so) and ended before it said a word, by a signal or an exit
      // nobody could see: under an address-space limit the loader could not map it for want of memory.
      if (os::AddressSpaceLeft() != UINT64_MAX) HelperShortOfMemory();
      text += " до первого ответа";
    } else {
      // Its first process reports the engine's end before it ends itself: it said nothing, so it
      // ended too (a signal from outside), or the socket failed.
      text += doing + (doing.empty() ? ", " : " и ") +
              "не сообщив как: его первый процесс, который об этом сообщает, тоже завершен";
    }
    return text;
  }

  // Ends the helper and its attachments; the next request starts another. A closed socket ends it
  // (it detaches, removes its lock folder and exits, or is killed). `gently`: it is asked to end and
  // waited for, until its first process has closed the socket.
  void Stop(bool gently = false) noexcept {
    if (socket_ >= 0 && gently && ::shutdown(socket_, SHUT_WR) == 0) {
      const Clock::time_point until = Clock::now() + kEndWithin;
      char ignored[64];  // a longer record is cut short, and dropped all the same
      for (Clock::time_point now = Clock::now(); now < until; now = Clock::now()) {
        pollfd p{socket_, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
        if (::poll(&p, 1, static_cast<int>(left) + 1) < 0 && errno != EINTR) break;
        const ssize_t n = ::recv(socket_, ignored, sizeof ignored, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
      }
    }
    if (socket_ >= 0) os::CloseOwn(socket_);
    socket_ = -1;
    pending_.clear();
    failed_.clear();
    attachments_.clear();
    frames_ = {};
    ended_ = heard_ = false;
  }

  [[noreturn]] void End(const std::string& reason) {
    Stop();
    throw DbError(reason);
  }

  std::string Outcome(const Pending& answer) {
    if (answer.outcome == wire::Outcome::Busy) throw Busy(answer.body);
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
  const std::string database_;  // the one the helper attaches (DecidedDatabase)
  const pid_t owner_ = ::getpid();
  std::mutex mutex_;
  int socket_ = -1;  // the library's own (os::Own)
  std::uint64_t nextId_ = 1;
  std::uint64_t firstId_ = 1;  // of the helper that runs
  std::string lockFolder_;
  bool lockShared_ = false;
  bool served_ = false;            // the helper has answered a request with its outcome
  std::uint64_t memoryKills_ = 0;  // of the control group's memory limits when the helper started
  std::map<std::uint64_t, Pending> pending_;  // sent, their answers not taken
  std::set<std::uint64_t> failed_;            // attachments a dropped request failed
  std::set<std::uint64_t> attachments_;       // open, or their opening under way
  Identity identity_;                         // the helper's
  wire::Frames frames_;                       // what has come of the next answer
  bool heard_ = false;                        // the helper has sent anything
  bool ended_ = false;                        // its report of the engine's end has come: end_
  wire::EngineEnd end_;
  std::string endSaid_;  // how a helper Serves found gone ended, for the next call to say
};

// The helpers of this process by program and database. A child of a fork starts with none: its
// parent's links, their locks perhaps held by threads the child does not have, are left as they are.
struct Links {
  pid_t pid = ::getpid();
  std::mutex mutex;
  std::vector<std::pair<std::string, Link*>> links;
};

std::atomic<Links*> g_links{nullptr};

Link& LinkTo(const std::string& program, const std::string& database) {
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
    if (name == program && link->Database() == database) return *link;
  // The helpers of other databases that nothing holds end: a process attaches one database at a time.
  for (auto& [name, link] : links->links) link->EndIdle();
  links->links.emplace_back(program, new Link(program, database));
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

void Database::Open(const ConnectParams& params) {
  Start(params, false);
  impl_->Require();
}

void Database::StartOpen(const ConnectParams& params) { Start(params, false); }

void Database::StartOpen(const ConnectParams& params, const JudgedDatabase& judged) { Start(params, false, judged); }

void Database::Settle() { impl_->Require(); }

void Database::Start(const ConnectParams& params, bool copy, const JudgedDatabase& judged, bool judgedFile) {
  Close();
  Link& link = LinkTo(HelperProgram(), DecidedDatabase(params.database, judged));
  wire::Writer w;
  w.U8(static_cast<std::uint8_t>(copy ? wire::Op::Copy : wire::Op::Open)).Login(params);
  w.File(judgedFile ? judged : JudgedDatabase{});
  const std::optional<std::pair<dev_t, ino_t>> file = NamedFile(params.database, judged);
  impl_->attachment = link.Send(w, 0, false, true);
  impl_->link = &link;
  impl_->open = true;
  impl_->settled = false;
  impl_->explicitTx = false;
  impl_->outOfMemory = false;
  impl_->path = params.database;
  impl_->file = file;
}

bool Database::EngineOutOfMemory() const { return impl_->outOfMemory; }

bool Database::Lost() const {
  return impl_->open && (!impl_->link->Serves(impl_->attachment) || impl_->link->Failed(impl_->attachment));
}

std::string Database::TakeEnd() const { return impl_->link != nullptr ? impl_->link->TakeEnd() : std::string(); }

std::string Database::Close() noexcept { return Close(false); }

std::string Database::Close(bool keep) noexcept {
  if (!impl_->open) return {};
  impl_->open = false;
  impl_->explicitTx = false;
  if (!impl_->settled) impl_->link->Unwanted(impl_->attachment);
  impl_->settled = true;
  try {
    wire::Writer w = impl_->Start(wire::Op::Close);
    w.U8(keep ? 1 : 0);
    const std::uint64_t id = impl_->link->Send(w, impl_->attachment);
    impl_->link->Detached(impl_->attachment);
    if (id == 0) return keep ? Link::kEnded : "";  // gone with its helper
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

std::uint64_t Database::QueryAhead(Statement statement, const Params& params) {
  if (!impl_->open) throw DbError("Database is not open");
  wire::Writer w = impl_->Start(wire::Op::Query);
  w.U16(static_cast<std::uint16_t>(statement)).Params(params);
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

Rows Database::Query(Statement statement, const Params& params) {
  wire::Writer w = impl_->Start(wire::Op::Query);
  w.U16(static_cast<std::uint16_t>(statement)).Params(params);
  const std::string answer = impl_->Ask(w);
  auto data = std::make_shared<ResultData>();
  wire::Reader(answer).Result(*data);
  return Rows(std::move(data));
}

std::int64_t Database::Execute(Statement statement, const Params& params) {
  wire::Writer w = impl_->Start(wire::Op::Execute);
  w.U16(static_cast<std::uint16_t>(statement)).Params(params);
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

bool Database::FileReplaced() const { return FileReplaced(JudgedDatabase{}); }

bool Database::FileReplaced(const JudgedDatabase& now) const {
  if (!impl_->file) return false;
  const std::optional<std::pair<dev_t, ino_t>> named = NamedFile(impl_->path, now);
  return named && *named != *impl_->file;
}

void ChangeReadOnlyDatabase(const ConnectParams& params, const std::function<bool(Database&)>& change,
                            const JudgedDatabase& judged) {
  if (params.database.empty() || params.database[0] != '/')
    throw DbError("База данных " + params.database + " на сервере меняется средствами сервера");
  // The helper makes the copy, which nobody else has open, and puts it in the file's place. Changes of
  // one file take turns; one that did not get its turn within a minute is not made.
  Database copy;
  // The file the walk judged; once another change had the turn, the file it put in place.
  bool waited = false;
  for (const Clock::time_point until = Clock::now() + std::chrono::minutes(1);; waited = true) {
    try {
      copy.Start(params, true, judged, !waited);
      copy.Settle();
      break;
    } catch (const Busy&) {
      if (Clock::now() >= until) throw;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!change(copy)) return;
  if (const std::string closed = copy.Close(true); !closed.empty()) throw DbError(closed);
}

}  // namespace rovlak::db
