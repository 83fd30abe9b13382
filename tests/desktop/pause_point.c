// Loaded into the real program (LD_PRELOAD) to hold it at one point of a sort, so that a test meets
// it there for certain: ROVLAK_PAUSE_FLAG names a file; at the point the program makes FLAG.paused
// (holding its pid) and waits until FLAG is there. ROVLAK_PAUSE_AT names the point, once per process:
//   "before-naming"  the first move or link of something into ROVLAK_PAUSE_DEST (by its path, or by a
//                    name beneath a folder's descriptor), before it
//   "after-naming"   the same, after it
//   "create"         the first report file created (O_CREAT, a name holding "ZYK-"), after it
//   "protocol"       the first protocol file made (unnamed, O_TMPFILE, or a name holding "ZYK8-" or
//                    "-PROTOCOL-"), before it
//   "folder"         the first folder opened by a path into ROVLAK_PAUSE_DEST, after it; where
//                    ROVLAK_PAUSE_IN is set, only an open called from a module whose file name holds it
//                    (the library's, not the program's looks at its arguments)
//   "worker-start"   the start of the program's check worker (ROVLAK_CHECK_WORKER set), before its
//                    main
// and, without holding it, "lock-mark": the mark of a lock folder a process made for itself
// (".rovlak-own") is removed right after the process first looks at it (faccessat), as a user who
// owns the folder would flip it.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int g_done;

static int Wanted(const char* point) {
  const char* at = getenv("ROVLAK_PAUSE_AT");
  return !g_done && at != NULL && strcmp(at, point) == 0 && getenv("ROVLAK_PAUSE_FLAG") != NULL;
}

static void Pause(void) {
  g_done = 1;
  const char* flag = getenv("ROVLAK_PAUSE_FLAG");
  char paused[4096];
  snprintf(paused, sizeof paused, "%s.paused", flag);
  const int fd = ((int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open"))(paused, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    char pid[32];
    const int n = snprintf(pid, sizeof pid, "%d", (int)getpid());
    if (write(fd, pid, (size_t)n) != n) {
    }
    close(fd);
  }
  while (access(flag, F_OK) != 0) usleep(2000);
}

__attribute__((constructor)) static void AtStart(void) {
  if (getenv("ROVLAK_CHECK_WORKER") != NULL && Wanted("worker-start")) Pause();
}

// Whether `path`, beneath the folder open as `dirFd` where it is relative, lies in ROVLAK_PAUSE_DEST.
static int IntoDest(int dirFd, const char* path) {
  const char* dest = getenv("ROVLAK_PAUSE_DEST");
  if (dest == NULL || path == NULL) return 0;
  char full[8192];
  if (path[0] != '/' && dirFd != AT_FDCWD) {
    char link[64], folder[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", dirFd);
    const ssize_t n = readlink(link, folder, sizeof folder - 1);
    if (n <= 0) return 0;
    folder[n] = '\0';
    snprintf(full, sizeof full, "%s/%s", folder, path);
    path = full;
  }
  return strncmp(path, dest, strlen(dest)) == 0;
}

#define NAMING(call, dirFd, target)                                        \
  const int before = Wanted("before-naming") && IntoDest(dirFd, target); \
  if (before) Pause();                                                   \
  const int result = call;                                               \
  if (!before && result == 0 && Wanted("after-naming") && IntoDest(dirFd, target)) Pause(); \
  return result

int rename(const char* from, const char* to) {
  NAMING(((int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename"))(from, to), AT_FDCWD, to);
}

int renameat(int fromFd, const char* from, int toFd, const char* to) {
  NAMING(((int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat"))(fromFd, from, toFd, to), toFd, to);
}

int renameat2(int fromFd, const char* from, int toFd, const char* to, unsigned flags) {
  NAMING(((int (*)(int, const char*, int, const char*, unsigned))dlsym(RTLD_NEXT, "renameat2"))(fromFd, from, toFd, to,
                                                                                                   flags),
         toFd, to);
}

int linkat(int fromFd, const char* from, int toFd, const char* to, int flags) {
  NAMING(((int (*)(int, const char*, int, const char*, int))dlsym(RTLD_NEXT, "linkat"))(fromFd, from, toFd, to, flags),
         toFd, to);
}

static void Making(const char* path, int flags) {
  if ((((flags & O_TMPFILE) == O_TMPFILE) ||
       ((flags & O_CREAT) && (strstr(path, "ZYK8-") != NULL || strstr(path, "-PROTOCOL-") != NULL))) &&
      Wanted("protocol"))
    Pause();
}

static int CalledFrom(const void* caller) {
  const char* in = getenv("ROVLAK_PAUSE_IN");
  if (in == NULL || *in == '\0') return 1;
  Dl_info info;
  if (dladdr(caller, &info) == 0 || info.dli_fname == NULL) return 0;
  /* A library the program loaded through its descriptor is named by it: the file's own name is the
     kernel's. */
  char named[4096];
  const char* name = info.dli_fname;
  if (strncmp(name, "/proc/self/fd/", 14) == 0) {
    const ssize_t n = readlink(name, named, sizeof named - 1);
    if (n <= 0) return 0;
    named[n] = '\0';
    name = named;
  }
  return strstr(name, in) != NULL;
}

static int Created(int fd, const char* path, int flags, const void* caller) {
  if (fd >= 0 && (flags & O_CREAT) && strstr(path, "ZYK-") != NULL && Wanted("create")) Pause();
  if (fd >= 0 && (flags & O_DIRECTORY) && IntoDest(AT_FDCWD, path) && Wanted("folder") && CalledFrom(caller)) Pause();
  return fd;
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = va_arg(args, mode_t);
  va_end(args);
  Making(path, flags);
  return Created(((int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open"))(path, flags, mode), path, flags, __builtin_return_address(0));
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = va_arg(args, mode_t);
  va_end(args);
  Making(path, flags);
  return Created(((int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open64"))(path, flags, mode), path, flags, __builtin_return_address(0));
}

int openat(int dirFd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = va_arg(args, mode_t);
  va_end(args);
  Making(path, flags);
  return Created(((int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat"))(dirFd, path, flags, mode), path,
                 flags, __builtin_return_address(0));
}

int openat64(int dirFd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = va_arg(args, mode_t);
  va_end(args);
  Making(path, flags);
  return Created(((int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat64"))(dirFd, path, flags, mode), path,
                 flags, __builtin_return_address(0));
}

int faccessat(int dirFd, const char* path, int mode, int flags) {
  const int result = ((int (*)(int, const char*, int, int))dlsym(RTLD_NEXT, "faccessat"))(dirFd, path, mode, flags);
  static const char mark[] = "/.rovlak-own";
  const size_t n = strlen(path), m = sizeof mark - 1;
  if (n >= m && strcmp(path + n - m, mark) == 0 && Wanted("lock-mark")) {
    g_done = 1;
    unlinkat(dirFd, path, 0);
  }
  return result;
}
