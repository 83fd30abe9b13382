// The one way this system starts a process of its own (the database helper, the window's worker):
// nothing of the starting process reaches it but what it is given, and it is signalled and waited
// for through a pidfd, which can name no other process, whatever the host does with its children.
#include <fcntl.h>
#include <linux/close_range.h>
#include <linux/sched.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/os/os.h"

namespace rovlak::os {

namespace {

constexpr int kMaxFds = 8;
constexpr int kByPidfd = 3;  // P_PIDFD of waitid, which this C library does not name

// The kernel's own layout: glibc's differs.
struct KernelSigaction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  std::uint64_t mask;
};

// In the child, a copy of a process whose other threads may hold any lock: system calls alone.
[[noreturn]] void BecomeChild(const char* program, char* const argv[], char* const envp[], const int* fds, int count,
                              const ChildSetup& setup, int* failure) {
  int moved[kMaxFds];
  bool ready = true;
  // Above every target first, so that no descriptor given is overwritten before it is moved.
  for (int i = 0; i < count && ready; ++i) {
    long fd = fds[i] == kNullDevice ? ::syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDWR)
                                    : ::syscall(SYS_fcntl, fds[i], F_DUPFD, count);
    if (fd >= 0 && fd < count) fd = ::syscall(SYS_fcntl, fd, F_DUPFD, count);  // /dev/null took a low number
    moved[i] = static_cast<int>(fd);
    ready = fd >= 0;
  }
  for (int i = 0; i < count && ready; ++i) ready = ::syscall(SYS_dup3, moved[i], i, 0) == i;
  // Every other descriptor closes at exec (the shared failure page's is none: it is a mapping).
  ready = ready && ::syscall(SYS_close_range, count, ~0U, CLOSE_RANGE_CLOEXEC) == 0;
  ready = ready && (setup.folder == nullptr || ::syscall(SYS_chdir, setup.folder) == 0);
  ready = ready && (!setup.ownGroup || ::syscall(SYS_setpgid, 0, 0) == 0);
  if (ready) {
    const KernelSigaction byDefault{SIG_DFL, 0, nullptr, 0};
    for (int s = 1; s < 65; ++s)
      if (s != SIGKILL && s != SIGSTOP) ::syscall(SYS_rt_sigaction, s, &byDefault, nullptr, sizeof(std::uint64_t));
    const std::uint64_t none = 0;
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
    ::syscall(SYS_execve, program, argv, envp);
  }
  *failure = errno != 0 ? errno : EINVAL;
  ::syscall(SYS_exit_group, 127);
  __builtin_unreachable();
}

std::int64_t NowMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

int StartChild(const std::string& program, const std::vector<int>& fds, char* const envp[], const ChildSetup& setup) {
  if (program.empty() || program[0] != '/' || fds.size() > kMaxFds) {
    errno = EINVAL;
    return -1;
  }
  // Shared with the child: why it could not run the program.
  void* page = ::mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return -1;
  int* failure = static_cast<int*>(page);
  *failure = 0;
  std::string path = program;
  char* argv[] = {path.data(), nullptr};
  // No handler of this process may run in the child before its dispositions are reset.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  int pidfd = -1;
  clone_args args{};
  // CLONE_VFORK: this thread goes on once the child has run the program or failed to. No exit
  // signal: a host's SIGCHLD handler and its waits for any child never see the child.
  args.flags = CLONE_PIDFD | CLONE_VFORK;
  args.pidfd = reinterpret_cast<std::uintptr_t>(&pidfd);
  args.exit_signal = 0;
  const long pid = ::syscall(SYS_clone3, &args, sizeof args);
  if (pid == 0) BecomeChild(path.c_str(), argv, envp, fds.data(), static_cast<int>(fds.size()), setup, failure);
  int err = pid < 0 ? errno : *failure;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ::munmap(page, sizeof(int));
  if (pid > 0 && err != 0) {
    AwaitChild(pidfd, -1);
    ::close(pidfd);
    pidfd = -1;
  }
  if (pidfd < 0) {
    errno = err != 0 ? err : EINVAL;
    return -1;
  }
  return pidfd;
}

void SignalChild(int pidfd, int signal) { ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0); }

ChildEnd AwaitChild(int pidfd, int withinMs) {
  const std::int64_t until = NowMs() + withinMs;
  for (;;) {
    siginfo_t info{};
    // __WALL: a child with no exit signal is waited for by that alone.
    if (::waitid(static_cast<idtype_t>(kByPidfd), static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG | __WALL) != 0) {
      if (errno == EINTR) continue;
      return {ChildEnd::Unknown};
    }
    if (info.si_pid != 0) {
      if (info.si_code == CLD_EXITED) return {ChildEnd::Ended, 0, info.si_status};
      return {ChildEnd::Ended, info.si_status, 0};
    }
    const std::int64_t left = withinMs < 0 ? -1 : until - NowMs();
    if (withinMs >= 0 && left <= 0) return {ChildEnd::Running};
    pollfd p{pidfd, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left));
  }
}

std::string StartErrorText(int err) {
  return err == EAGAIN ? ProcessLimitText() : ErrorText(err);
}

}  // namespace rovlak::os
