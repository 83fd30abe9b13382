// The one way this system starts a process of its own, as posix_spawn starts one: the new process
// shares this process's memory only until it runs the program (no copy of a large host's pages), on
// a stack of its own, makes system calls alone until then, and nothing of the starting process
// reaches the program but what it is given. The calling thread waits meanwhile (CLONE_VFORK), so the
// stacks are never in use once a start returns. Why the program did not run comes back through a
// close-on-exec pipe, which also holds where the new process is a copy rather than a sharer (valgrind
// runs these clones as forks).
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>

#include "platform/os/os.h"

#ifndef CLONE_PIDFD
#define CLONE_PIDFD 0x00001000
#endif
#ifndef SYS_close_range
#define SYS_close_range 436
#endif
#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif

namespace rovlak::os {

namespace {

constexpr int kMaxFds = 8;
constexpr int kByPidfd = 3;  // P_PIDFD of waitid, which this C library does not name
// Each of the two stacks. Small: a larger mapping would cost a large host a flush of its whole TLB.
constexpr std::size_t kStack = 16 << 10;

// The code that runs beside this process's threads, in its memory, on its thread-local storage:
// system calls alone, and nothing the sanitizers would mark in memory this process reuses.
#define CHILD_CODE __attribute__((no_sanitize("address", "undefined"), noinline))

// A system call's result, or minus its errno.
CHILD_CODE long Sys(long nr, long a = 0, long b = 0, long c = 0, long d = 0) {
#if defined(__x86_64__)
  long r;
  register long r10 asm("r10") = d;
  asm volatile("syscall" : "=a"(r) : "0"(nr), "D"(a), "S"(b), "d"(c), "r"(r10) : "rcx", "r11", "memory");
  return r;
#else
  const int saved = errno;
  const long r = ::syscall(nr, a, b, c, d);
  const long out = r == -1 ? -errno : r;
  errno = saved;
  return out;
#endif
}

// The kernel's own layout: glibc's differs.
struct KernelSigaction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  std::uint64_t mask;
};

// What the new process is to become, and the pipe's end it writes why it could not (an errno value).
struct Plan {
  const char* program;
  char* const* argv;
  char* const* envp;
  const int* fds;
  int count;
  const char* folder;
  bool ownGroup;
  char* stack;  // the program's process's
  int report;
};

// Closes every descriptor from `from` on where close_range is missing or refused (kernels before
// 5.9, container profiles): those /proc lists, else every number below the process's limit.
CHILD_CODE void CloseFrom(int from) {
  if (Sys(SYS_close_range, from, ~0L, 0) == 0) return;
  const long dir = Sys(SYS_openat, AT_FDCWD, reinterpret_cast<long>("/proc/self/fd"), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    rlimit limit{};
    long top = Sys(SYS_prlimit64, 0, RLIMIT_NOFILE, 0, reinterpret_cast<long>(&limit)) == 0 ? static_cast<long>(limit.rlim_cur) : 1 << 20;
    if (top > (1 << 20) || top < 0) top = 1 << 20;
    for (long fd = from; fd < top; ++fd) Sys(SYS_close, fd);
    return;
  }
  // Closing while listing may skip names: listed again until a pass closes nothing.
  for (bool closed = true; closed;) {
    closed = false;
    Sys(SYS_lseek, dir, 0, SEEK_SET);
    alignas(8) char buffer[4096];
    for (long n; (n = Sys(SYS_getdents64, dir, reinterpret_cast<long>(buffer), sizeof buffer)) > 0;) {
      for (long at = 0; at < n;) {
        const auto* e = reinterpret_cast<const dirent64*>(buffer + at);
        at += e->d_reclen;
        long fd = 0;
        const char* c = e->d_name;
        for (; *c >= '0' && *c <= '9'; ++c) fd = fd * 10 + (*c - '0');
        if (c == e->d_name || *c != '\0' || fd < from || fd == dir) continue;
        Sys(SYS_close, fd);
        closed = true;
      }
    }
  }
  Sys(SYS_close, dir);
}

CHILD_CODE void Report(int fd, long err) {
  const int value = static_cast<int>(err);
  Sys(SYS_write, fd, reinterpret_cast<long>(&value), sizeof value);
}

// The program's process until it runs the program: its descriptors, folder, group and signals. The
// report's end goes to the number after the given ones, where the program's start closes it.
CHILD_CODE int BecomeProgram(void* arg) {
  const Plan& s = *static_cast<const Plan*>(arg);
  const int count = s.count;
  int moved[kMaxFds];
  int report = s.report;
  long r = 0;
  // Above every target first, so that no descriptor given is overwritten before it is moved.
  for (int i = 0; i < count && r >= 0; ++i) {
    r = s.fds[i] == kNullDevice ? Sys(SYS_openat, AT_FDCWD, reinterpret_cast<long>("/dev/null"), O_RDWR)
                                : Sys(SYS_fcntl, s.fds[i], F_DUPFD, count + 1);
    if (r >= 0 && r <= count) r = Sys(SYS_fcntl, r, F_DUPFD, count + 1);  // /dev/null took a low number
    moved[i] = static_cast<int>(r);
  }
  if (r >= 0) r = Sys(SYS_fcntl, report, F_DUPFD_CLOEXEC, count + 1);
  if (r >= 0) report = static_cast<int>(r);
  for (int i = 0; i < count && r >= 0; ++i) r = Sys(SYS_dup3, moved[i], i, 0);
  if (r >= 0) r = Sys(SYS_dup3, report, count, O_CLOEXEC);
  if (r >= 0) report = count;
  if (r >= 0) CloseFrom(count + 1);
  if (r >= 0 && s.folder != nullptr) r = Sys(SYS_chdir, reinterpret_cast<long>(s.folder));
  // Its group is its own: nothing sent to the host's group reaches it.
  if (r >= 0 && s.ownGroup) r = Sys(SYS_setpgid, 0, 0);
  if (r >= 0) {
    const KernelSigaction byDefault{SIG_DFL, 0, nullptr, 0};
    for (int sig = 1; sig < 65; ++sig)
      if (sig != SIGKILL && sig != SIGSTOP)
        Sys(SYS_rt_sigaction, sig, reinterpret_cast<long>(&byDefault), 0, sizeof(std::uint64_t));
    const std::uint64_t none = 0;
    Sys(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&none), 0, sizeof none);
    r = Sys(SYS_execve, reinterpret_cast<long>(s.program), reinterpret_cast<long>(s.argv), reinterpret_cast<long>(s.envp));
  }
  Report(report, r < 0 ? -r : EINVAL);
  Sys(SYS_exit_group, 127);
  __builtin_unreachable();
}

// Starts the program's process the same way and ends as soon as it runs the program (or could not),
// which then is no child of the host's.
CHILD_CODE int Intermediate(void* arg) {
  const Plan& s = *static_cast<const Plan*>(arg);
  if (::clone(BecomeProgram, s.stack, CLONE_VM | CLONE_VFORK | SIGCHLD, arg) < 0) Report(s.report, errno);
  return 0;
}

// The fork table: this library's own descriptors, known by their device and inode, where a fork's
// child finds them without a lock another thread may have held. Filled and emptied under the fence,
// which a fork takes first (pthread_atfork): no child is ever forked between a descriptor's creation
// and its entry, nor while a start holds a pipe's end.
struct Entry {
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
};
constexpr int kMaxEntries = 64;
Entry g_entries[kMaxEntries];
std::mutex g_fence;
// The two stacks (the program's process's below the intermediate's) above a guard page: made once,
// used by one start at a time, under the fence.
char* g_stacks = nullptr;
// Children awaited no more, reaped once they have ended.
int g_released[16];
int g_releasedCount = 0;

// System calls alone: a fork's child proves it too.
bool Proven(const Entry& e) {
  struct stat st {};
  return e.fd >= 0 && ::fstat(e.fd, &st) == 0 && st.st_dev == e.dev && st.st_ino == e.ino;
}

Entry* Find(int fd) {
  for (Entry& e : g_entries)
    if (e.fd == fd && fd >= 0) return &e;
  return nullptr;
}

void Enter(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return;
  for (Entry& e : g_entries)
    if (e.fd < 0) {
      e = {fd, st.st_dev, st.st_ino};
      return;
    }
}

void ForkPrepare() { g_fence.lock(); }
void ForkParent() { g_fence.unlock(); }
// The parent's descriptors are its own: the child closes what it inherited of them, and nothing else.
void ForkChild() {
  for (Entry& e : g_entries) {
    if (Proven(e)) ::close(e.fd);
    e = {};
  }
  g_releasedCount = 0;
  g_fence.unlock();
}

class ForkFence {
 public:
  ForkFence() {
    static const bool registered = ::pthread_atfork(ForkPrepare, ForkParent, ForkChild) == 0;
    (void)registered;
    g_fence.lock();
  }
  ~ForkFence() { g_fence.unlock(); }
  ForkFence(const ForkFence&) = delete;
  ForkFence& operator=(const ForkFence&) = delete;
};

// Runs `start` with the plan's report pipe and every signal blocked (no handler of this process may
// run in a new process before its dispositions are reset); 0, or why the program did not run.
template <class Start>
int Started(Plan& plan, Start&& start) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  if (g_stacks == nullptr) {
    void* mapping = ::mmap(nullptr, page + 2 * kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) return errno;
    ::mprotect(mapping, page, PROT_NONE);
    g_stacks = static_cast<char*>(mapping) + page;
  }
  plan.stack = g_stacks + kStack;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return errno;
  plan.report = ends[1];
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  int err = start(g_stacks + 2 * kStack);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ::close(ends[1]);
  int said = 0;
  ssize_t n;
  while ((n = ::read(ends[0], &said, sizeof said)) < 0 && errno == EINTR) {
  }
  ::close(ends[0]);
  return n == sizeof said && said != 0 ? said : err;
}

// A clone with a pidfd where the kernel gives one: -1 in *pidfd where it refuses or ignores the flag.
long CloneWithPidfd(int (*fn)(void*), char* stack, long flags, Plan& plan, int* pidfd) {
  *pidfd = -1;
  long pid = ::clone(fn, stack, flags | CLONE_PIDFD, &plan, pidfd);
  if (pid < 0 && errno != EAGAIN && errno != ENOMEM) pid = ::clone(fn, stack, flags, &plan);
  return pid;
}

void ReapReleased() {
  int kept = 0;
  for (int i = 0; i < g_releasedCount; ++i) {
    siginfo_t info{};
    if (::waitid(static_cast<idtype_t>(kByPidfd), static_cast<id_t>(g_released[i]), &info, WEXITED | WNOHANG | __WALL) == 0 &&
        info.si_pid == 0)
      g_released[kept++] = g_released[i];
    else
      ::close(g_released[i]);
  }
  g_releasedCount = kept;
}

}  // namespace

bool OwnSocketPair(int pair[2]) {
  const ForkFence fence;
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return false;
  Enter(pair[0]);
  Enter(pair[1]);
  return true;
}

bool Own(int fd) {
  const ForkFence fence;
  const Entry* e = Find(fd);
  return e != nullptr && Proven(*e);
}

void CloseOwn(int fd) {
  const ForkFence fence;
  if (Entry* e = Find(fd)) {
    if (Proven(*e)) ::close(fd);
    *e = {};
  }
}

namespace {

// One try of StartProgram's: 0, or -1 with errno.
int StartOnce(Plan& plan) {
  const ForkFence fence;
  const int err = Started(plan, [&plan](char* stack) {
    // No exit signal: no wait of the host's but one for clone children (__WALL) sees it, and this
    // one reaps it by its pidfd.
    int pidfd;
    const long pid = CloneWithPidfd(Intermediate, stack, CLONE_VM | CLONE_VFORK, plan, &pidfd);
    if (pid < 0) return errno;
    siginfo_t info{};
    const int waited = pidfd >= 0 ? ::waitid(static_cast<idtype_t>(kByPidfd), static_cast<id_t>(pidfd), &info, WEXITED | __WALL)
                                  : ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | __WALL);
    if (pidfd >= 0) ::close(pidfd);
    // Killed before it could tell; one a host's wait for every child reaped first has told the pipe.
    return waited == 0 && info.si_code != CLD_EXITED ? EINTR : 0;
  });
  if (err == 0) return 0;
  errno = err;
  return -1;
}

// One try of StartChild's: the pidfd, or -1 with errno.
int StartChildOnce(Plan& plan) {
  const ForkFence fence;
  ReapReleased();
  int pidfd = -1;
  const int err = Started(plan, [&plan, &pidfd](char* stack) {
    const long pid = CloneWithPidfd(BecomeProgram, stack, CLONE_VM | CLONE_VFORK, plan, &pidfd);
    if (pid < 0) return errno;
    if (pidfd < 0) pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) return 0;
    // Known by nothing that cannot name another process: not kept.
    const int why = errno;
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    ::waitid(P_PID, static_cast<id_t>(pid), nullptr, WEXITED | __WALL);
    return why;
  });
  if (err == 0) {
    ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
    return pidfd;
  }
  if (pidfd >= 0) {
    ::waitid(static_cast<idtype_t>(kByPidfd), static_cast<id_t>(pidfd), nullptr, WEXITED | __WALL);
    ::close(pidfd);
  }
  errno = err;
  return -1;
}

// `once` (one of the tries above) on the plan of `program`, tried again while a process limit
// refuses it.
template <class Once>
int Start(const std::string& program, const std::vector<int>& fds, char* const envp[], const ChildSetup& setup, Once once) {
  if (program.empty() || program[0] != '/' || fds.size() > kMaxFds) {
    errno = EINVAL;
    return -1;
  }
  std::string path = program;
  char* argv[] = {path.data(), nullptr};
  Plan plan{path.c_str(), argv, envp, fds.data(), static_cast<int>(fds.size()), setup.folder, setup.ownGroup, nullptr, -1};
  int result = -1;
  for (int waited = 0; (result = once(plan)) < 0 && errno == EAGAIN && WaitForProcessRoom(waited);) {
  }
  return result;
}

}  // namespace

int StartProgram(const std::string& program, const std::vector<int>& fds, char* const envp[], const ChildSetup& setup) {
  return Start(program, fds, envp, setup, StartOnce);
}

int StartChild(const std::string& program, const std::vector<int>& fds, char* const envp[], const ChildSetup& setup) {
  return Start(program, fds, envp, setup, StartChildOnce);
}

bool WaitForProcessRoom(int& waitedMs) {
  constexpr int kWithinMs = 3000, kFirstMs = 5, kLongestMs = 250;
  if (waitedMs >= kWithinMs) return false;
  const int saved = errno;
  const int step = std::min({kLongestMs, std::max(kFirstMs, waitedMs), kWithinMs - waitedMs});
  timespec left{step / 1000, step % 1000 * 1000000L};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
  waitedMs += step;
  errno = saved;
  return true;
}

void SignalChild(int child, int signal) { ::syscall(SYS_pidfd_send_signal, child, signal, nullptr, 0); }

ChildEnd AwaitChild(int child, int withinMs) {
  pollfd p{child, POLLIN, 0};
  while (::poll(&p, 1, withinMs) < 0 && errno == EINTR) {
  }
  siginfo_t info{};
  if (::waitid(static_cast<idtype_t>(kByPidfd), static_cast<id_t>(child), &info, WEXITED | WNOHANG | __WALL) != 0) {
    if (errno == ECHILD) ::close(child);  // reaped by a wait for every child of this process's
    return {ChildEnd::Unknown};
  }
  if (info.si_pid == 0) return {ChildEnd::Running};
  ::close(child);
  return info.si_code == CLD_EXITED ? ChildEnd{ChildEnd::Ended, 0, info.si_status} : ChildEnd{ChildEnd::Ended, info.si_status, 0};
}

void ReleaseChild(int child) {
  const ForkFence fence;
  ReapReleased();
  if (g_releasedCount == static_cast<int>(sizeof g_released / sizeof g_released[0])) {
    ::close(g_released[0]);  // its zombie stays until this process ends
    g_released[0] = g_released[--g_releasedCount];
  }
  g_released[g_releasedCount++] = child;
}

std::string StartErrorText(int err) {
  if (err == EAGAIN) return ProcessLimitText();
  if (err == EINTR) return "запуск прерван: его процесс завершен извне";
  if (err == ENOSYS) return "ядро системы не поддерживает нужный системный вызов (требуется Linux 5.4 или новее)";
  return ErrorText(err);
}

}  // namespace rovlak::os
