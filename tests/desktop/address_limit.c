// Loaded into the real program (LD_PRELOAD) to give it an address-space limit once it runs: under the
// address sanitizer the program reserves terabytes before main, so a limit set by its shell would stop
// it before it starts. ROVLAK_AS_ABOVE_KIB: the limit, in KiB above what the process holds now (none
// when unset); ROVLAK_AS_REPORT: a file that is told "start=KIB" then and "peak=KIB" at a normal end.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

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

__attribute__((constructor)) static void Limit(void) {
  const unsigned long long start = Kib("VmSize:");
  Tell("start", start);
  const char* above = getenv("ROVLAK_AS_ABOVE_KIB");
  if (above == NULL) return;
  const rlim_t bytes = (rlim_t)(start + strtoull(above, NULL, 10)) * 1024;
  const struct rlimit limit = {bytes, bytes};
  setrlimit(RLIMIT_AS, &limit);
}

__attribute__((destructor)) static void Peak(void) { Tell("peak", Kib("VmPeak:")); }
