/* A host in C that uses libxml2 itself, with an entity loader and catalog defaults of its own, and
   loads the checking library at run time:
     libxml_host LIBRARY OUTDIR REPORT REPORT...
   It checks the first report (CheckFile, mode XML, protocols into OUTDIR), then the others (mode ALL:
   the library compiles its stylesheet in the first of them) while another of its threads parses
   documents whose DTD is on the network. Prints what its loader was asked
   ("thread parses=N asked=M", "asked for NAME" for every other name) and what of its settings a check
   changed ("settings changed: nothing" or what); exits 0 when every call returned 0. With
   HOST_CATALOG_NAME set it first prints where its own catalogs map that name. */
#include <dlfcn.h>
#include <libxml/catalog.h>
#include <libxml/parser.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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
  xmlSetExternalEntityLoader(HostLoader);
  xmlCatalogSetDefaults(XML_CATA_ALLOW_GLOBAL);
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
  for (int i = 3; i < argc; ++i) {
    uint16_t* report = Wide(argv[i]);
    if (checkFile(report, folder, i == 3 ? xml : all, 0) != 0) failed = 1;
    free(report);
    if (i == 3 && pthread_create(&parser, NULL, ParseAll, NULL) != 0) return 2;
  }
  free(folder);
  free(xml);
  free(all);
  atomic_store(&g_stop, 1);
  pthread_join(parser, NULL);
  printf("thread parses=%ld asked=%ld\n", g_threadParses, atomic_load(&g_threadAsked));

  int changed = 0;
  if (xmlGetExternalEntityLoader() != HostLoader) {
    printf("settings changed: entity loader\n");
    changed = 1;
  }
  if (xmlCatalogGetDefaults() != XML_CATA_ALLOW_GLOBAL) {
    printf("settings changed: catalogs %d\n", (int)xmlCatalogGetDefaults());
    changed = 1;
  }
  if (!changed) printf("settings changed: nothing\n");
  ParseWithDtd(kLaterDtd);
  return failed;
}
