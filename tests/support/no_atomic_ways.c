/* Preloaded into a process (LD_PRELOAD), it makes one folder behave as a FAT stick mounted through
 * FUSE: no unnamed files (O_TMPFILE: EOPNOTSUPP), no hard links (EPERM), no move that replaces
 * nothing (renameat2 with flags: EINVAL). With ROVLAK_NO_RENAME=1 a plain move into the folder fails
 * too (EPERM), as on drivers that cannot move a file onto another. The folder is the path in
 * ROVLAK_NO_ATOMIC_WAYS, read at every call, so a test may set it late; without it nothing changes.
 * rovlak_refused_ways counts the refusals, so a test can tell that the ways were tried.
 *
 * ROVLAK_FULL_FOLDER names a folder that is nearly full: no file in it grows past
 * ROVLAK_FULL_AFTER bytes (write: ENOSPC). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

__attribute__((visibility("default"))) int rovlak_refused_ways = 0;

static int Refuse(int err) {
  __atomic_add_fetch(&rovlak_refused_ways, 1, __ATOMIC_SEQ_CST);
  errno = err;
  return -1;
}

/* A path in the folder; a relative one is taken from the current folder. */
static int InFolder(const char* path) {
  const char* folder = getenv("ROVLAK_NO_ATOMIC_WAYS");
  if (folder == NULL || *folder == '\0' || path == NULL) return 0;
  char full[8192];
  if (path[0] == '/') {
    snprintf(full, sizeof full, "%s", path);
  } else {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == NULL) return 0;
    snprintf(full, sizeof full, "%s/%s", cwd, path);
  }
  const size_t n = strlen(folder);
  return strncmp(full, folder, n) == 0 && (full[n] == '\0' || full[n] == '/' || folder[n - 1] == '/');
}

static int NoRename(void) {
  const char* v = getenv("ROVLAK_NO_RENAME");
  return v != NULL && strcmp(v, "1") == 0;
}

static int Unnamed(int flags) { return (flags & O_TMPFILE) == O_TMPFILE; }

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

static mode_t ModeOf(int flags, va_list ap) {
  return (flags & O_CREAT) || Unnamed(flags) ? (mode_t)va_arg(ap, int) : 0;
}

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = ModeOf(flags, ap);
  va_end(ap);
  if (Unnamed(flags) && InFolder(path)) return Refuse(EOPNOTSUPP);
  return NEXT(open)(path, flags, mode);
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = ModeOf(flags, ap);
  va_end(ap);
  if (Unnamed(flags) && InFolder(path)) return Refuse(EOPNOTSUPP);
  return NEXT(open64)(path, flags, mode);
}

__attribute__((visibility("default"))) int openat(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = ModeOf(flags, ap);
  va_end(ap);
  if (Unnamed(flags) && dirfd == AT_FDCWD && InFolder(path)) return Refuse(EOPNOTSUPP);
  return NEXT(openat)(dirfd, path, flags, mode);
}

__attribute__((visibility("default"))) int openat64(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = ModeOf(flags, ap);
  va_end(ap);
  if (Unnamed(flags) && dirfd == AT_FDCWD && InFolder(path)) return Refuse(EOPNOTSUPP);
  return NEXT(openat64)(dirfd, path, flags, mode);
}

__attribute__((visibility("default"))) int link(const char* from, const char* to) {
  if (InFolder(to)) return Refuse(EPERM);
  return NEXT(link)(from, to);
}

__attribute__((visibility("default"))) int linkat(int fromDir, const char* from, int toDir, const char* to,
                                                  int flags) {
  if (toDir == AT_FDCWD && InFolder(to)) return Refuse(EPERM);
  return NEXT(linkat)(fromDir, from, toDir, to, flags);
}

__attribute__((visibility("default"))) int renameat2(int fromDir, const char* from, int toDir, const char* to,
                                                     unsigned int flags) {
  if (toDir == AT_FDCWD && InFolder(to) && (flags != 0 || NoRename())) return Refuse(flags != 0 ? EINVAL : EPERM);
  return NEXT(renameat2)(fromDir, from, toDir, to, flags);
}

__attribute__((visibility("default"))) int renameat(int fromDir, const char* from, int toDir, const char* to) {
  if (toDir == AT_FDCWD && InFolder(to) && NoRename()) return Refuse(EPERM);
  return NEXT(renameat)(fromDir, from, toDir, to);
}

__attribute__((visibility("default"))) int rename(const char* from, const char* to) {
  if (InFolder(to) && NoRename()) return Refuse(EPERM);
  return NEXT(rename)(from, to);
}

/* The folder of an open file is known from its link in /proc, also for a file not yet named. */
static int Full(int fd, size_t count) {
  const char* folder = getenv("ROVLAK_FULL_FOLDER");
  const char* after = getenv("ROVLAK_FULL_AFTER");
  if (folder == NULL || *folder == '\0' || after == NULL) return 0;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n < 0) return 0;
  path[n] = '\0';
  const size_t len = strlen(folder);
  return strncmp(path, folder, len) == 0 && (unsigned long long)st.st_size + count > strtoull(after, NULL, 10);
}

__attribute__((visibility("default"))) ssize_t write(int fd, const void* buf, size_t count) {
  if (Full(fd, count)) return Refuse(ENOSPC);
  return NEXT(write)(fd, buf, count);
}
