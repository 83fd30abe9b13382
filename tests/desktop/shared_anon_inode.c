// Preloaded (LD_PRELOAD): fstat answers for a pidfd, an epoll, an eventfd, a timerfd and a signalfd
// alike, one device and one inode, as kernels before 6.9 do.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int fstat(int fd, struct stat* st) {
  static int (*real)(int, struct stat*);
  if (real == NULL) real = (int (*)(int, struct stat*))dlsym(RTLD_NEXT, "fstat");
  const int r = real(fd, st);
  char path[64], link[64];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(path, link, sizeof link - 1);
  if (r == 0 && n > 0 && (strncmp(link, "anon_inode:", 11) == 0 || strncmp(link, "pidfd:", 6) == 0)) {
    st->st_dev = 14;
    st->st_ino = 1055;
  }
  return r;
}

int fstat64(int fd, struct stat64* st) { return fstat(fd, (struct stat*)st); }
