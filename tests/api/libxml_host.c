/* A host in C that uses libxml2 and libxslt itself, with an entity loader, catalog defaults and an
   XSLT error handler of its own, and loads the checking library at run time:
     libxml_host LIBRARY OUTDIR REPORT REPORT...
   It checks the first report (CheckFile, mode XML, protocols into OUTDIR), then the others (mode ALL:
   the library compiles its stylesheet in the first of them) while another of its threads parses
   documents whose DTD is on the network. Prints what its loader was asked
   ("thread parses=N asked=M", "asked for NAME" for every other name), what of its settings a check
   changed ("settings changed: nothing" or what) and how many errors of a broken stylesheet of its own
   reached its XSLT handler after the checks ("host stylesheet errors=N"); exits 0 when every call
   returned 0. With HOST_CATALOG_NAME set it first prints where its own catalogs map that name.
   With HOST_LOADER=swap its other thread instead saves the process's loader, sets a loader that
   refuses every load and puts the saved one back, over and over; with HOST_LOADER=refuse it sets
   that loader as its own and keeps setting it. It then prints how often it found a loader not its
   own in place ("foreign loader seen=N"). With HOST_TOUCH_DIR set, every file of that folder gets a
   new time before each check, so that the library compiles its schemas again. */
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <libxml/catalog.h>
#include <libxml/parser.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>
#include <pthread.h>
#include <sched.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

typedef int32_t (*CheckFileFn)(const uint16_t*, const uint16_t*, const uint16_t*, int32_t);

static const char kThreadDtd[] = "http://example.invalid/host-thread.dtd";
static const char kLaterDtd[] = "http://example.invalid/host-later.dtd";
static atomic_long g_threadAsked;
static atomic_int g_stop;
static pthread_mutex_t g_namesMutex = PTHREAD_MUTEX_INITIALIZER;

/* The host's loader: it counts and names what it is asked for and loads nothing. */
static xmlParserInputPtr HostLoader(const char* url, const char* id, xmlParserCtxtPtr ctxt) {
  (void)id;
  (void)ctxt;
  if (url != NULL && strcmp(url, kThreadDtd) == 0) {
    atomic_fetch_add(&g_threadAsked, 1);
  } else {
    pthread_mutex_lock(&g_namesMutex);
    printf("asked for %s\n", url != NULL ? url : "(null)");
    fflush(stdout);
    pthread_mutex_unlock(&g_namesMutex);
  }
  return NULL;
}

static atomic_long g_refused;
/* Another loader of the host's: it refuses every load. */
static xmlParserInputPtr RefusingLoader(const char* url, const char* id, xmlParserCtxtPtr ctxt) {
  (void)url;
  (void)id;
  (void)ctxt;
  atomic_fetch_add(&g_refused, 1);
  return NULL;
}

static atomic_long g_foreign;
static void SeeLoader(xmlExternalEntityLoader loader) {
  if (loader != HostLoader && loader != RefusingLoader) atomic_fetch_add(&g_foreign, 1);
}

static void* SwapLoader(void* unused) {
  (void)unused;
  while (!atomic_load(&g_stop)) {
    xmlExternalEntityLoader saved = xmlGetExternalEntityLoader();
    SeeLoader(saved);
    xmlSetExternalEntityLoader(RefusingLoader);
    sched_yield();
    xmlSetExternalEntityLoader(saved);
  }
  return NULL;
}

static void* KeepRefusingLoader(void* unused) {
  (void)unused;
  while (!atomic_load(&g_stop)) {
    SeeLoader(xmlGetExternalEntityLoader());
    xmlSetExternalEntityLoader(RefusingLoader);
    sched_yield();
  }
  return NULL;
}

static atomic_long g_xsltErrors;
static void HostXsltError(void* ctx, const char* msg, ...) {
  (void)ctx;
  (void)msg;
  atomic_fetch_add(&g_xsltErrors, 1);
}

/* Every file of the folder gets a time of its own, later than any before. */
static void Touch(const char* folder, long step) {
  DIR* dir = opendir(folder);
  if (dir == NULL) return;
  for (struct dirent* e; (e = readdir(dir)) != NULL;) {
    if (e->d_name[0] == '.') continue;
    struct timespec times[2] = {{1600000000 + step, 0}, {1600000000 + step, 0}};
    utimensat(dirfd(dir), e->d_name, times, 0);
  }
  closedir(dir);
}

static void Quiet(void* ctx, const char* msg, ...) {
  (void)ctx;
  (void)msg;
}

static void ParseWithDtd(const char* dtd) {
  char doc[256];
  snprintf(doc, sizeof doc, "<!DOCTYPE r SYSTEM \"%s\"><r/>", dtd);
  xmlSetGenericErrorFunc(NULL, Quiet);
  xmlDocPtr parsed = xmlReadMemory(doc, (int)strlen(doc), "host.xml", NULL, XML_PARSE_DTDLOAD | XML_PARSE_NOERROR);
  if (parsed != NULL) xmlFreeDoc(parsed);
}

static long g_threadParses;
static void* ParseAll(void* unused) {
  (void)unused;
  while (!atomic_load(&g_stop)) {
    ParseWithDtd(kThreadDtd);
    ++g_threadParses;
  }
  return NULL;
}

/* UTF-8 (ASCII and two-byte sequences suffice for the names here) to UTF-16. */
static uint16_t* Wide(const char* s) {
  uint16_t* out = calloc(strlen(s) + 1, sizeof(uint16_t));
  size_t n = 0;
  for (const unsigned char* p = (const unsigned char*)s; *p != 0; ++p) {
    if (*p >= 0xC0 && p[1] != 0) {
      out[n++] = (uint16_t)(((*p & 0x1F) << 6) | (p[1] & 0x3F));
      ++p;
    } else {
      out[n++] = *p;
    }
  }
  return out;
}

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: libxml_host LIBRARY OUTDIR REPORT REPORT...\n");
    return 2;
  }
  xmlInitParser();
  const char* loaderMode = getenv("HOST_LOADER");
  const int swapping = loaderMode != NULL && strcmp(loaderMode, "swap") == 0;
  const int refusing = loaderMode != NULL && strcmp(loaderMode, "refuse") == 0;
  xmlExternalEntityLoader own = refusing ? RefusingLoader : HostLoader;
  xmlSetExternalEntityLoader(own);
  xmlCatalogSetDefaults(XML_CATA_ALLOW_GLOBAL);
  xsltSetGenericErrorFunc(NULL, HostXsltError);
  const char* touched = getenv("HOST_TOUCH_DIR");
  /* HOST_CATALOG_NAME: a name the host's catalogs (XML_CATALOG_FILES) should map elsewhere. */
  const char* catalogued = getenv("HOST_CATALOG_NAME");
  if (catalogued != NULL) {
    xmlChar* to = xmlCatalogResolveSystem((const xmlChar*)catalogued);
    printf("catalog maps it: %s\n", to != NULL ? (const char*)to : "(nothing)");
    xmlFree(to);
  }

  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  CheckFileFn checkFile = (CheckFileFn)dlsym(library, "CheckFile");
  if (checkFile == NULL) return 2;

  int failed = 0;
  uint16_t* folder = Wide(argv[2]);
  uint16_t* xml = Wide("XML");
  uint16_t* all = Wide("ALL");
  pthread_t parser;
  void* (*thread)(void*) = swapping ? SwapLoader : refusing ? KeepRefusingLoader : ParseAll;
  for (int i = 3; i < argc; ++i) {
    if (touched != NULL) Touch(touched, i);
    uint16_t* report = Wide(argv[i]);
    if (checkFile(report, folder, i == 3 ? xml : all, 0) != 0) failed = 1;
    free(report);
    if (i == 3 && pthread_create(&parser, NULL, thread, NULL) != 0) return 2;
  }
  free(folder);
  free(xml);
  free(all);
  atomic_store(&g_stop, 1);
  pthread_join(parser, NULL);
  printf("thread parses=%ld asked=%ld\n", g_threadParses, atomic_load(&g_threadAsked));
  printf("foreign loader seen=%ld\n", atomic_load(&g_foreign));

  int changed = 0;
  if (xmlGetExternalEntityLoader() != own) {
    printf("settings changed: entity loader\n");
    changed = 1;
  }
  if (xmlCatalogGetDefaults() != XML_CATA_ALLOW_GLOBAL) {
    printf("settings changed: catalogs %d\n", (int)xmlCatalogGetDefaults());
    changed = 1;
  }
  if (xsltGenericError != HostXsltError) {
    printf("settings changed: XSLT error handler\n");
    changed = 1;
  }
  if (!changed) printf("settings changed: nothing\n");
  if (!refusing) ParseWithDtd(kLaterDtd);

  /* A stylesheet of the host's own that libxslt refuses: its errors are the host's. */
  static const char kBroken[] =
      "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
      "<xsl:template match=\"/\"><xsl:value-of select=\"((\"/></xsl:template></xsl:stylesheet>";
  xmlDocPtr brokenDoc = xmlReadMemory(kBroken, (int)strlen(kBroken), "host.xsl", NULL, 0);
  xsltStylesheetPtr broken = brokenDoc != NULL ? xsltParseStylesheetDoc(brokenDoc) : NULL;
  if (broken != NULL) xsltFreeStylesheet(broken);
  else xmlFreeDoc(brokenDoc);
  printf("host stylesheet errors=%ld\n", atomic_load(&g_xsltErrors));
  return failed;
}
