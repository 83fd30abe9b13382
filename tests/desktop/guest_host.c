// A host program in C, as others write them, that does to its own process what hosts do between two
// checks and tells what it found:
//   guest_host APP REPORT OUT MODE [ARG]
// Checks REPORT (mode XML, protocols into OUT) with APP/libRovlak.so and prints "check=N".
//   planted DIR   loads "./libRovlak.so" from APP, then moves to DIR before its first check;
//   descriptors   before the check it opens a listening socket, a locked file and a pipe without
//                 close-on-exec; after it, it prints the helper's folder ("cwd=") and standard error
//                 ("fd2="), closes the three and prints whether the port binds again ("rebind="), the
//                 file locks again ("flock=") and the pipe's reader sees its end ("pipe=");
//   fork          its standard input is a pipe holding "input"; after the check it forks: the child
//                 prints what it reads there ("child read=") and whether it has exactly the
//                 descriptors its parent had before the check ("child fds="), prints the helper's
//                 pid ("helper=") and its own ("child=") and then sleeps; the parent exits at once;
//   reaper        SIGCHLD ignored; after the check it kills the helper, starts a child that sleeps
//                 (with the helper's pid where the kernel lets it choose), checks again and prints
//                 whether that child lives ("host child alive=");
//   closefrom     after the check it closes every descriptor from 3 on and opens socket pairs of its
//                 own up to descriptor 40, checks again and prints the bytes its pairs got
//                 ("host got=") and how long the first and the second check took ("first ms=",
//                 "ms=");
//   own K         after the check it starts a job (a child that waits), closes every descriptor from 3
//                 on and opens eventfds, epolls, pidfds of its job and pidfds of a child it has already
//                 reaped in turn (from kind K on) up to descriptor 40, forks a child that prints
//                 whether they all still work ("child fds="), checks again and prints the same of its
//                 own ("host fds="), whether its job lives unreaped ("job alive=") and how long the
//                 first and the second check took ("first ms=", "ms=");
//   children [subreaper]  (a child subreaper when asked) counts SIGCHLD; checks, kills the helper,
//                 checks again and prints the signals counted ("sigchld="), what waitpid(-1, WNOHANG)
//                 returns ("wait any=") and, once a wait for all its children has ended, "wait all=done";
//   forkrace N    while one thread checks N times, killing the helper after each, another forks
//                 children that look for a socket or a pidfd among their descriptors: prints how many
//                 children it forked ("forks=") and how many kept one ("kept=");
//   large MB [nocheck|unmap|spawn]  holds MB megabytes, then prints the page faults a write to each
//                 of its pages takes ("pass before="), how long the first check took ("first check=",
//                 in milliseconds; left out with nocheck) and the faults of the same pass after it
//                 ("pass after="); in place of the
//                 check, unmap maps, writes and unmaps one megabyte ("unmap="), as any call that frees
//                 memory does, and spawn runs /bin/true through posix_spawn ("spawn="): the controls
//                 on machines whose page tables the hypervisor shadows;
//   hold          checks, then waits to be ended;
//   sharers UID   checks as root, prints how many other processes share its memory ("sharers=", by
//                 kcmp), becomes user UID and checks again;
//   drop UID      checks as root, becomes user UID and as that user sends the library's helper, on
//                 the library's socket, a request to copy the database (beside it, where only root
//                 may write); prints whether root's helper has ended within five seconds ("root
//                 helper gone="), checks again and prints the user its helper runs as ("helper uid=");
//   mounted DIR   mounts a tmpfs on DIR (in a mount namespace of its own), checks from it as its
//                 folder, leaves it and prints whether it unmounts ("umount=");
//   killed STEP   has the kernel kill a process of the helper's start at STEP (intermediate: its
//                 clone of the program's process; program: its execve; keeper: the helper's first
//                 process once it waits; engine: the engine's process as it starts), checks, and
//                 prints whether a fork after it works ("fork=");
//   ps            checks and prints how many other processes have its command line ("copies=") and
//                 the name of its helper's processes ("helper names=");
//   firstkilled   a child subreaper, to which RovlakDb's first process passes as its start returns: a
//                 thread of its kills that process (SIGKILL) as soon as it is its child, while the
//                 call waits for its first word; checks, then prints how many it killed ("killed=");
//   tlsfull HOG   before it loads the library, loads copies of the library HOG (16 bytes of
//                 initial-exec thread-locals each) until the static TLS block has no room left for
//                 one more, and prints how many it loaded ("hogs="); then checks;
//   repeat N      checks N times;
//   nproc UID     becomes user UID with a process limit (RLIMIT_NPROC) of 0 before the check;
//   nprocfull UID becomes user UID with a process limit of 256 and starts threads until the limit
//                 refuses one, prints how many ("filled="), then checks at once; the threads end
//                 when the limit has refused the library a start of a process, and how many starts
//                 it refused is printed ("refused=");
//   exec UID PROGRAM ARGS...  becomes user UID with that process limit and runs PROGRAM.
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/sched.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <pthread.h>
#include <linux/filter.h>
#include <linux/kcmp.h>
#include <linux/seccomp.h>
#include <stdarg.h>
#include <stddef.h>
#include <sys/epoll.h>
#include <sys/mount.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "tests/support/helper_of.h"

typedef int32_t (*CheckFileFn)(const uint16_t*, const uint16_t*, const uint16_t*, int32_t);

static CheckFileFn g_check;
static uint16_t g_report[4096], g_out[4096], g_mode[8];

static void Utf16(const char* from, uint16_t* to) {  // the tests' paths are ASCII
  while ((*to++ = (unsigned char)*from++) != 0) {
  }
}

static void Load(const char* path) {
  void* library = dlopen(path, RTLD_NOW);
  g_check = library ? (CheckFileFn)dlsym(library, "CheckFile") : NULL;
  if (!g_check) {
    printf("no library: %s\n", dlerror());
    exit(3);
  }
}

static int Check(void) {
  const int result = g_check(g_report, g_out, g_mode, 0);
  printf("check=%d\n", result);
  fflush(stdout);
  return result;
}

// The engine's process of the helper this process's library started.
static pid_t Helper(void) {
  pid_t keeper, engine;
  RovlakHelperOf(getpid(), &keeper, &engine);
  return engine;
}

// Never kill(0, …): that is this process's whole group.
static void KillHelper(void) {
  const pid_t helper = Helper();
  if (helper > 0) kill(helper, SIGKILL);
}

static void PrintLink(const char* label, pid_t pid, const char* what) {
  char path[100], target[4096] = "";
  snprintf(path, sizeof path, "/proc/%d/%s", pid, what);
  const ssize_t n = readlink(path, target, sizeof target - 1);
  if (n > 0) target[n] = '\0';
  printf("%s=%s\n", label, target);
}

// The descriptors of this process, as "N:target " each.
static void Descriptors(char* out, size_t size) {
  out[0] = '\0';
  for (int fd = 0; fd < 64; ++fd) {
    char path[100], target[512];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(path, target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    snprintf(out + strlen(out), size - strlen(out), "%d:%s ", fd, target);
  }
}

static void BecomeUser(uid_t uid, rlim_t processes) {
  if (setgroups(0, NULL) != 0 || setgid(uid) != 0 || setuid(uid) != 0) {
    printf("cannot become %d: %s\n", (int)uid, strerror(errno));
    exit(4);
  }
  const struct rlimit limit = {processes, processes};
  setrlimit(RLIMIT_NPROC, &limit);
}

static int g_release[2] = {-1, -1};

// Waits for the end of the pipe.
static void* AwaitRelease(void* unused) {
  (void)unused;
  char byte;
  while (read(g_release[0], &byte, 1) < 0 && errno == EINTR) {
  }
  return NULL;
}

static int g_refused;  // starts of a process the limit refused the library (nprocfull)

// The library starts its processes with clone, which this host exports: a start the process limit
// refuses is counted here, and ends the threads that fill the limit (nprocfull), as another
// program's burst ends; the library's next try then finds room.
int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
  va_list more;
  va_start(more, arg);
  pid_t* parent = va_arg(more, pid_t*);
  void* tls = va_arg(more, void*);
  pid_t* child = va_arg(more, pid_t*);
  va_end(more);
  static int (*real)(int (*)(void*), void*, int, void*, ...);
  if (real == NULL) real = (int (*)(int (*)(void*), void*, int, void*, ...))dlsym(RTLD_NEXT, "clone");
  const int pid = real(fn, stack, flags, arg, parent, tls, child);
  if (pid < 0 && errno == EAGAIN && g_release[1] >= 0) {
    const int saved = errno;
    if (__atomic_fetch_add(&g_refused, 1, __ATOMIC_SEQ_CST) == 0) close(g_release[1]);
    errno = saved;
  }
  return pid;
}

static int Descriptorsmode(void) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in at = {.sin_family = AF_INET, .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
  socklen_t length = sizeof at;
  if (bind(listener, (struct sockaddr*)&at, sizeof at) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, (struct sockaddr*)&at, &length) != 0)
    return 5;
  char lockPath[4200];
  snprintf(lockPath, sizeof lockPath, "%slock", getenv("GUEST_OUT"));
  const int locked = open(lockPath, O_RDWR | O_CREAT, 0600);
  if (flock(locked, LOCK_EX) != 0) return 5;
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return 5;
  const int result = Check();
  const pid_t helper = Helper();
  PrintLink("cwd", helper, "cwd");
  PrintLink("fd2", helper, "fd/2");
  close(listener);
  close(locked);
  close(pipeEnds[1]);
  const int again = socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  setsockopt(again, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  printf("rebind=%s\n", bind(again, (struct sockaddr*)&at, sizeof at) == 0 && listen(again, 1) == 0 ? "ok" : strerror(errno));
  const int relocked = open(lockPath, O_RDWR);
  printf("flock=%s\n", flock(relocked, LOCK_EX | LOCK_NB) == 0 ? "ok" : strerror(errno));
  struct pollfd p = {pipeEnds[0], POLLIN, 0};
  char byte;
  printf("pipe=%s\n", poll(&p, 1, 3000) == 1 && read(pipeEnds[0], &byte, 1) == 0 ? "eof" : "open");
  return result;
}

static int ForkMode(void) {
  int input[2];
  if (pipe(input) != 0 || write(input[1], "input", 5) != 5) return 5;
  close(input[1]);
  dup2(input[0], 0);
  close(input[0]);
  char before[8192], after[8192];
  Descriptors(before, sizeof before);
  const int result = Check();
  printf("helper=%d\n", (int)Helper());
  fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    Descriptors(after, sizeof after);
    char got[16] = "";
    const ssize_t n = read(0, got, sizeof got - 1);
    printf("child read=%s\n", n > 0 ? got : strerror(errno));
    printf("child fds=%s\n", strcmp(before, after) == 0 ? "same" : after);
    printf("child=%d\n", (int)getpid());
    fflush(stdout);
    close(1);
    close(2);
    sleep(30);
    _exit(0);
  }
  usleep(300000);  // the child has said its piece
  return result;
}

static int ReaperMode(void) {
  signal(SIGCHLD, SIG_IGN);
  int result = Check();
  const pid_t helper = Helper();
  kill(helper, SIGKILL);
  usleep(300000);
  // A job of the host's takes the helper's number where it can.
  pid_t tid = helper;
  struct clone_args args = {.exit_signal = SIGCHLD, .set_tid = (uintptr_t)&tid, .set_tid_size = 1};
  pid_t child = (pid_t)syscall(SYS_clone3, &args, sizeof args);
  if (child < 0) child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  printf("host child %s the helper's pid\n", child == helper ? "has" : "has not");
  result |= Check();
  usleep(200000);
  char path[100], line[512] = "";
  snprintf(path, sizeof path, "/proc/%d/stat", (int)child);
  FILE* f = fopen(path, "re");
  if (f) {
    if (!fgets(line, sizeof line, f)) line[0] = '\0';
    fclose(f);
  }
  const char* state = strrchr(line, ')');
  printf("host child alive=%d\n", state != NULL && state[2] != 'Z');
  kill(child, SIGKILL);
  return result;
}

static int64_t NowMs(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// The first check, timed: a later check of the same process is compared with it, not with a clock.
static int TimedFirstCheck(void) {
  const int64_t started = NowMs();
  const int result = Check();
  printf("first ms=%lld\n", (long long)(NowMs() - started));
  return result;
}

static int CloseFromMode(void) {
  int result = TimedFirstCheck();
  syscall(SYS_close_range, 3, ~0U, 0);
  int pairs[40][2], count = 0;
  while (count < 40 && socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pairs[count]) == 0 && pairs[count][1] < 40)
    ++count;
  const int64_t started = NowMs();
  result |= Check();
  const int64_t took = NowMs() - started;
  long got = 0;
  for (int i = 0; i < count; ++i)
    for (int end = 0; end < 2; ++end) {
      char buffer[4096];
      ssize_t n;
      while ((n = recv(pairs[i][end], buffer, sizeof buffer, 0)) > 0) got += n;
    }
  printf("host got=%ld\nms=%lld\n", got, (long long)took);
  return result;
}

// Whether every descriptor from 3 to `top` is still what it was opened as (not one closed and opened
// again by the library for something of its own): an eventfd, an epoll that works, a pidfd of `job`
// or one of a reaped process.
static int AllWork(const int* kinds, int top, pid_t job) {
  static const char* const names[] = {"anon_inode:[eventfd]", "anon_inode:[eventpoll]", "anon_inode:[pidfd]",
                                      "anon_inode:[pidfd]"};
  for (int fd = 3; fd <= top; ++fd) {
    if (kinds[fd] < 0) continue;
    char path[64], text[512] = "";
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(path, text, sizeof text - 1);
    if (n <= 0) return 0;
    text[n] = '\0';
    struct epoll_event event;
    if (strcmp(text, names[kinds[fd]]) != 0 || (kinds[fd] == 1 && epoll_wait(fd, &event, 1, 0) < 0)) return 0;
    if (kinds[fd] < 2) continue;
    snprintf(path, sizeof path, "/proc/self/fdinfo/%d", fd);
    FILE* info = fopen(path, "re");
    const size_t got = info ? fread(text, 1, sizeof text - 1, info) : 0;
    if (info) fclose(info);
    text[got] = '\0';
    const char* pid = strstr(text, "\nPid:\t");
    if (pid == NULL || atoi(pid + 6) != (kinds[fd] == 2 ? (int)job : -1)) return 0;
  }
  return 1;
}

static int OwnMode(int first) {
  int result = TimedFirstCheck();
  const pid_t job = fork();
  if (job == 0) {
    pause();
    _exit(0);
  }
  syscall(SYS_close_range, 3, ~0U, 0);
  // A pidfd of a process this host has reaped: its fdinfo names no process (Pid: -1).
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  const int reaped = (int)syscall(SYS_pidfd_open, gone, 0);
  waitpid(gone, NULL, 0);
  int kinds[64], top = 2;
  for (int i = 0; i < 64; ++i) kinds[i] = -1;
  if (reaped >= 0 && reaped < 64) kinds[top = reaped] = 3;
  for (int i = first;; ++i) {
    const int kind = i % 4;
    const int fd = kind == 0   ? eventfd(0, 0)
                   : kind == 1 ? epoll_create1(0)
                   : kind == 2 ? (int)syscall(SYS_pidfd_open, job, 0)
                               : fcntl(reaped, F_DUPFD_CLOEXEC, 0);
    if (fd < 0 || fd > 40) {
      if (fd >= 0) close(fd);
      break;
    }
    kinds[fd] = kind;
    top = fd;
  }
  const pid_t child = fork();
  if (child == 0) {
    printf("child fds=%s\n", AllWork(kinds, top, job) ? "ok" : "closed");
    fflush(stdout);
    _exit(0);
  }
  waitpid(child, NULL, 0);
  const int64_t started = NowMs();
  result |= Check();
  printf("ms=%lld\n", (long long)(NowMs() - started));
  printf("host fds=%s\n", AllWork(kinds, top, job) ? "ok" : "closed");
  siginfo_t info = {0};
  const int waited = waitid(P_PID, (id_t)job, &info, WEXITED | WNOHANG | WNOWAIT);
  printf("job alive=%d\n", waited == 0 && info.si_pid == 0 && kill(job, 0) == 0);
  kill(job, SIGKILL);
  return result;
}

static volatile sig_atomic_t g_sigchld;
static void CountSigchld(int signal) {
  (void)signal;
  ++g_sigchld;
}

static int ChildrenMode(int subreaper) {
  if (subreaper) prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
  struct sigaction counting = {.sa_handler = CountSigchld, .sa_flags = SA_RESTART};
  sigaction(SIGCHLD, &counting, NULL);
  int result = Check();
  KillHelper();
  usleep(300000);
  result |= Check();
  printf("sigchld=%d\n", (int)g_sigchld);
  int status;
  const pid_t any = waitpid(-1, &status, WNOHANG);
  printf("wait any=%d\n", any > 0 ? 1 : (int)any);
  fflush(stdout);
  // A subreaper is the parent of its helper's first process, which ends only with the host.
  if (subreaper) return result;
  alarm(20);
  while (wait(&status) > 0) {
  }
  printf("wait all=done\n");
  return result;
}

static volatile int g_racing = 1;

// Whether this process holds a Unix socket or a pidfd: system calls alone, as a child of a fork may.
// (The netlink socket this process finds its helper by is its own.)
static int HoldsSocketOrPidfd(void) {
  for (int fd = 3; fd < 256; ++fd) {
    char path[64], target[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(path, target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    int domain = 0;
    socklen_t size = sizeof domain;
    if (strncmp(target, "socket:", 7) == 0 && getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) == 0 && domain == AF_UNIX)
      return 1;
    if (strstr(target, "pidfd") != NULL) return 1;
  }
  return 0;
}

static void* Forker(void* counts) {
  int* forks = counts;
  while (g_racing) {
    const pid_t child = fork();
    if (child == 0) _exit(HoldsSocketOrPidfd());
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) continue;
    ++forks[0];
    if (WIFEXITED(status) && WEXITSTATUS(status) == 1) ++forks[1];
  }
  return NULL;
}

static int ForkRaceMode(int times) {
  int result = Check();
  int counts[2][2] = {{0, 0}, {0, 0}};
  pthread_t forkers[2];
  for (int i = 0; i < 2; ++i) pthread_create(&forkers[i], NULL, Forker, counts[i]);
  for (int i = 0; i < times; ++i) {
    KillHelper();
    result |= g_check(g_report, g_out, g_mode, 0);
  }
  g_racing = 0;
  for (int i = 0; i < 2; ++i) pthread_join(forkers[i], NULL);
  printf("check=%d\nforks=%d\nkept=%d\n", result, counts[0][0] + counts[1][0], counts[0][1] + counts[1][1]);
  return result;
}

// The page faults the thread took: a page copied on its write after a fork is one, a page that is
// the process's own none. A count of work, which other work on the machine does not change.
static int64_t ThreadFaults(void) {
  struct rusage usage;
  getrusage(RUSAGE_THREAD, &usage);
  return (int64_t)usage.ru_minflt + usage.ru_majflt;
}

static int64_t Pass(volatile char* memory, size_t size) {
  const int64_t started = ThreadFaults();
  for (size_t at = 0; at < size; at += 4096) ++memory[at];
  return ThreadFaults() - started;
}

static int LargeMode(long megabytes, const char* variant) {
  const size_t size = (size_t)megabytes << 20;
  char* memory = malloc(size);
  if (!memory) return 5;
  memset(memory, 1, size);
  printf("pass before=%lld\n", (long long)Pass(memory, size));
  const int64_t started = NowMs();
  int result = 0;
  if (strcmp(variant, "unmap") == 0) {
    char* block = mmap(NULL, 1 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return 5;
    memset(block, 1, 1 << 20);
    munmap(block, 1 << 20);
    printf("unmap=%lld\n", (long long)(NowMs() - started));
  } else if (strcmp(variant, "spawn") == 0) {
    char* const args[] = {"/bin/true", NULL};
    pid_t child;
    if (posix_spawn(&child, args[0], NULL, NULL, args, environ) != 0 || waitpid(child, NULL, 0) != child) return 5;
    printf("spawn=%lld\n", (long long)(NowMs() - started));
  } else if (strcmp(variant, "nocheck") != 0) {
    result = Check();
    printf("first check=%lld\n", (long long)(NowMs() - started));
  }
  printf("pass after=%lld\n", (long long)Pass(memory, size));
  free(memory);
  return result;
}

static int HoldMode(void) {
  const int result = Check();
  for (;;) pause();
  return result;
}

static int SharersMode(uid_t uid) {
  int result = Check();
  int sharers = 0;
  DIR* proc = opendir("/proc");
  for (struct dirent* e; proc && (e = readdir(proc)) != NULL;) {
    const pid_t pid = atoi(e->d_name);
    if (pid <= 0 || pid == getpid()) continue;
    const long same = syscall(SYS_kcmp, getpid(), pid, KCMP_VM, 0, 0);
    if (same < 0 && errno == ENOSYS) {
      printf("sharers=unknown\n");
      break;
    }
    sharers += same == 0;
  }
  if (proc) closedir(proc);
  printf("sharers=%d\n", sharers);
  if (setgroups(0, NULL) != 0 || setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0) return 5;
  result |= Check();
  return result;
}

// The user a process runs as, from its status; -1 where it is gone.
static int UidOf(pid_t pid) {
  char path[64], line[256];
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE* f = fopen(path, "re");
  int uid = -1;
  while (f && fgets(line, sizeof line, f))
    if (sscanf(line, "Uid: %d", &uid) == 1) break;
  if (f) fclose(f);
  return uid;
}

static int DropMode(uid_t uid) {
  int result = Check();
  pid_t keeper, engine;
  RovlakHelperOf(getpid(), &keeper, &engine);
  // The library's socket: the one record socket of this process.
  int library = -1;
  for (int fd = 3; fd < 1024; ++fd) {
    int type = 0;
    socklen_t size = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_SEQPACKET) library = fd;
  }
  if (keeper <= 0 || library < 0) {
    printf("no helper\n");
    return 5;
  }
  if (setgroups(0, NULL) != 0 || setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0) return 5;
  // One record (its kind, the last of its frame): the frame's length, a request id, the operation
  // (a copy of the database), the user and an empty password.
  unsigned char record[64];
  size_t at = 0;
  record[at++] = 'l';
  const uint32_t length = 8 + 1 + 4 + 6 + 4;
  const uint64_t id = 1000000;
  const uint32_t user = 6, password = 0;
  memcpy(record + at, &length, 4), at += 4;
  memcpy(record + at, &id, 8), at += 8;
  record[at++] = 3;
  memcpy(record + at, &user, 4), at += 4;
  memcpy(record + at, "SYSDBA", 6), at += 6;
  memcpy(record + at, &password, 4), at += 4;
  printf("sent=%s\n", send(library, record, at, MSG_NOSIGNAL) == (ssize_t)at ? "yes" : strerror(errno));
  int gone = 0;
  for (int i = 0; i < 250 && !(gone = RovlakParentOf(keeper) == 0); ++i) usleep(20000);
  printf("root helper gone=%s\n", gone ? "yes" : "no");
  result |= Check();
  RovlakHelperOf(getpid(), &keeper, &engine);
  printf("helper uid=%d\n", keeper > 0 ? UidOf(keeper) : -1);
  return result;
}

static int MountedMode(const char* dir) {
  if (mount("none", "/", NULL, MS_REC | MS_PRIVATE, NULL) != 0 || mount("tmpfs", dir, "tmpfs", 0, NULL) != 0) {
    printf("mount: %s\n", strerror(errno));
    return 5;
  }
  if (chdir(dir) != 0) return 5;
  const int result = Check();
  if (chdir("/") != 0) return 5;
  printf("umount=%s\n", umount(dir) == 0 ? "ok" : strerror(errno));
  return result;
}

// The kernel kills the process that makes the call `nr` (with `arg0` as its first argument where
// that is not -1).
static int KillAt(long nr, long arg0) {
  struct sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (unsigned)nr, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (unsigned)arg0, 0, arg0 == -1 ? 0 : 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const struct sock_fprog filter = {.len = sizeof program / sizeof program[0], .filter = program};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

static int KilledMode(const char* step) {
  const struct rlimit none = {0, 0};
  setrlimit(RLIMIT_CORE, &none);
  int set = 0;
  if (strcmp(step, "intermediate") == 0) set = KillAt(SYS_clone, CLONE_VM | CLONE_VFORK | SIGCHLD);
  else if (strcmp(step, "program") == 0) set = KillAt(SYS_execve, -1);
  else if (strcmp(step, "keeper") == 0) set = KillAt(SYS_ppoll, -1);
  else if (strcmp(step, "engine") == 0) set = KillAt(SYS_prctl, PR_SET_PDEATHSIG);
  if (!set) return 5;
  const int result = Check();
  const pid_t child = fork();
  if (child == 0) _exit(7);
  int status = 0;
  printf("fork=%s\n", child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 7 ? "ok" : "failed");
  return result;
}

static volatile int g_watching = 1;
static volatile int g_firstKilled = 0;

// Whether process `pid` runs the program RovlakDb.
static int IsHelper(const char* pid) {
  char path[300], name[64] = "";
  snprintf(path, sizeof path, "/proc/%s/comm", pid);
  FILE* f = fopen(path, "re");
  if (f && !fgets(name, sizeof name, f)) name[0] = '\0';
  if (f) fclose(f);
  return strcmp(name, "RovlakDb\n") == 0;
}

// Kills the first RovlakDb process that becomes a child of this process's.
static void* KillFirstHelper(void* unused) {
  (void)unused;
  while (g_watching && !g_firstKilled) {
    DIR* tasks = opendir("/proc/self/task");
    for (struct dirent* t; tasks && !g_firstKilled && (t = readdir(tasks)) != NULL;) {
      if (t->d_name[0] == '.') continue;
      char path[300], pid[32];
      snprintf(path, sizeof path, "/proc/self/task/%s/children", t->d_name);
      FILE* f = fopen(path, "re");
      for (int child; f && !g_firstKilled && fscanf(f, "%d", &child) == 1;) {
        snprintf(pid, sizeof pid, "%d", child);
        if (IsHelper(pid) && kill(child, SIGKILL) == 0) g_firstKilled = 1;
      }
      if (f) fclose(f);
    }
    if (tasks) closedir(tasks);
  }
  return NULL;
}

// The user's tasks fill the limit for a moment, as another program's burst would: they end once the
// limit has refused the library a start (clone above).
static int ProcessLimitFullMode(void) {
  if (pipe(g_release) != 0) return 5;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 << 10);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  int filled = 0;
  for (pthread_t thread; filled < 100000 && pthread_create(&thread, &attr, AwaitRelease, NULL) == 0;) ++filled;
  printf("filled=%d\n", filled);
  const int result = Check();
  printf("refused=%d\n", __atomic_load_n(&g_refused, __ATOMIC_SEQ_CST));
  return result;
}

static int FirstKilledMode(void) {
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return 5;
  pthread_t watcher;
  if (pthread_create(&watcher, NULL, KillFirstHelper, NULL) != 0) return 5;
  const int result = Check();
  g_watching = 0;
  pthread_join(watcher, NULL);
  // The killed process and its engine's, both passed to this process: reaped.
  for (int waited = 0; waited < 500 && waitpid(-1, NULL, WNOHANG) >= 0; ++waited) usleep(2000);
  printf("killed=%d\n", g_firstKilled);
  return result;
}

static int PsMode(void) {
  const int result = Check();
  char mine[4096], theirs[4096], path[300];
  snprintf(path, sizeof path, "/proc/%d/cmdline", (int)getpid());
  FILE* f = fopen(path, "re");
  const size_t length = f ? fread(mine, 1, sizeof mine, f) : 0;
  if (f) fclose(f);
  int copies = 0;
  DIR* proc = opendir("/proc");
  for (struct dirent* e; proc && (e = readdir(proc)) != NULL;) {
    if (atoi(e->d_name) <= 0 || atoi(e->d_name) == getpid()) continue;
    snprintf(path, sizeof path, "/proc/%s/cmdline", e->d_name);
    f = fopen(path, "re");
    const size_t n = f ? fread(theirs, 1, sizeof theirs, f) : 0;
    if (f) fclose(f);
    copies += n == length && memcmp(mine, theirs, n) == 0;
  }
  if (proc) closedir(proc);
  pid_t keeper, engine;
  RovlakHelperOf(getpid(), &keeper, &engine);
  printf("copies=%d\nhelper names=", copies);
  for (int i = 0; i < 2; ++i) {
    char name[64] = "?\n";
    snprintf(path, sizeof path, "/proc/%d/comm", (int)(i == 0 ? keeper : engine));
    f = fopen(path, "re");
    if (f && !fgets(name, sizeof name, f)) strcpy(name, "?\n");
    if (f) fclose(f);
    name[strcspn(name, "\n")] = '\0';
    printf("%s%s", i == 0 ? "" : ",", name);
  }
  printf("\n");
  return result;
}

// Loads copies of `hog` (made in GUEST_OUT) until one does not fit into the static TLS block.
static void FillStaticTls(const char* hog) {
  FILE* from = fopen(hog, "rb");
  static char bytes[1 << 20];
  const size_t size = from ? fread(bytes, 1, sizeof bytes, from) : 0;
  if (from) fclose(from);
  int loaded = 0;
  for (; loaded < 2000; ++loaded) {
    char copy[4200];
    snprintf(copy, sizeof copy, "%shog-%d.so", getenv("GUEST_OUT"), loaded);
    FILE* to = fopen(copy, "wb");
    if (!to || fwrite(bytes, 1, size, to) != size || fclose(to) != 0) break;
    if (!dlopen(copy, RTLD_NOW)) {
      printf("hog error=%s\n", dlerror());
      break;
    }
  }
  printf("hogs=%d\n", loaded);
}

int main(int argc, char** argv) {
  if (argc > 3 && strcmp(argv[1], "exec") == 0) {
    BecomeUser((uid_t)atoi(argv[2]), 0);
    execv(argv[3], argv + 3);
    printf("exec: %s\n", strerror(errno));
    return 5;
  }
  if (argc < 5) return 2;
  const char* app = argv[1];
  const char* mode = argv[4];
  Utf16(argv[2], g_report);
  Utf16(argv[3], g_out);
  Utf16("XML", g_mode);
  setenv("GUEST_OUT", argv[3], 1);
  setvbuf(stdout, NULL, _IOLBF, 0);
  if (strcmp(mode, "planted") == 0) {
    if (chdir(app) != 0) return 5;
    Load("./libRovlak.so");
    if (argc < 6 || chdir(argv[5]) != 0) return 5;
    return Check();
  }
  char path[4200];
  snprintf(path, sizeof path, "%s/libRovlak.so", app);
  if (strcmp(mode, "nproc") == 0 && argc > 5) BecomeUser((uid_t)atoi(argv[5]), 0);
  if (strcmp(mode, "nprocfull") == 0 && argc > 5) BecomeUser((uid_t)atoi(argv[5]), 256);
  if (strcmp(mode, "tlsfull") == 0 && argc > 5) FillStaticTls(argv[5]);
  Load(path);
  if (strcmp(mode, "descriptors") == 0) return Descriptorsmode();
  if (strcmp(mode, "fork") == 0) return ForkMode();
  if (strcmp(mode, "reaper") == 0) return ReaperMode();
  if (strcmp(mode, "closefrom") == 0) return CloseFromMode();
  if (strcmp(mode, "own") == 0) return OwnMode(argc > 5 ? atoi(argv[5]) : 0);
  if (strcmp(mode, "children") == 0) return ChildrenMode(argc > 5 && strcmp(argv[5], "subreaper") == 0);
  if (strcmp(mode, "forkrace") == 0) return ForkRaceMode(argc > 5 ? atoi(argv[5]) : 20);
  if (strcmp(mode, "hold") == 0) return HoldMode();
  if (strcmp(mode, "sharers") == 0 && argc > 5) return SharersMode((uid_t)atoi(argv[5]));
  if (strcmp(mode, "drop") == 0 && argc > 5) return DropMode((uid_t)atoi(argv[5]));
  if (strcmp(mode, "mounted") == 0 && argc > 5) return MountedMode(argv[5]);
  if (strcmp(mode, "killed") == 0 && argc > 5) return KilledMode(argv[5]);
  if (strcmp(mode, "ps") == 0) return PsMode();
  if (strcmp(mode, "firstkilled") == 0) return FirstKilledMode();
  if (strcmp(mode, "nprocfull") == 0) return ProcessLimitFullMode();
  if (strcmp(mode, "repeat") == 0) {
    int result = 0;
    for (int i = argc > 5 ? atoi(argv[5]) : 1; i > 0; --i) result |= g_check(g_report, g_out, g_mode, 0);
    return result;
  }
  if (strcmp(mode, "large") == 0) return LargeMode(argc > 5 ? atol(argv[5]) : 512, argc > 6 ? argv[6] : "check");
  return Check();
}
