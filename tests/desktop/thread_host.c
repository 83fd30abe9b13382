// A host program in C whose checks run on threads as hosts run them, and which tells what came of
// them:
//   thread_host LIBRARY REPORT OUT MODE
// Checks REPORT (mode XML, protocols into OUT) with LIBRARY and prints "check=N" for each call.
//   cancel      a worker checks again and again; a watchdog cancels it while a call runs (deferred,
//               as pthread_cancel does by default), joins it and prints whether it was cancelled
//               ("cancelled="), and how many calls it began and how many returned to it
//               ("began=", "returned=");
//   mainexit    the main thread ends (pthread_exit) before another thread checks;
//   smallstack  the check runs on a thread with a stack of 64 KiB;
//   once        the check runs on the main thread;
//   twice       the main thread checks, waits for a file "go" in OUT (a minute at most) and checks again;
//   list        REPORT names a file of lines "REPORT<tab>OUT": each report is checked in turn into its
//               OUT, and "check=N" printed for each.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef int32_t (*CheckFileFn)(const uint16_t*, const uint16_t*, const uint16_t*, int32_t);

static CheckFileFn g_check;
static uint16_t g_report[4096], g_out[4096], g_mode[8];
static volatile int g_began, g_returned;

static void Utf16(const char* from, uint16_t* to) {  // the tests' paths are ASCII
  while ((*to++ = (unsigned char)*from++) != 0) {
  }
}

static int Check(void) {
  const int result = g_check(g_report, g_out, g_mode, 0);
  printf("check=%d\n", result);
  return result;
}

// No cancellation point but the calls: the thread can only end inside one, or as one returns.
static void* CheckAgainAndAgain(void* unused) {
  (void)unused;
  for (;;) {
    __atomic_add_fetch(&g_began, 1, __ATOMIC_SEQ_CST);
    g_check(g_report, g_out, g_mode, 0);
    __atomic_add_fetch(&g_returned, 1, __ATOMIC_SEQ_CST);
  }
  return NULL;
}

static int CancelMode(void) {
  pthread_t worker;
  if (pthread_create(&worker, NULL, CheckAgainAndAgain, NULL) != 0) return 5;
  // Into the second call, whose database is open already: it spends its time in the check itself.
  while (__atomic_load_n(&g_began, __ATOMIC_SEQ_CST) < 2) usleep(1000);
  usleep(20000);
  pthread_cancel(worker);
  void* ended = NULL;
  pthread_join(worker, &ended);
  printf("cancelled=%d\nbegan=%d\nreturned=%d\n", ended == PTHREAD_CANCELED, g_began, g_returned);
  // The library serves the host's next call as before.
  return Check();
}

static void* CheckAndEnd(void* unused) {
  (void)unused;
  usleep(200000);  // the main thread has ended by now
  fflush(stdout);
  exit(Check());
}

static void* CheckOnce(void* result) {
  *(int*)result = Check();
  return NULL;
}

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  void* library = dlopen(argv[1], RTLD_NOW);
  g_check = library ? (CheckFileFn)dlsym(library, "CheckFile") : NULL;
  if (!g_check) {
    printf("no library: %s\n", dlerror());
    return 3;
  }
  Utf16(argv[2], g_report);
  Utf16(argv[3], g_out);
  Utf16("XML", g_mode);
  setvbuf(stdout, NULL, _IOLBF, 0);
  const char* mode = argv[4];
  if (strcmp(mode, "cancel") == 0) return CancelMode();
  if (strcmp(mode, "mainexit") == 0) {
    pthread_t t;
    if (pthread_create(&t, NULL, CheckAndEnd, NULL) != 0) return 5;
    pthread_exit(NULL);
  }
  if (strcmp(mode, "smallstack") == 0) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (pthread_attr_setstacksize(&attr, 64 << 10) != 0) return 5;
    pthread_t t;
    int result = 5;
    if (pthread_create(&t, &attr, CheckOnce, &result) != 0) return 5;
    pthread_join(t, NULL);
    return result;
  }
  if (strcmp(mode, "list") == 0) {
    FILE* list = fopen(argv[2], "r");
    if (list == NULL) return 4;
    char line[8200];
    int worst = 0;
    while (fgets(line, sizeof line, list) != NULL) {
      line[strcspn(line, "\n")] = '\0';
      char* tab = strchr(line, '\t');
      if (tab == NULL) continue;
      *tab = '\0';
      Utf16(line, g_report);
      Utf16(tab + 1, g_out);
      const int result = Check();
      if (result > worst) worst = result;
    }
    fclose(list);
    return worst;
  }
  if (strcmp(mode, "twice") == 0) {
    char go[4200];
    snprintf(go, sizeof go, "%sgo", argv[3]);
    Check();
    for (int waited = 0; access(go, F_OK) != 0 && waited < 6000; ++waited) usleep(10000);  // a minute at most
  }
  return Check();
}
