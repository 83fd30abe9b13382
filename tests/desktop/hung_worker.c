// Loaded into the real program (LD_PRELOAD): the program's check worker, asked to end, never does,
// as a process whose end waits on a disc or a lock that does not answer. Other processes end as usual.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

static int g_worker;

__attribute__((constructor)) static void Init(void) { g_worker = getenv("ROVLAK_CHECK_WORKER") != NULL; }

void quick_exit(int code) {
  if (g_worker)
    for (;;) pause();
  void (*real)(int) = (void (*)(int))dlsym(RTLD_NEXT, "quick_exit");
  real(code);
  _exit(code);
}
