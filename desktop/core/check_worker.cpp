#include "desktop/core/check_worker.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "desktop/core/captured_errors.h"

extern char** environ;

namespace rovlak {

namespace {

// Fields end in a zero byte, which no path or message holds.
bool ReadField(int fd, std::string& field) {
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

bool WriteAll(int fd, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string Fields(std::initializer_list<std::string> fields) {
  std::string bytes;
  for (const std::string& f : fields) bytes += f + '\0';
  return bytes;
}

// The worker's calls and its signal thread: an answer is written whole, or the check that would give
// it leaves nothing.
struct Worker {
  std::mutex mutex;
  std::condition_variable answered;
  bool inCall = false;
  bool interrupted = false;
  std::optional<std::string> answer;  // of a call that returned while the end was under way
};

Worker& State() {
  static Worker* state = new Worker;  // read at quick_exit: never destroyed
  return *state;
}

// The socket to the window; standard output goes to standard error, so that nothing printed there
// mixes with the answers.
int g_channel = -1;

void Answer(const std::string& bytes) { WriteAll(g_channel, bytes); }

// After the library has removed what the call under way had written: a call that returned just
// before that kept its protocols and gives its answer.
void EndInterrupted() {
  Worker& w = State();
  std::unique_lock lock(w.mutex);
  w.answered.wait_for(lock, std::chrono::milliseconds(200), [&] { return w.answer.has_value(); });
  if (w.answer) Answer(*w.answer);
  std::_Exit(0);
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

  Worker& w = State();
  for (;;) {
    std::string file, folder, mode, cut;
    if (!ReadField(g_channel, file) || !ReadField(g_channel, folder) || !ReadField(g_channel, mode) ||
        !ReadField(g_channel, cut)) {
      return 0;
    }
    {
      std::lock_guard lock(w.mutex);
      w.inCall = true;
    }
    std::string protocol, said;
    {
      CapturedErrors errors;
      try {
        protocol = library.CheckFile3(file, folder, mode, std::atoi(cut.c_str()));
      } catch (...) {
        protocol.clear();
      }
      said = errors.Finish();
    }
    std::unique_lock lock(w.mutex);
    const std::string answer = Fields({protocol, said});
    if (w.interrupted) {
      w.answer = answer;
      w.answered.notify_all();
      lock.unlock();
      for (;;) ::pause();
    }
    Answer(answer);
    w.inCall = false;
  }
}

WorkerLibrary::~WorkerLibrary() { End(); }

bool WorkerLibrary::Start() {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pair[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pair[1], STDOUT_FILENO);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.push_back(std::string(kCheckWorkerVariable) + "=1");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = program_;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  const int err = ::posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pair[1]);
  if (err != 0) {
    ::close(pair[0]);
    std::fprintf(stderr, "Не удалось запустить проверку отчетов (%s): %s\n", program_.c_str(), std::strerror(err));
    return false;
  }
  std::lock_guard lock(mutex_);
  pid_ = pid;
  socket_ = pair[0];
  stopping_ = false;
  return true;
}

void WorkerLibrary::End() {
  pid_t pid;
  {
    std::lock_guard lock(mutex_);
    pid = pid_;
    pid_ = 0;
  }
  if (socket_ >= 0) ::close(socket_);  // the worker's input ends, and so does an idle worker
  socket_ = -1;
  if (pid > 0) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

std::string WorkerLibrary::CheckFile3(const std::string& fileName, const std::string& folder, const std::string& mode,
                                      int cutFlag) {
  if (socket_ < 0 && !Start()) return {};
  std::string protocol, said;
  const bool answered = WriteAll(socket_, Fields({fileName, folder, mode, std::to_string(cutFlag)})) &&
                        ReadField(socket_, protocol) && ReadField(socket_, said);
  if (!said.empty()) std::fputs(said.c_str(), stderr);
  if (answered) return protocol;
  // Stopped, or the worker died: the next call starts a new one.
  if (!stopping_) std::fputs("Процесс проверки отчета завершился, не дав ответа.\n", stderr);
  End();
  return {};
}

void WorkerLibrary::Stop() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  if (pid_ > 0) ::kill(pid_, SIGINT);
}

}  // namespace rovlak
