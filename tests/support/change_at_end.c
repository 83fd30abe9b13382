/* Preloaded into a process (LD_PRELOAD), it changes a file at a chosen moment of its check: the first
 * time a read through a descriptor of the file ROVLAK_CHANGE_FILE names (an absolute path) finds its
 * end, which is when a parse has read the file whole. ROVLAK_CHANGE says how:
 *   append:TEXT          TEXT added at the end
 *   truncate:SIZE        cut to SIZE bytes
 *   write:OFFSET:TEXT    TEXT written over the bytes at OFFSET
 *   rename:PATH          the file at PATH renamed over it
 * The read itself answers as it would have; the change is made once. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static int g_done;

static int IsTheFile(int fd, const char* path) {
  char link[64], target[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n < 0) return 0;
  target[n] = '\0';
  return strcmp(target, path) == 0;
}

static void Change(const char* path, const char* how) {
  if (strncmp(how, "append:", 7) == 0) {
    const int fd = open(path, O_WRONLY | O_APPEND);
    if (fd >= 0) {
      if (write(fd, how + 7, strlen(how + 7)) < 0) perror("append");
      close(fd);
    }
  } else if (strncmp(how, "truncate:", 9) == 0) {
    if (truncate(path, strtoll(how + 9, NULL, 10)) != 0) perror("truncate");
  } else if (strncmp(how, "write:", 6) == 0) {
    char* rest = NULL;
    const long long offset = strtoll(how + 6, &rest, 10);
    if (rest == NULL || *rest != ':') return;
    const int fd = open(path, O_WRONLY);
    if (fd >= 0) {
      if (pwrite(fd, rest + 1, strlen(rest + 1), offset) < 0) perror("write");
      close(fd);
    }
  } else if (strncmp(how, "rename:", 7) == 0) {
    if (rename(how + 7, path) != 0) perror("rename");
  }
}

static void AfterRead(int fd, ssize_t got) {
  if (got != 0 || g_done) return;
  const char* path = getenv("ROVLAK_CHANGE_FILE");
  const char* how = getenv("ROVLAK_CHANGE");
  if (path == NULL || how == NULL || !IsTheFile(fd, path)) return;
  g_done = 1;
  Change(path, how);
}

__attribute__((visibility("default"))) ssize_t pread64(int fd, void* buf, size_t count, off64_t offset) {
  const ssize_t got = ((ssize_t(*)(int, void*, size_t, off64_t))dlsym(RTLD_NEXT, "pread64"))(fd, buf, count, offset);
  AfterRead(fd, got);
  return got;
}

__attribute__((visibility("default"))) ssize_t pread(int fd, void* buf, size_t count, off_t offset) {
  const ssize_t got = ((ssize_t(*)(int, void*, size_t, off_t))dlsym(RTLD_NEXT, "pread"))(fd, buf, count, offset);
  AfterRead(fd, got);
  return got;
}
