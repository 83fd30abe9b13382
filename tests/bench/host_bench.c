// A host in C that checks report after report, as a service built on the library does, and times
// each call:
//   host_bench APP REPORT OUT CALLS [THREADS]
// Loads APP/libRovlak.so, checks REPORT once (not timed: it starts the database engine), then makes
// CALLS calls of CheckFile (mode XML, the protocol into OUT), spread over THREADS threads (default 1)
// that call at once, each with a folder of its own under OUT. The protocol a call writes is removed
// after it, outside its time. Prints "calls=N threads=T median_ms=M mean_ms=A" (the median and mean
// of the calls' own times, a call's wait for another's turn included) and exits 1 when a call failed.
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

typedef int32_t (*CheckFileFn)(const uint16_t*, const uint16_t*, const uint16_t*, int32_t);

static CheckFileFn g_check;
static uint16_t g_report[4096], g_mode[8];

typedef struct {
  char out[4096];
  uint16_t out16[4096];
  int calls;
  double* took;  // milliseconds, one a call
  int failed;
} Worker;

// Paths byte by byte: enough for the ASCII and UTF-8 paths of a benchmark's folders only where they
// are ASCII, which the script's are.
static int Utf16(const char* from, uint16_t* to, size_t size) {
  size_t i = 0;
  for (; from[i] != '\0'; ++i) {
    if ((unsigned char)from[i] >= 0x80 || i + 1 >= size) return 0;
    to[i] = (unsigned char)from[i];
  }
  to[i] = 0;
  return 1;
}

static double NowMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

// What a call left in the worker's folder.
static void Clear(const char* folder) {
  DIR* d = opendir(folder);
  for (struct dirent* e; d != NULL && (e = readdir(d)) != NULL;) {
    if (e->d_name[0] == '.') continue;
    char path[8192];
    snprintf(path, sizeof path, "%s/%s", folder, e->d_name);
    unlink(path);
  }
  if (d != NULL) closedir(d);
}

static void* Run(void* arg) {
  Worker* w = arg;
  for (int i = 0; i < w->calls; ++i) {
    const double start = NowMs();
    w->failed |= g_check(g_report, w->out16, g_mode, 0) != 0;
    w->took[i] = NowMs() - start;
    Clear(w->out);
  }
  return NULL;
}

static int Ascending(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

int main(int argc, char** argv) {
  if (argc < 5 || atoi(argv[4]) < 0 || (argc > 5 && atoi(argv[5]) < 1)) {
    fprintf(stderr, "Usage: host_bench APP REPORT OUT CALLS [THREADS]\n");
    return 2;
  }
  char library[4200];
  snprintf(library, sizeof library, "%s/libRovlak.so", argv[1]);
  void* handle = dlopen(library, RTLD_NOW);
  g_check = handle != NULL ? (CheckFileFn)dlsym(handle, "CheckFile") : NULL;
  if (g_check == NULL) {
    fprintf(stderr, "host_bench: %s\n", dlerror());
    return 2;
  }
  const int calls = atoi(argv[4]), threads = argc > 5 ? atoi(argv[5]) : 1;
  if (!Utf16(argv[2], g_report, 4096) || !Utf16("XML", g_mode, 8)) {
    fprintf(stderr, "host_bench: the report's path must be ASCII\n");
    return 2;
  }
  Worker* workers = calloc((size_t)threads, sizeof *workers);
  double* took = calloc((size_t)calls + 1, sizeof *took);
  for (int t = 0, given = 0; t < threads; ++t) {
    Worker* w = &workers[t];
    snprintf(w->out, sizeof w->out, "%s/%d", argv[3], t);
    char out[4200];
    snprintf(out, sizeof out, "%s/", w->out);
    if ((mkdir(w->out, 0700) != 0 && access(w->out, W_OK) != 0) || !Utf16(out, w->out16, 4096)) {
      fprintf(stderr, "host_bench: no folder %s\n", w->out);
      return 2;
    }
    w->calls = calls / threads + (t < calls % threads);
    w->took = took + given;
    given += w->calls;
  }
  // The first call starts the engine, as a service's first call does.
  if (g_check(g_report, workers[0].out16, g_mode, 0) != 0) {
    fprintf(stderr, "host_bench: the first call failed\n");
    return 1;
  }
  Clear(workers[0].out);
  pthread_t* ids = calloc((size_t)threads, sizeof *ids);
  for (int t = 0; t < threads; ++t)
    if (pthread_create(&ids[t], NULL, Run, &workers[t]) != 0) return 2;
  int failed = 0;
  for (int t = 0; t < threads; ++t) {
    pthread_join(ids[t], NULL);
    failed |= workers[t].failed;
  }
  double sum = 0;
  for (int i = 0; i < calls; ++i) sum += took[i];
  qsort(took, (size_t)calls, sizeof *took, Ascending);
  const double median = calls == 0 ? 0 : calls % 2 ? took[calls / 2] : (took[calls / 2 - 1] + took[calls / 2]) / 2;
  printf("calls=%d threads=%d median_ms=%.3f mean_ms=%.3f\n", calls, threads, median, calls ? sum / calls : 0);
  if (failed) fprintf(stderr, "host_bench: a call failed\n");
  free(ids);
  free(took);
  free(workers);
  return failed;
}
