// Loaded into the real program (LD_PRELOAD) to give it an address-space limit once it runs: under the
// address sanitizer the program reserves terabytes before main, so a limit set by its shell would stop
// it before it starts. The database engine's process that the program starts is left alone. ROVLAK_AS_ABOVE_KIB: the limit, in KiB above what the process holds now (none
// when unset); ROVLAK_AS_KIB: the limit itself, in KiB; ROVLAK_AS_WORKER_ONLY=1: all of it only in the window's check worker (ROVLAK_CHECK_WORKER
// set); ROVLAK_AS_REPORT: a file that is told "start=KIB" then and "peak=KIB" at a normal end.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

static unsigned long long Kib(const char* key) {
  FILE* f = fopen("/proc/self/status", "re");
  char line[256];
  unsigned long long n = 0;
  while (f != NULL && fgets(line, sizeof line, f) != NULL)
    if (strncmp(line, key, strlen(key)) == 0) n = strtoull(line + strlen(key), NULL, 10);
  if (f != NULL) fclose(f);
  return n;
}

static void Tell(const char* what, unsigned long long kib) {
  const char* path = getenv("ROVLAK_AS_REPORT");
  FILE* f = path != NULL ? fopen(path, "ae") : NULL;
  if (f == NULL) return;
  fprintf(f, "%s=%llu\n", what, kib);
  fclose(f);
}

// Not in the database engine's process (RovlakDb), which the program starts with the same
// environment: the limits measured are the check's.
static int Engine(void) {
  FILE* f = fopen("/proc/self/comm", "re");
  char name[32] = "";
  if (f != NULL) {
    if (fgets(name, sizeof name, f) == NULL) name[0] = '\0';
    fclose(f);
  }
  return strcmp(name, "RovlakDb\n") == 0;
}

static int Here(void) {
  if (Engine()) return 0;
  const char* workerOnly = getenv("ROVLAK_AS_WORKER_ONLY");
  return workerOnly == NULL || strcmp(workerOnly, "1") != 0 || getenv("ROVLAK_CHECK_WORKER") != NULL;
}

static unsigned long long g_start;

// For a process that never ends normally (the window's worker is ended by a signal): the figures
// told again every 20 ms.
static void* Watch(void* unused) {
  (void)unused;
  const char* path = getenv("ROVLAK_AS_REPORT");
  char next[4096];
  snprintf(next, sizeof next, "%s.%d", path, (int)getpid());
  for (;;) {
    // A reader never sees the file half written.
    FILE* f = fopen(next, "we");
    if (f != NULL) {
      fprintf(f, "start=%llu\npeak=%llu\n", g_start, Kib("VmPeak:"));
      fclose(f);
      rename(next, path);
    }
    usleep(20000);
  }
  return NULL;
}

__attribute__((constructor)) static void Limit(void) {
  if (!Here()) return;
  const unsigned long long start = g_start = Kib("VmSize:");
  Tell("start", start);
  const char* above = getenv("ROVLAK_AS_ABOVE_KIB");
  const char* absolute = getenv("ROVLAK_AS_KIB");
  if (above != NULL || absolute != NULL) {
    const rlim_t bytes = (rlim_t)(absolute != NULL ? strtoull(absolute, NULL, 10) : start + strtoull(above, NULL, 10)) * 1024;
    const struct rlimit limit = {bytes, bytes};
    setrlimit(RLIMIT_AS, &limit);
    // As the program does under a limit, before the watch's thread could take an arena of its own
    // (64 MiB of address space) ahead of the program's main.
    mallopt(M_ARENA_MAX, 1);
  }
  const char* watch = getenv("ROVLAK_AS_WATCH");
  pthread_t thread;
  if (watch != NULL && strcmp(watch, "1") == 0 && getenv("ROVLAK_AS_REPORT") != NULL &&
      pthread_create(&thread, NULL, Watch, NULL) == 0)
    pthread_detach(thread);
}

__attribute__((destructor)) static void Peak(void) {
  if (Here()) Tell("peak", Kib("VmPeak:"));
}
