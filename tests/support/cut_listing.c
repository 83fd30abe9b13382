/* Preloaded into a process (LD_PRELOAD), it breaks off the listing of one folder as a failing disc or
 * a share that refuses half-way does: every listing of the folder that ROVLAK_CUT_LISTING names (found
 * by device and inode) gives at most ROVLAK_CUT_AFTER entries ("." and ".." count), then fails with
 * EIO. Listings of other folders answer as they would. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>

enum { kStreams = 64 };
static struct {
  DIR* dir;
  long given;
} g_streams[kStreams];

static int IsTheFolder(DIR* dir) {
  const char* path = getenv("ROVLAK_CUT_LISTING");
  struct stat folder, open;
  return path != NULL && stat(path, &folder) == 0 && fstat(dirfd(dir), &open) == 0 && folder.st_dev == open.st_dev &&
         folder.st_ino == open.st_ino;
}

/* Whether the stream has given all it may: counts the entry about to be given. */
static int CutHere(DIR* dir) {
  if (!IsTheFolder(dir)) return 0;
  const char* after = getenv("ROVLAK_CUT_AFTER");
  const long limit = after != NULL ? strtol(after, NULL, 10) : 0;
  int free = -1;
  for (int i = 0; i < kStreams; ++i) {
    if (g_streams[i].dir == dir) return ++g_streams[i].given > limit;
    if (g_streams[i].dir == NULL && free < 0) free = i;
  }
  if (free < 0) return 1;
  g_streams[free].dir = dir;
  g_streams[free].given = 1;
  return 1 > limit;
}

static void Forget(DIR* dir) {
  for (int i = 0; i < kStreams; ++i)
    if (g_streams[i].dir == dir) g_streams[i].dir = NULL;
}

__attribute__((visibility("default"))) struct dirent* readdir(DIR* dir) {
  if (CutHere(dir)) {
    errno = EIO;
    return NULL;
  }
  return ((struct dirent * (*)(DIR*)) dlsym(RTLD_NEXT, "readdir"))(dir);
}

__attribute__((visibility("default"))) struct dirent64* readdir64(DIR* dir) {
  if (CutHere(dir)) {
    errno = EIO;
    return NULL;
  }
  return ((struct dirent64 * (*)(DIR*)) dlsym(RTLD_NEXT, "readdir64"))(dir);
}

__attribute__((visibility("default"))) int closedir(DIR* dir) {
  Forget(dir);
  return ((int (*)(DIR*))dlsym(RTLD_NEXT, "closedir"))(dir);
}
