// The one way this system starts a process of its own (the database helper, the window's worker),
// as posix_spawn starts one: the child shares this process's memory until it runs the program (no
// copy of a large host's pages), on a stack of its own, and nothing of the starting process reaches
// the program but what it is given. Between this process and the program stands a keeper, a process
// that never runs a program: it is the program's parent, signals it for this process, waits for it
// and keeps how it ended. The keeper's exit signal is none and stays none (only a program's start
// resets it to SIGCHLD), so the host is never signalled for either and no wait of the host's for any
// child sees them. This process keeps no pidfd of the program: its keeper reaps it, and a pidfd of a
// reaped process is one nobody can tell from a host's.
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
  int signal;              // that ended it
  int code;                // its exit code
  // Signals the starting process asks the keeper to send the program, a bit each.
  std::atomic<std::uint64_t> send;
  // Non-zero until the keeper has left this memory: the kernel clears it and wakes its waiters.
  std::atomic<pid_t> keeping;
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

// The keeper: starts the program, lets the starting thread go on, sends the program what it is asked
// to and waits for the program's end. SIGCHLD, blocked, is what it waits for: the program's end or a
// request; whatever the host made of SIGCHLD (ignored, no zombies), here it is the default.
CHILD_CODE int Keep(void* arg) {
  Shared& s = *static_cast<Shared*>(arg);
  char* const stack = reinterpret_cast<char*>(&s) - kStack;  // the program's, below the keeper's
  const KernelSigaction byDefault{SIG_DFL, 0, nullptr, 0};
  Sys(SYS_rt_sigaction, SIGCHLD, reinterpret_cast<long>(&byDefault), 0, sizeof(std::uint64_t));
  // The group is the keeper's too: nothing sent to the host's group reaches either.
  if (s.ownGroup) {
    const long r = Sys(SYS_setpgid, 0, 0);
    if (r < 0) s.error = static_cast<int>(-r);
  }
  // CLONE_VFORK: the keeper goes on once the child has run the program or failed to.
  const long pid = s.error != 0 ? -1 : ::clone(BecomeProgram, stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &s);
  if (pid < 0 && s.error == 0) s.error = errno;
  siginfo_t info{};
  if (pid > 0 && s.error != 0) Sys(SYS_waitid, P_PID, pid, reinterpret_cast<long>(&info), WEXITED | __WALL);
  // The host's table is its own again: held here, its descriptors would outlive the host (and the
  // socket whose end ends the program with it).
  if (Sys(SYS_unshare, CLONE_FILES) == 0) CloseFrom(0);
  const bool started = pid > 0 && s.error == 0;
  s.state.store(started ? kRunning : kFailed);
  Wake(s.state);
  if (started) {
    // From here on the starting thread runs beside this one: nothing of it is touched. The program,
    // a child not yet reaped, keeps its pid: a signal by it reaches nobody else.
    const std::uint64_t woken = std::uint64_t{1} << (SIGCHLD - 1);
    for (;;) {
      for (std::uint64_t asked = s.send.exchange(0); asked != 0; asked &= asked - 1)
        Sys(SYS_kill, pid, __builtin_ctzll(asked) + 1);
      info.si_pid = 0;
      const long r = Sys(SYS_waitid, P_PID, pid, reinterpret_cast<long>(&info), WEXITED | WNOHANG | __WALL);
      if ((r == 0 && info.si_pid == pid) || (r < 0 && r != -EINTR)) break;
      Sys(SYS_rt_sigtimedwait, reinterpret_cast<long>(&woken), 0, 0, sizeof woken);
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
  bool forked = false;  // a pidfd proven as the process forks
};
constexpr int kMaxEntries = 64;
Entry g_entries[kMaxEntries];
// A started program's keeper, by the number StartChild gave: its pidfd and its mapping. One released
// before it ended is reaped by a later start.
struct Kept {
  int child = 0;
  int keeper = -1;
  Shared* shared = nullptr;
  void* mapping = nullptr;
  bool released = false;
};
Kept g_kept[kMaxEntries / 2];
int g_lastChild = 0;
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
// (before 6.9 every pidfd shares its inode with every epoll, eventfd, timerfd and signalfd); anything
// else by device and inode. A pidfd whose process has been reaped names -1, as any host's pidfd of a
// reaped process does: never proven, so the library keeps none whose process anybody but itself may
// reap. System calls alone: a fork's child proves it too.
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
  long pid = 0;
  for (at += 6; *at >= '0' && *at <= '9'; ++at) pid = pid * 10 + (*at - '0');
  return pid == e.pid && *at == '\n';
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

// A pidfd is proven before the fork, while the fence keeps its process from being reaped by the
// library: in the child it may already name a process the parent has reaped since.
void ForkPrepare() {
  g_fence.lock();
  for (Entry& e : g_entries)
    if (e.pid != 0) e.forked = Proven(e);
}
void ForkParent() { g_fence.unlock(); }
// The parent's descriptors are its own: the child closes what it inherited of them, and nothing else.
void ForkChild() {
  for (Entry& e : g_entries) {
    if (e.pid != 0 ? e.forked : Proven(e)) ::close(e.fd);
    e = {};
  }
  for (Kept& k : g_kept) k = {};
  g_fence.unlock();
}

void Fenced() {
  static const bool registered = ::pthread_atfork(ForkPrepare, ForkParent, ForkChild) == 0;
  (void)registered;
}

Kept* Slot(int child) {
  for (Kept& k : g_kept)
    if (k.child == child && child > 0) return &k;
  return nullptr;
}

// Reaps the keeper and closes its pidfd in one step under the fence, once it has left its mapping:
// nobody but the library reaps it (it has no exit signal), so its pidfd is proven until then. One
// reaped meanwhile by a host that waits for every child (__WALL) is forgotten, its number the host's.
void Reap(Kept& k) {
  if (Entry* e = Find(k.keeper)) {
    if (Proven(*e)) {
      siginfo_t info{};
      ::waitid(static_cast<idtype_t>(kByPidfd), static_cast<id_t>(k.keeper), &info, WEXITED | __WALL);
      ::close(k.keeper);
    }
    *e = {};
  }
  ::munmap(k.mapping, MappingSize());
  k = {};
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
  shared->keeping.store(1);

  const ForkFence fence;
  Kept* slot = nullptr;
  for (Kept& k : g_kept) {
    if (k.released && k.shared->keeping.load() == 0) Reap(k);
    if (k.child == 0 && slot == nullptr) slot = &k;
  }
  if (slot == nullptr) {
    ::munmap(mapping, size);
    errno = EMFILE;
    return -1;
  }
  // No handler of this process may run in the keeper or in the child before its dispositions are reset.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  int keeper = -1;
  // No exit signal; the keeper shares this process's table only until the program runs.
  const long keeperPid = ::clone(Keep, shared, CLONE_VM | CLONE_FILES | CLONE_PIDFD | CLONE_CHILD_CLEARTID, shared,
                                 &keeper, nullptr, &shared->keeping);
  int err = keeperPid < 0 ? errno : 0;
  if (keeperPid > 0) {
    while (shared->state.load() == kStarting) ::syscall(SYS_futex, &shared->state, FUTEX_WAIT, kStarting, nullptr);
    err = shared->state.load() == kFailed ? shared->error : 0;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (err != 0) {
    if (keeper >= 0) {
      siginfo_t info{};
      ::waitid(static_cast<idtype_t>(kByPidfd), static_cast<id_t>(keeper), &info, WEXITED | __WALL);
      ::close(keeper);
    }
    ::munmap(mapping, size);
    errno = err != 0 ? err : EINVAL;
    return -1;
  }
  Enter(keeper, static_cast<pid_t>(keeperPid));
  g_lastChild = g_lastChild == INT32_MAX ? 1 : g_lastChild + 1;
  *slot = {g_lastChild, keeper, shared, mapping};
  return g_lastChild;
}

void SignalChild(int child, int signal) {
  const ForkFence fence;
  Kept* k = Slot(child);
  if (k == nullptr || k->shared->keeping.load() == 0) return;
  k->shared->send.fetch_or(std::uint64_t{1} << (signal - 1));
  const Entry* e = Find(k->keeper);
  if (e != nullptr && Proven(*e)) ::syscall(SYS_pidfd_send_signal, k->keeper, SIGCHLD, nullptr, 0);
}

ChildEnd AwaitChild(int child, int withinMs) {
  // The keeper ends once it knows how the program ended; the kernel then clears `keeping`. Waited
  // for in slices, each ended by that: the memory stays mapped until the keeper has been reaped.
  const std::int64_t until = NowMs() + withinMs;
  for (;;) {
    std::atomic<pid_t>* keeping;
    {
      const ForkFence fence;
      Kept* k = Slot(child);
      if (k == nullptr) return {ChildEnd::Unknown};  // awaited before
      if (k->shared->keeping.load() == 0) {
        const Shared& s = *k->shared;
        const ChildEnd end = s.state.load() == kEnded ? ChildEnd{ChildEnd::Ended, s.signal, s.code} : ChildEnd{ChildEnd::Unknown};
        Reap(*k);
        return end;
      }
      keeping = &k->shared->keeping;
    }
    const std::int64_t left = withinMs < 0 ? 100 : std::min<std::int64_t>(until - NowMs(), 100);
    if (left <= 0) return {ChildEnd::Running};
    const timespec slice{0, static_cast<long>(left) * 1000000};
    ::syscall(SYS_futex, keeping, FUTEX_WAIT, 1, &slice);
  }
}

void ReleaseChild(int child) {
  const ForkFence fence;
  if (Kept* k = Slot(child)) {
    k->released = true;
    if (k->shared->keeping.load() == 0) Reap(*k);
  }
}

std::string StartErrorText(int err) {
  if (err == EAGAIN) return ProcessLimitText();
  if (err == ENOSYS) return "ядро системы не поддерживает нужный системный вызов (требуется Linux 5.4 или новее)";
  return ErrorText(err);
}

}  // namespace rovlak::os
