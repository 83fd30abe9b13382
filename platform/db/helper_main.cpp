// RovlakDb: the database engine of one process of the library's hosts. It serves the requests of
// platform/db/client.cpp on descriptor 3, one at a time, and ends when its host closes the socket
// (the host ended, however it ended) or shuts it for writing, leaving nothing of its own behind. It
// is started holding nothing of its host's (os::StartProgram): standard descriptors of its own, the
// socket, folder "/". Its first process only keeps the engine's: it tells the library on the socket
// how the engine's process ended, which nobody else could, since the host is not its parent. Its
// first request is what the library decided before it started it (trust.h): the folder to make its
// own folder in (descriptor 4), the files and links of the engine's root folder, a lock folder to
// share and the one database it attaches, with the access decided then. It decides nothing about
// them again. It serves only the user and group it was started with: a record another sends (a host
// that changed who it is, anyone the socket was passed to) ends it. It runs only the build's
// statements (db::Statement), by number.
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/db/engine.h"
#include "platform/db/lock_folder.h"
#include "platform/db/wire.h"
#include "platform/os/os.h"

namespace {

using namespace rovlak::db;

constexpr int kSocket = 3;

[[noreturn]] void Leave() {
  // The engine's own exit handling is left out: its lock folder is gone or shared, and a host that
  // went away owes it nothing.
  if (engine::ProcessLockFolder().shared) engine::EndSharedEngine();
  engine::RemoveOwnLockFolder();
  ::_exit(0);
}

// A request the main loop is stuck in (a lock table held by a stopped process) must not outlive the
// host: once the host has gone, the process ends within a moment whatever the engine does. Where
// the thread cannot start (a control group's process count reached), why; empty once it runs.
std::string WatchHost() {
  try {
    std::thread([] {
      pollfd p{kSocket, POLLRDHUP, 0};
      while (::poll(&p, 1, -1) < 0 || (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0) {
      }
      // The main loop, when idle, detaches first; it has a moment for that.
      ::sleep(2);
      Leave();
    }).detach();
    return {};
  } catch (const std::system_error& e) {
    return "Процессу СУБД " + rovlak::os::ThreadStartText(e.code().value());
  }
}

class Server {
 public:
  explicit Server(std::string unwatched) : unwatched_(std::move(unwatched)) {}

  void Serve() {
    std::string body;
    const wire::Identity started{::getuid(), ::getgid()};
    while (wire::ReadFrame(kSocket, body, started)) {
      wire::Writer reply;
      std::uint64_t id = 0;
      try {
        wire::Reader in(body);
        id = in.U64();
        // Unwatched, a request is refused with the reason until the watch can start.
        if (!unwatched_.empty()) unwatched_ = WatchHost();
        if (!unwatched_.empty()) throw DbError(unwatched_);
        Handle(id, in, reply);
      } catch (const std::bad_alloc&) {
        reply = Failure(wire::Outcome::OutOfMemory, "недостаточно памяти");
      } catch (const engine::TurnTaken& e) {
        reply = Failure(wire::Outcome::Busy, e.what());
      } catch (const DbError& e) {
        reply = Failure(wire::Outcome::DbError, e.what());
      } catch (const std::exception& e) {
        reply = Failure(wire::Outcome::Failed, e.what());
      } catch (...) {
        reply = Failure(wire::Outcome::Failed, "Firebird error");
      }
      if (!wire::SendFrame(kSocket, reply.Frame(id))) break;
    }
    // Other engines see this one's attachments only through a lock folder they share: there it
    // detaches, so that none of them is left to clear what it held. A folder of its own goes whole.
    if (engine::ProcessLockFolder().shared)
      for (auto& [handle, connection] : connections_) connection->Close();
    Leave();
  }

 private:
  static wire::Writer Failure(wire::Outcome outcome, const std::string& text) {
    wire::Writer w;
    w.U8(static_cast<std::uint8_t>(outcome)).Text(text);
    return w;
  }

  engine::Connection& Of(std::uint64_t handle) {
    const auto it = connections_.find(handle);
    if (it == connections_.end()) throw DbError("Database is not open");
    return *it->second;
  }

  // The folders made and what the engine is to attach, as the library decided.
  void Prepare(wire::Reader& in, wire::Writer& reply) {
    if (set_) throw DbError("Процесс СУБД уже получил свои настройки");
    in.Of(setup_);
    set_ = true;
    const engine::LockFolder& locks = engine::MakeEngineFolders(setup_);
    if (!locks.refusal.empty()) throw DbError(locks.refusal);
    if (locks.shared) engine::RemoveDeadTraceFiles(locks.path);
    reply.Text(locks.path).U8(locks.shared ? 1 : 0);
  }

  void Handle(std::uint64_t id, wire::Reader& in, wire::Writer& reply) {
    const auto op = static_cast<wire::Op>(in.U8());
    reply.U8(static_cast<std::uint8_t>(wire::Outcome::Done));
    if (op != wire::Op::Setup && !set_) throw DbError("Процесс СУБД не получил своих настроек");
    switch (op) {
      case wire::Op::Setup: Prepare(in, reply); return;
      case wire::Op::Open: {
        const ConnectParams login = in.Login();
        const JudgedDatabase judged = in.File();
        auto connection = std::make_unique<engine::Connection>();
        if (setup_.file) connection->Open(wire::kDatabaseAlias, setup_.database, login, !setup_.writable, judged);
        else connection->Open(setup_.database, setup_.database, login, false);
        connections_[id] = std::move(connection);
        if (setup_.writable) writable_.insert(id);
        return;
      }
      case wire::Op::Copy: {
        const ConnectParams login = in.Login();
        const JudgedDatabase judged = in.File();
        if (!setup_.file) throw DbError("База данных " + setup_.database + " на сервере меняется средствами сервера");
        // One change at a time, also of one process's threads: the next waits for its turn.
        if (copy_) throw engine::TurnTaken("справочную базу данных уже изменяет эта программа; повторите позже");
        auto copy = std::make_unique<engine::DatabaseCopy>(setup_.database, judged);
        copy->Mark(login, false);
        auto connection = std::make_unique<engine::Connection>();
        connection->Open(wire::kCopyAlias, setup_.database, login, false);
        connections_[id] = std::move(connection);
        writable_.insert(id);
        copy_ = std::move(copy);
        copyLogin_ = login;
        copyHandle_ = id;
        return;
      }
      case wire::Op::Close: {
        const std::uint64_t handle = in.U64();
        const bool keep = in.U8() != 0;
        const auto it = connections_.find(handle);
        std::string said = it == connections_.end() ? std::string() : it->second->Close();
        if (it != connections_.end()) connections_.erase(it);
        writable_.erase(handle);
        if (handle == copyHandle_ && copy_) {
          try {
            if (keep && said.empty()) {
              copy_->Mark(copyLogin_, true);
              copy_->TakePlace();
            }
          } catch (const DbError& e) {
            said = e.what();
          }
          copy_.reset();
          copyHandle_ = 0;
        }
        reply.Text(said);
        return;
      }
      case wire::Op::Query: {
        engine::Connection& c = Of(in.U64());
        const engine::StatementText statement = engine::TextOf(in.U16());
        if (statement.writes) throw DbError("Запрос изменяет базу данных: он выполняется как изменение");
        ResultData data;
        c.Query(statement.sql, in.Params(), data);
        reply.Result(data);
        return;
      }
      case wire::Op::Execute: {
        const std::uint64_t handle = in.U64();
        engine::Connection& c = Of(handle);
        const engine::StatementText statement = engine::TextOf(in.U16());
        if (!statement.writes) throw DbError("Запрос не изменяет базу данных: он выполняется как чтение");
        if (writable_.count(handle) == 0)
          throw DbError("Эта программа не изменяет базу данных " + setup_.database +
                        ": она открыта только для чтения, изменяется только ее копия");
        reply.I64(c.Execute(statement.sql, in.Params()));
        return;
      }
      case wire::Op::Begin: Of(in.U64()).Begin(); return;
      case wire::Op::Commit: Of(in.U64()).Commit(); return;
      case wire::Op::Rollback: Of(in.U64()).Rollback(); return;
      case wire::Op::EndReads:
        if (!Of(in.U64()).EndReads()) throw DbError("Не удалось завершить транзакцию чтения");
        return;
      case wire::Op::ReadOnly: reply.U8(Of(in.U64()).ReadOnly() ? 1 : 0); return;
    }
    throw DbError("Неизвестный запрос к процессу СУБД");
  }

  std::map<std::uint64_t, std::unique_ptr<engine::Connection>> connections_;  // by their Open's id
  std::set<std::uint64_t> writable_;                                          // those that may write
  std::string unwatched_;  // why the host is not watched
  wire::Setup setup_;
  bool set_ = false;
  std::unique_ptr<engine::DatabaseCopy> copy_;  // the one copy being changed, attached as copyHandle_
  std::uint64_t copyHandle_ = 0;
  ConnectParams copyLogin_;
};

// What an engine whose host has gone, or asked it to end, has to detach and leave before it is
// killed: its watch leaves after two seconds whatever the engine does.
constexpr int kLeaveWithinMs = 5000;

void Woken(int) {}

std::int64_t NowMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

// Returns in the engine's process only; the first process waits for it, reports its end and exits.
void KeepEngine() {
  sigset_t child, before;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &child, &before);
  struct sigaction woken {};
  woken.sa_handler = Woken;
  ::sigaction(SIGCHLD, &woken, nullptr);
  const pid_t keeper = ::getpid();
  pid_t engine;
  for (int waited = 0; (engine = ::fork()) < 0 && errno == EAGAIN && rovlak::os::WaitForProcessRoom(waited);) {
  }
  if (engine == 0) {
    // It ends with its keeper, which alone can tell its end.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != keeper) ::_exit(0);
    ::signal(SIGCHLD, SIG_DFL);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    return;
  }
  if (engine < 0) {
    wire::SendEnd(kSocket, {wire::EngineEnd::NotStarted, errno});
    ::_exit(0);
  }
  siginfo_t info{};
  bool hungUp = false, killed = false;
  std::int64_t killAt = 0;
  for (;;) {
    info.si_pid = 0;
    if (::waitid(P_PID, static_cast<id_t>(engine), &info, WEXITED | WNOHANG) == 0 && info.si_pid == engine) break;
    const std::int64_t left = killAt - NowMs();
    if (hungUp && !killed && left <= 0) {
      ::kill(engine, SIGKILL);
      killed = true;
    }
    const timespec slice{left / 1000, left % 1000 * 1000000};
    pollfd p{kSocket, POLLRDHUP, 0};
    // SIGCHLD, unblocked only here, ends the wait; the socket is watched until the library's end
    // closes or stops writing.
    if (::ppoll(&p, hungUp ? 0 : 1, hungUp && !killed ? &slice : nullptr, &before) > 0 &&
        (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
      hungUp = true;
      killAt = NowMs() + kLeaveWithinMs;
    }
  }
  // An engine that did not leave as it leaves (killed, crashed) left its folder: it goes now.
  if (info.si_code != CLD_EXITED || info.si_status != 0) engine::RemoveKilledFolders();
  wire::SendEnd(kSocket, info.si_code == CLD_EXITED ? wire::EngineEnd{wire::EngineEnd::Exited, info.si_status}
                                                    : wire::EngineEnd{wire::EngineEnd::Signalled, info.si_status});
  ::_exit(0);
}

}  // namespace

int main() {
  // The terminal's keys are the host's to answer (the helper has its own process group as well);
  // a host that went away is seen on the socket, not through SIGPIPE.
  for (const int s : {SIGINT, SIGQUIT, SIGHUP, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) ::signal(s, SIG_IGN);
  struct stat st {};
  if (::fstat(kSocket, &st) != 0 || !S_ISSOCK(st.st_mode)) {
    std::fprintf(stderr, "RovlakDb: запускается только библиотекой Rovlak\n");
    return 2;
  }
  KeepEngine();
  // Each engine thread that allocates would get an arena of its own, 64 MiB of address space
  // reserved: under an address-space limit they would take the room the engine's work needs.
  if (rovlak::os::AddressSpaceLeft() != UINT64_MAX) ::mallopt(M_ARENA_MAX, 1);
  std::string unwatched = WatchHost();
  // Records carry their sender's credentials from now on; the library sends none before this.
  const int passCredentials = 1;
  if (::setsockopt(kSocket, SOL_SOCKET, SO_PASSCRED, &passCredentials, sizeof passCredentials) != 0) Leave();
  wire::Writer hello;
  hello.Text(wire::BuildId());
  if (!wire::SendFrame(kSocket, hello.Frame(0))) Leave();
  Server(std::move(unwatched)).Serve();
}
