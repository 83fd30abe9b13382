// The one way this system starts a process of its own (the database helper, the window's worker),
// as posix_spawn starts one: the child shares this process's memory until it runs the program (no
// copy of a large host's pages), on a stack of its own, and nothing of the starting process reaches
// the program but what it is given. Between this process and the program stands a keeper, a process
// that never runs a program: it is the program's parent, waits for it and keeps how it ended. The
// keeper's exit signal is none and stays none (only a program's start resets it to SIGCHLD), so the
// host is never signalled for either and no wait of the host's for any child sees them.
#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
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

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform/os/os.h"

#ifndef CLONE_PIDFD
#define CLONE_PIDFD 0x00001000
#endif
#ifndef SYS_close_range
#define SYS_close_range 436
#endif

namespace rovlak::os {

namespace {

constexpr int kMaxFds = 8;
constexpr int kByPidfd = 3;  // P_PIDFD of waitid, which this C library does not name
constexpr std::size_t kStack = 64 << 10;

// The code that runs beside this process's threads, in its memory, on its thread-local storage:
// system calls alone, errno untouched, and nothing the sanitizers would mark in memory this process
// reuses.
#define CHILD_CODE __attribute__((no_sanitize("address", "undefined"), noinline))

// A system call's result, or minus its errno.
CHILD_CODE long Sys(long nr, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0) {
#if defined(__x86_64__)
  long r;
  register long r10 asm("r10") = d;
  register long r8 asm("r8") = e;
  asm volatile("syscall" : "=a"(r) : "0"(nr), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8) : "rcx", "r11", "memory");
  return r;
#else
  const int saved = errno;
  const long r = ::syscall(nr, a, b, c, d, e);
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

// What the starting thread, the keeper and the program's child share; it lives in the keeper's
// mapping, which outlasts the start.
struct Shared {
  // Set by the starting thread, read by the child before it runs the program.
  const char* program;
  char* const* argv;
  char* const* envp;
  const int* fds;
  int count;
  const char* folder;
  bool ownGroup;
  // Set by the keeper and the child.
  std::atomic<int> state;  // kStarting, then kRunning or kFailed, then kEnded
  int error;               // why the program could not be run
  pid_t pid;               // the program's
  int pidfd;               // the program's, in this process's table (shared with the keeper)
  int signal;              // that ended it
  int code;                // its exit code
};
enum : int { kStarting, kRunning, kFailed, kEnded };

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

// The program's process until it runs the program: its descriptors, folder, group and signals.
CHILD_CODE int BecomeProgram(void* arg) {
  Shared& s = *static_cast<Shared*>(arg);
  const int count = s.count;
  int moved[kMaxFds];
  long r = 0;
  // Above every target first, so that no descriptor given is overwritten before it is moved.
  for (int i = 0; i < count && r >= 0; ++i) {
    r = s.fds[i] == kNullDevice ? Sys(SYS_openat, AT_FDCWD, reinterpret_cast<long>("/dev/null"), O_RDWR)
                                : Sys(SYS_fcntl, s.fds[i], F_DUPFD, count);
    if (r >= 0 && r < count) r = Sys(SYS_fcntl, r, F_DUPFD, count);  // /dev/null took a low number
    moved[i] = static_cast<int>(r);
  }
  for (int i = 0; i < count && r >= 0; ++i) r = Sys(SYS_dup3, moved[i], i, 0);
  if (r >= 0) CloseFrom(count);
  if (r >= 0 && s.folder != nullptr) r = Sys(SYS_chdir, reinterpret_cast<long>(s.folder));
  if (r >= 0) {
    const KernelSigaction byDefault{SIG_DFL, 0, nullptr, 0};
    for (int sig = 1; sig < 65; ++sig)
      if (sig != SIGKILL && sig != SIGSTOP)
        Sys(SYS_rt_sigaction, sig, reinterpret_cast<long>(&byDefault), 0, sizeof(std::uint64_t));
    const std::uint64_t none = 0;
    Sys(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&none), 0, sizeof none);
    r = Sys(SYS_execve, reinterpret_cast<long>(s.program), reinterpret_cast<long>(s.argv), reinterpret_cast<long>(s.envp));
  }
  s.error = r < 0 ? static_cast<int>(-r) : EINVAL;
  Sys(SYS_exit_group, 127);
  __builtin_unreachable();
}

CHILD_CODE void Wake(std::atomic<int>& word) {
  Sys(SYS_futex, reinterpret_cast<long>(&word), FUTEX_WAKE, 1);
}

// The keeper: starts the program, lets the starting thread go on, and waits for the program's end.
CHILD_CODE int Keep(void* arg) {
  Shared& s = *static_cast<Shared*>(arg);
  char* const stack = reinterpret_cast<char*>(&s) - kStack;  // the program's, below the keeper's
  int pidfd = -1;
  // The group is the keeper's too: nothing sent to the host's group reaches either.
  if (s.ownGroup) {
    const long r = Sys(SYS_setpgid, 0, 0);
    if (r < 0) s.error = static_cast<int>(-r);
  }
  // CLONE_VFORK: the keeper goes on once the child has run the program or failed to.
  const long pid = s.error != 0 ? -1 : ::clone(BecomeProgram, stack, CLONE_VM | CLONE_VFORK | CLONE_PIDFD | SIGCHLD, &s, &pidfd);
  if (pid < 0 && s.error == 0) s.error = errno;
  siginfo_t info{};
  if (pid > 0 && s.error != 0) Sys(SYS_waitid, P_PID, pid, reinterpret_cast<long>(&info), WEXITED | __WALL);
  s.pid = static_cast<pid_t>(pid);
  s.pidfd = pidfd;
  // The host's table is its own again: held here, its descriptors would outlive the host (and the
  // socket whose end ends the program with it).
  if (Sys(SYS_unshare, CLONE_FILES) == 0) CloseFrom(0);
  const bool started = pid > 0 && s.error == 0;
  s.state.store(started ? kRunning : kFailed);
  Wake(s.state);
  if (started) {
    // From here on the starting thread runs beside this one: nothing of it is touched.
    while (Sys(SYS_waitid, P_PID, pid, reinterpret_cast<long>(&info), WEXITED | __WALL) == -EINTR) {
    }
    s.signal = info.si_code == CLD_EXITED ? 0 : info.si_status;
    s.code = info.si_code == CLD_EXITED ? info.si_status : 0;
    s.state.store(kEnded);
  }
  Sys(SYS_exit, 0);
  __builtin_unreachable();
}

// The fork table: this library's own descriptors, known by what they were opened as, where a fork's
// child finds them without a lock another thread may have held. Filled and emptied under the fence,
// which a fork takes first (pthread_atfork): no child is ever forked between a descriptor's creation
// and its entry.
struct Entry {
  int fd = -1;
  pid_t pid = 0;  // a pidfd's process; 0 for anything else
  dev_t dev = 0;
  ino_t ino = 0;
};
constexpr int kMaxEntries = 64;
Entry g_entries[kMaxEntries];
// A started program's keeper: its pidfd and its mapping, by the program's pidfd (kOrphan once that is
// closed before the keeper was awaited: the keeper is reaped by a later start).
constexpr int kOrphan = -2;
struct Kept {
  int pidfd = -1;
  int keeper = -1;
  Shared* shared = nullptr;
  void* mapping = nullptr;
};
Kept g_kept[kMaxEntries / 2];
std::mutex g_fence;

void* const kFailedMapping = MAP_FAILED;

// The program's stack, the keeper's above it, and what they share at the top; a guard page below.
std::size_t MappingSize() {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return page + 2 * kStack + page;
}

// `dir` followed by the number, without an allocation.
void FdPath(char* out, const char* dir, int fd) {
  const std::size_t n = std::strlen(dir);
  std::memcpy(out, dir, n);
  char digits[12];
  int d = 0;
  do digits[d++] = static_cast<char>('0' + fd % 10);
  while ((fd /= 10) != 0);
  char* at = out + n;
  while (d > 0) *at++ = digits[--d];
  *at = '\0';
}

// The identity of a descriptor, proven on every kernel: a pidfd by the process its fdinfo names
// (before 6.9 every pidfd shares its inode with every epoll, eventfd, timerfd and signalfd), a
// pidfd's process that has been reaped naming -1; anything else by device and inode. System calls
// alone: a fork's child proves it too.
bool Proven(const Entry& e) {
  struct stat st {};
  if (e.fd < 0 || ::fstat(e.fd, &st) != 0 || st.st_dev != e.dev || st.st_ino != e.ino) return false;
  if (e.pid == 0) return true;
  char path[64];
  FdPath(path, "/proc/thread-self/fd/", e.fd);
  char link[32];
  const ssize_t l = ::readlink(path, link, sizeof link);
  if (l < 0) return errno == ENOENT && ::access("/proc/thread-self", F_OK) != 0;  // no /proc: device and inode
  if (l != 18 || std::memcmp(link, "anon_inode:[pidfd]", 18) != 0) return false;
  FdPath(path, "/proc/thread-self/fdinfo/", e.fd);
  const int info = ::open(path, O_RDONLY | O_CLOEXEC);
  if (info < 0) return false;
  char text[512];
  const ssize_t got = ::read(info, text, sizeof text - 1);
  ::close(info);
  if (got <= 0) return false;
  text[got] = '\0';
  const char* at = std::strstr(text, "\nPid:\t");
  if (at == nullptr) return false;
  at += 6;
  const bool minus = *at == '-';
  long pid = 0;
  for (at += minus ? 1 : 0; *at >= '0' && *at <= '9'; ++at) pid = pid * 10 + (*at - '0');
  return minus ? pid == 1 : pid == e.pid;
}

Entry* Find(int fd) {
  for (Entry& e : g_entries)
    if (e.fd == fd && fd >= 0) return &e;
  return nullptr;
}

void Enter(int fd, pid_t pid) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return;
  for (Entry& e : g_entries)
    if (e.fd < 0) {
      e = {fd, pid, st.st_dev, st.st_ino};
      return;
    }
}

// Forgets the descriptor and closes it when it is still ours.
void Leave(int fd) {
  if (Entry* e = Find(fd)) {
    if (Proven(*e)) ::close(fd);
    *e = {};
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
  for (Kept& k : g_kept) k = {};
  g_fence.unlock();
}

void Fenced() {
  static const bool registered = ::pthread_atfork(ForkPrepare, ForkParent, ForkChild) == 0;
  (void)registered;
}

// How the keeper's program ended, once the keeper has ended (waited for `withinMs` ms): the keeper
// reaped and forgotten. Under the fence.
ChildEnd Forget(Kept& k, int withinMs) {
  pollfd p{k.keeper, POLLIN, 0};
  if (withinMs >= 0 && ::poll(&p, 1, withinMs) <= 0) return {ChildEnd::Running};
  ChildEnd end{ChildEnd::Unknown};
  if (k.shared->state.load() == kEnded) end = {ChildEnd::Ended, k.shared->signal, k.shared->code};
  if (Entry* e = Find(k.keeper); e != nullptr && Proven(*e)) {
    siginfo_t info{};
    ::waitid(static_cast<idtype_t>(kByPidfd), static_cast<id_t>(k.keeper), &info, WEXITED | __WALL);
  }
  Leave(k.keeper);
  ::munmap(k.mapping, MappingSize());
  k = {};
  return end;
}

std::int64_t NowMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

ForkFence::ForkFence() {
  Fenced();
  g_fence.lock();
}
ForkFence::~ForkFence() { g_fence.unlock(); }

bool OwnSocketPair(int pair[2]) {
  const ForkFence fence;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
  Enter(pair[0], 0);
  Enter(pair[1], 0);
  return true;
}

bool Own(int fd) {
  const ForkFence fence;
  const Entry* e = Find(fd);
  return e != nullptr && Proven(*e);
}

void CloseOwn(int fd) {
  const ForkFence fence;
  Leave(fd);
  for (Kept& k : g_kept)
    if (k.pidfd == fd && fd >= 0) k.pidfd = kOrphan;
}

int StartChild(const std::string& program, const std::vector<int>& fds, char* const envp[], const ChildSetup& setup) {
  if (program.empty() || program[0] != '/' || fds.size() > kMaxFds) {
    errno = EINVAL;
    return -1;
  }
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t size = MappingSize();
  void* mapping = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mapping == kFailedMapping) return -1;
  ::mprotect(mapping, page, PROT_NONE);
  auto* shared = new (static_cast<char*>(mapping) + page + 2 * kStack) Shared{};
  std::string path = program;
  char* argv[] = {path.data(), nullptr};
  shared->program = path.c_str();
  shared->argv = argv;
  shared->envp = envp;
  shared->fds = fds.data();
  shared->count = static_cast<int>(fds.size());
  shared->folder = setup.folder;
  shared->ownGroup = setup.ownGroup;
  shared->pidfd = -1;

  const ForkFence fence;
  for (Kept& k : g_kept)
    if (k.pidfd == kOrphan) Forget(k, 0);
  // No handler of this process may run in the keeper or in the child before its dispositions are reset.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  int keeper = -1;
  // No exit signal, and CLONE_FILES: the program's pidfd is made in this process's table; the keeper
  // then leaves the table and holds no descriptor of the host's.
  const long keeperPid = ::clone(Keep, shared, CLONE_VM | CLONE_FILES | CLONE_PIDFD, shared, &keeper);
  int err = keeperPid < 0 ? errno : 0;
  if (keeperPid > 0) {
    while (shared->state.load() == kStarting) ::syscall(SYS_futex, &shared->state, FUTEX_WAIT, kStarting, nullptr);
    err = shared->state.load() == kFailed ? shared->error : 0;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (err != 0) {
    if (shared->pidfd >= 0) ::close(shared->pidfd);
    if (keeper >= 0) {
      siginfo_t info{};
      ::waitid(static_cast<idtype_t>(kByPidfd), static_cast<id_t>(keeper), &info, WEXITED | __WALL);
      ::close(keeper);
    }
    ::munmap(mapping, size);
    errno = err != 0 ? err : EINVAL;
    return -1;
  }
  Enter(shared->pidfd, shared->pid);
  Enter(keeper, static_cast<pid_t>(keeperPid));
  for (Kept& k : g_kept)
    if (k.keeper < 0) {
      k = {shared->pidfd, keeper, shared, mapping};
      break;
    }
  return shared->pidfd;
}

void SignalChild(int pidfd, int signal) {
  if (Own(pidfd)) ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0);
}

ChildEnd AwaitChild(int pidfd, int withinMs) {
  Kept kept;
  {
    const ForkFence fence;
    for (Kept& k : g_kept)
      if (k.pidfd == pidfd && pidfd >= 0) kept = k;
  }
  if (kept.pidfd < 0 || !Own(kept.keeper)) return {ChildEnd::Unknown};
  // The keeper ends once it knows how the program ended.
  const std::int64_t until = NowMs() + withinMs;
  for (;;) {
    pollfd p{kept.keeper, POLLIN, 0};
    const std::int64_t left = withinMs < 0 ? -1 : std::max<std::int64_t>(until - NowMs(), 0);
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready > 0) break;
    if (ready == 0 || errno != EINTR) return {ChildEnd::Running};
  }
  const ForkFence fence;
  Kept* k = nullptr;
  for (Kept& each : g_kept)
    if (each.pidfd == pidfd && each.keeper == kept.keeper) k = &each;
  if (k == nullptr) return {ChildEnd::Unknown};  // awaited meanwhile by another thread
  return Forget(*k, -1);
}

std::string StartErrorText(int err) {
  if (err == EAGAIN) return ProcessLimitText();
  if (err == ENOSYS) return "ядро системы не поддерживает нужный системный вызов (требуется Linux 5.4 или новее)";
  return ErrorText(err);
}

}  // namespace rovlak::os
