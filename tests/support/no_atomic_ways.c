/* Preloaded into a process (LD_PRELOAD), it makes one folder behave as a FAT stick mounted through
 * FUSE: no unnamed files (O_TMPFILE: EOPNOTSUPP), no hard links (EPERM), no move that replaces
 * nothing (renameat2 with flags: EINVAL). With ROVLAK_NO_RENAME=1 a plain move into the folder fails
 * too (EPERM), as on drivers that cannot move a file onto another. The folder is the path in
 * ROVLAK_NO_ATOMIC_WAYS, read at every call, so a test may set it late; without it nothing changes.
 * rovlak_refused_ways counts the refusals, so a test can tell that the ways were tried.
 *
 * ROVLAK_FULL_FOLDER names a folder that is nearly full: no file in it grows past
 * ROVLAK_FULL_AFTER bytes (write: ENOSPC).
 *
 * ROVLAK_ASCII_NAMES names a folder that takes no name with a byte beyond ASCII, as fusefat: such a
 * name is never created, linked or moved to (EPERM) and never found (ENOENT).
 *
 * ROVLAK_SYNC_WATCH names a folder whose files are watched for their flush: rovlak_namings counts
 * the links and moves of a file into it, rovlak_unflushed those of a file written since its last
 * fsync or fdatasync, and the closes of a file named there while it is so; rovlak_empty_names the
 * files made there under a name that is not hidden (an empty file under a protocol's name). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

__attribute__((visibility("default"))) int rovlak_refused_ways = 0;

static int Refuse(int err) {
  __atomic_add_fetch(&rovlak_refused_ways, 1, __ATOMIC_SEQ_CST);
  errno = err;
  return -1;
}

static int NoRename(void) {
  const char* v = getenv("ROVLAK_NO_RENAME");
  return v != NULL && strcmp(v, "1") == 0;
}

static int Unnamed(int flags) { return (flags & O_TMPFILE) == O_TMPFILE; }

/* A path of the folder in the variable `var`; a relative one is taken from the folder open as `dir`
 * (AT_FDCWD: the current one), whose path the process's /proc names. */
static int Under(const char* var, int dir, const char* path) {
  const char* folder = getenv(var);
  if (folder == NULL || *folder == '\0' || path == NULL) return 0;
  char full[8192];
  if (path[0] == '/') {
    snprintf(full, sizeof full, "%s", path);
  } else {
    char base[4096];
    if (dir == AT_FDCWD) {
      if (getcwd(base, sizeof base) == NULL) return 0;
    } else {
      char link[64];
      snprintf(link, sizeof link, "/proc/self/fd/%d", dir);
      const ssize_t n = readlink(link, base, sizeof base - 1);
      if (n < 0) return 0;
      base[n] = '\0';
    }
    snprintf(full, sizeof full, "%s/%s", base, path);
  }
  size_t n = strlen(folder);
  while (n > 1 && folder[n - 1] == '/') --n;
  return strncmp(full, folder, n) == 0 && (full[n] == '\0' || full[n] == '/');
}

/* A path in the folder without the atomic ways. */
static int InFolder(int dir, const char* path) { return Under("ROVLAK_NO_ATOMIC_WAYS", dir, path); }

/* A name the folder of ROVLAK_ASCII_NAMES refuses: its last part holds a byte beyond ASCII. */
static int RefusedName(int dir, const char* path) {
  if (!Under("ROVLAK_ASCII_NAMES", dir, path)) return 0;
  const char* name = strrchr(path, '/');
  for (name = name ? name + 1 : path; *name; ++name)
    if ((unsigned char)*name >= 0x80) return 1;
  return 0;
}

/* The files written into the watched folder and not flushed since, by device and inode. */
__attribute__((visibility("default"))) int rovlak_namings = 0;
__attribute__((visibility("default"))) int rovlak_unflushed = 0;
static struct {
  dev_t dev;
  ino_t ino;
} g_dirty[4096];
static int g_dirtyCount = 0;
static int g_dirtyLock = 0;

static void Lock(void) {
  while (__atomic_exchange_n(&g_dirtyLock, 1, __ATOMIC_ACQUIRE)) {
  }
}
static void Unlock(void) { __atomic_store_n(&g_dirtyLock, 0, __ATOMIC_RELEASE); }

/* What is written, flushed or named: 1 marks the file dirty, 0 clears it, -1 asks. */
static int Dirty(const struct stat* st, int mark) {
  int found = 0;
  Lock();
  for (int i = 0; i < g_dirtyCount; ++i) {
    if (g_dirty[i].dev != st->st_dev || g_dirty[i].ino != st->st_ino) continue;
    found = 1;
    if (mark == 0) g_dirty[i] = g_dirty[--g_dirtyCount];
    break;
  }
  if (!found && mark == 1 && g_dirtyCount < (int)(sizeof g_dirty / sizeof g_dirty[0])) {
    g_dirty[g_dirtyCount].dev = st->st_dev;
    g_dirty[g_dirtyCount].ino = st->st_ino;
    ++g_dirtyCount;
  }
  Unlock();
  return found;
}

/* The path of an open file, "" when unknown; an unnamed or removed one ends " (deleted)". */
static void PathOf(int fd, char* path, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, size - 1);
  path[n < 0 ? 0 : n] = '\0';
}

static int Watched(void) {
  const char* w = getenv("ROVLAK_SYNC_WATCH");
  return w != NULL && *w != '\0';
}

/* A regular file open in the watched folder (named there, or unnamed in it). */
static int WatchedFile(int fd, struct stat* st) {
  if (!Watched() || fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) return 0;
  char path[4096];
  PathOf(fd, path, sizeof path);
  return Under("ROVLAK_SYNC_WATCH", AT_FDCWD, path);
}

static void Written(int fd) {
  struct stat st;
  if (WatchedFile(fd, &st)) Dirty(&st, 1);
}

static void Flushed(int fd) {
  struct stat st;
  if (Watched() && fstat(fd, &st) == 0) Dirty(&st, 0);
}

__attribute__((visibility("default"))) int rovlak_empty_names = 0;

/* A file made in the watched folder under a name that is not hidden. */
static void Made(int dir, const char* path, int flags) {
  const char* slash = strrchr(path, '/');
  const char* name = slash != NULL ? slash + 1 : path;
  if ((flags & O_CREAT) && !Unnamed(flags) && name[0] != '.' && Watched() && Under("ROVLAK_SYNC_WATCH", dir, path))
    __atomic_add_fetch(&rovlak_empty_names, 1, __ATOMIC_SEQ_CST);
}

/* A file given a name in the watched folder: `from` is where it is now. */
static void Naming(int fromDir, const char* from, int toDir, const char* to) {
  struct stat st;
  if (!Watched() || !Under("ROVLAK_SYNC_WATCH", toDir, to) || fstatat(fromDir, from, &st, 0) != 0) return;
  __atomic_add_fetch(&rovlak_namings, 1, __ATOMIC_SEQ_CST);
  if (Dirty(&st, -1)) __atomic_add_fetch(&rovlak_unflushed, 1, __ATOMIC_SEQ_CST);
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

static mode_t ModeOf(int flags, va_list ap) {
  return (flags & O_CREAT) || Unnamed(flags) ? (mode_t)va_arg(ap, int) : 0;
}

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = ModeOf(flags, ap);
  va_end(ap);
  if (Unnamed(flags) && InFolder(AT_FDCWD, path)) return Refuse(EOPNOTSUPP);
  if (!Unnamed(flags) && RefusedName(AT_FDCWD, path)) return Refuse((flags & O_CREAT) ? EPERM : ENOENT);
  return NEXT(open)(path, flags, mode);
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = ModeOf(flags, ap);
  va_end(ap);
  if (Unnamed(flags) && InFolder(AT_FDCWD, path)) return Refuse(EOPNOTSUPP);
  if (!Unnamed(flags) && RefusedName(AT_FDCWD, path)) return Refuse((flags & O_CREAT) ? EPERM : ENOENT);
  return NEXT(open64)(path, flags, mode);
}

__attribute__((visibility("default"))) int openat(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = ModeOf(flags, ap);
  va_end(ap);
  if (Unnamed(flags) && InFolder(dirfd, path)) return Refuse(EOPNOTSUPP);
  if (!Unnamed(flags) && RefusedName(dirfd, path)) return Refuse((flags & O_CREAT) ? EPERM : ENOENT);
  Made(dirfd, path, flags);
  return NEXT(openat)(dirfd, path, flags, mode);
}

__attribute__((visibility("default"))) int openat64(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = ModeOf(flags, ap);
  va_end(ap);
  if (Unnamed(flags) && InFolder(dirfd, path)) return Refuse(EOPNOTSUPP);
  if (!Unnamed(flags) && RefusedName(dirfd, path)) return Refuse((flags & O_CREAT) ? EPERM : ENOENT);
  Made(dirfd, path, flags);
  return NEXT(openat64)(dirfd, path, flags, mode);
}

__attribute__((visibility("default"))) int link(const char* from, const char* to) {
  if (InFolder(AT_FDCWD, to) || RefusedName(AT_FDCWD, to)) return Refuse(EPERM);
  Naming(AT_FDCWD, from, AT_FDCWD, to);
  return NEXT(link)(from, to);
}

__attribute__((visibility("default"))) int linkat(int fromDir, const char* from, int toDir, const char* to,
                                                  int flags) {
  if (InFolder(toDir, to) || RefusedName(toDir, to)) return Refuse(EPERM);
  Naming(fromDir, from, toDir, to);
  return NEXT(linkat)(fromDir, from, toDir, to, flags);
}

__attribute__((visibility("default"))) int renameat2(int fromDir, const char* from, int toDir, const char* to,
                                                     unsigned int flags) {
  if (InFolder(toDir, to) && (flags != 0 || NoRename())) return Refuse(flags != 0 ? EINVAL : EPERM);
  if (RefusedName(toDir, to)) return Refuse(EPERM);
  Naming(fromDir, from, toDir, to);
  return NEXT(renameat2)(fromDir, from, toDir, to, flags);
}

__attribute__((visibility("default"))) int renameat(int fromDir, const char* from, int toDir, const char* to) {
  if ((InFolder(toDir, to) && NoRename()) || RefusedName(toDir, to)) return Refuse(EPERM);
  Naming(fromDir, from, toDir, to);
  return NEXT(renameat)(fromDir, from, toDir, to);
}

__attribute__((visibility("default"))) int rename(const char* from, const char* to) {
  if ((InFolder(AT_FDCWD, to) && NoRename()) || RefusedName(AT_FDCWD, to)) return Refuse(EPERM);
  Naming(AT_FDCWD, from, AT_FDCWD, to);
  return NEXT(rename)(from, to);
}

__attribute__((visibility("default"))) int fsync(int fd) {
  const int r = NEXT(fsync)(fd);
  if (r == 0) Flushed(fd);
  return r;
}

__attribute__((visibility("default"))) int fdatasync(int fd) {
  const int r = NEXT(fdatasync)(fd);
  if (r == 0) Flushed(fd);
  return r;
}

/* A file closed under its name in the watched folder while what was written is not flushed. */
__attribute__((visibility("default"))) int close(int fd) {
  struct stat st;
  if (WatchedFile(fd, &st)) {
    char path[4096];
    PathOf(fd, path, sizeof path);
    const size_t n = strlen(path);
    const char* name = strrchr(path, '/');
    const int hidden = name != NULL && name[1] == '.';
    const int deleted = n >= 10 && strcmp(path + n - 10, " (deleted)") == 0;
    if (!hidden && !deleted && Dirty(&st, -1)) __atomic_add_fetch(&rovlak_unflushed, 1, __ATOMIC_SEQ_CST);
  }
  return NEXT(close)(fd);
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
  const ssize_t n = NEXT(write)(fd, buf, count);
  if (n > 0) Written(fd);
  return n;
}
