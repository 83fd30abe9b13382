/* Preloaded into a process (LD_PRELOAD), it takes away the locales that ROVLAK_REFUSED_LOCALES
 * names, separated by ":", as on a system that has none of them: newlocale gives none (ENOENT) for
 * those names and works as ever for any other. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>

static int Refused(const char* name) {
  const char* list = getenv("ROVLAK_REFUSED_LOCALES");
  if (list == NULL || name == NULL) return 0;
  const size_t n = strlen(name);
  for (const char* p = list; *p != '\0';) {
    const char* end = strchr(p, ':');
    const size_t len = end != NULL ? (size_t)(end - p) : strlen(p);
    if (len == n && strncmp(p, name, n) == 0) return 1;
    if (end == NULL) break;
    p = end + 1;
  }
  return 0;
}

__attribute__((visibility("default"))) locale_t newlocale(int mask, const char* name, locale_t base) {
  if (Refused(name)) {
    errno = ENOENT;
    return (locale_t)0;
  }
  return ((locale_t(*)(int, const char*, locale_t))dlsym(RTLD_NEXT, "newlocale"))(mask, name, base);
}
