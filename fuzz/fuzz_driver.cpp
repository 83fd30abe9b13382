// libFuzzer over the check driver, in-process. Each input is written as a report file and checked
// the way CheckFile3 checks it: summary first, then the full check, then the exchange protocol.
// What must hold for every input: the calls return, the protocols are well-formed XML as written
// (read as another reader reads them: the C library's converters, then libxml2), and nothing is
// opened outside the report's folder, the application folder and the system's own files. The
// reference module is opened once and closed from an exit handler.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include "check/driver/Driver.h"
#include "engine/core/Context.h"
#include "engine/core/ReferenceData.h"
#include "engine/protocol/ExchangeProtocol.h"
#include "platform/text/text.h"

namespace {

// A name of the fund's mask, so that the region code and the registration-number rule take part.
constexpr const char* kReportName = "ZYK-700-Y-2015-ORG-002-001-000001-DCK-00001-DPT-000000-DCK-00000.XML";

std::string g_appDir;     // with its trailing "/"
std::string g_reportDir;  // with its trailing "/"
std::string g_appReal, g_reportReal;  // the same as the kernel names them, through no link
rovlak::TfmDM* g_module = nullptr;
std::atomic<bool> g_inCall{false};

// What a check may open besides the report's folder and the application folder: devices, the
// process's own entries, shared libraries with their data (code pages, ICU) and the embedded
// engine's lock files.
bool Allowed(const char* path) {
  if (path == nullptr) return true;
  const std::string_view p(path);
  for (std::string_view prefix : {std::string_view(g_appDir), std::string_view(g_reportDir),
                                  std::string_view(g_appReal), std::string_view(g_reportReal)})
    if (!prefix.empty() && p.starts_with(prefix)) return true;
  // A descriptor named through /proc is what it names.
  for (std::string_view prefix : {"/proc/self/fd/", "/proc/thread-self/fd/"}) {
    if (!p.starts_with(prefix)) continue;
    char target[PATH_MAX];
    const ssize_t n = readlink(path, target, sizeof target - 1);
    if (n <= 0 || target[0] != '/') return true;  // a socket, a pipe, or gone
    target[n] = '\0';
    return Allowed(target);
  }
  for (std::string_view prefix : {"/dev/", "/proc/self/", "/proc/thread-self/", "/usr/lib/", "/usr/share/", "/lib/", "/tmp/firebird/"})
    if (p.starts_with(prefix)) return true;
  if (const char* lock = getenv("FIREBIRD_LOCK"); lock != nullptr && *lock != '\0' && p.starts_with(lock)) return true;
  return false;
}

// A finding: libFuzzer then saves the input, which the guard must let it write.
[[noreturn]] void Fail(const char* what, const char* detail) {
  g_inCall = false;
  fprintf(stderr, "\n*** %s: %s\n", what, detail);
  abort();
}

void Guard(const char* path) {
  if (g_inCall.load(std::memory_order_relaxed) && !Allowed(path))
    Fail("the check opened a file outside its input", path);
}

template <class F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool WantsMode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

// An O_PATH descriptor reads nothing, nor does a folder's: the trust walk holds every folder from "/"
// so, and opens a file only beneath the folder it judged.
bool Reads(int flags) { return (flags & O_PATH) == 0 && (flags & O_DIRECTORY) == 0; }

}  // namespace

// Every way a file is opened by name passes the guard first. The project hides its symbols; these
// must be seen by every library of the process.
#define ROVLAK_INTERPOSE __attribute__((visibility("default")))
extern "C" {

ROVLAK_INTERPOSE int open(const char* path, int flags, ...) {
  if (Reads(flags)) Guard(path);
  mode_t mode = 0;
  if (WantsMode(flags)) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  static auto real = Next<int (*)(const char*, int, ...)>("open");
  return real(path, flags, mode);
}

ROVLAK_INTERPOSE int open64(const char* path, int flags, ...) {
  if (Reads(flags)) Guard(path);
  mode_t mode = 0;
  if (WantsMode(flags)) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  static auto real = Next<int (*)(const char*, int, ...)>("open64");
  return real(path, flags, mode);
}

ROVLAK_INTERPOSE int openat(int dir, const char* path, int flags, ...) {
  if ((dir == AT_FDCWD || path[0] == '/') && Reads(flags)) Guard(path);
  mode_t mode = 0;
  if (WantsMode(flags)) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  static auto real = Next<int (*)(int, const char*, int, ...)>("openat");
  return real(dir, path, flags, mode);
}

ROVLAK_INTERPOSE FILE* fopen(const char* path, const char* mode) {
  Guard(path);
  static auto real = Next<FILE* (*)(const char*, const char*)>("fopen");
  return real(path, mode);
}

ROVLAK_INTERPOSE FILE* fopen64(const char* path, const char* mode) {
  Guard(path);
  static auto real = Next<FILE* (*)(const char*, const char*)>("fopen64");
  return real(path, mode);
}

}  // extern "C"

namespace {

void CloseModule() {
  delete g_module;
  g_module = nullptr;
  std::error_code ec;
  if (!g_reportDir.empty()) std::filesystem::remove_all(g_reportDir, ec);
}

// The encoding a protocol's declaration names, as a reader takes it: UTF-8 without one.
std::string DeclaredEncoding(std::string_view bytes) {
  const std::string_view declaration = bytes.substr(0, bytes.starts_with("<?xml") ? bytes.find("?>") : 0);
  const std::size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return "UTF-8";
  const std::size_t open = declaration.find_first_of("\"'", at);
  const std::size_t close = open == std::string_view::npos ? open : declaration.find(declaration[open], open + 1);
  if (close == std::string_view::npos) return "UTF-8";  // the parser says what is wrong
  return std::string(declaration.substr(open + 1, close - open - 1));
}

// The bytes in UTF-8 by the C library's converter from `encoding`; the reason when it refuses them.
// A converter is opened once per encoding (opening one loads the C library's module for it).
std::string ToUtf8ByIconv(std::string_view bytes, const std::string& encoding, std::string& out) {
  static std::map<std::string, iconv_t>* converters = new std::map<std::string, iconv_t>;
  auto it = converters->find(encoding);
  if (it == converters->end()) it = converters->emplace(encoding, iconv_open("UTF-8", encoding.c_str())).first;
  iconv_t cd = it->second;
  if (cd == reinterpret_cast<iconv_t>(-1)) return "the C library has no converter from " + encoding;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a fresh start after a conversion that failed
  out.resize(bytes.size() * 4 + 16);
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char* to = out.data();
  std::size_t toLeft = out.size();
  if (iconv(cd, &in, &inLeft, &to, &toLeft) == static_cast<std::size_t>(-1)) {
    const int err = errno;
    return "not " + encoding + " at byte " + std::to_string(bytes.size() - inLeft) + ": " + strerror(err);
  }
  out.resize(out.size() - toLeft);
  return {};
}

void NoElement(void*, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int, const xmlChar**) {}

// The first error of a parse, as "line N: message".
void FirstError(void* ctx, xmlErrorPtr err) {
  auto* said = static_cast<std::string*>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
  if (said->empty() && err != nullptr && err->level >= XML_ERR_ERROR)
    *said = "line " + std::to_string(err->line) + ": " + (err->message != nullptr ? err->message : "?");
}

// What another reader says of a protocol, "" when it is well-formed: its bytes turned into UTF-8
// by the C library as its declaration asks (not by our windows-1251 table, which the library hands
// libxml2 itself and other readers do not have), then parsed by libxml2 from memory. Well-formedness is
// the parser's alone, so no tree is built.
std::string ReaderComplaint(const std::string& bytes) {
  std::string utf8;
  if (std::string why = ToUtf8ByIconv(bytes, DeclaredEncoding(bytes), utf8); !why.empty()) return why;
  xmlParserCtxtPtr ctxt = xmlCreateMemoryParserCtxt(utf8.data(), static_cast<int>(utf8.size()));
  if (ctxt == nullptr) Fail("cannot parse", "no parser");
  // Elements still go the namespace-aware way that builds a tree.
  *ctxt->sax = xmlSAXHandler{};
  ctxt->sax->initialized = XML_SAX2_MAGIC;
  ctxt->sax->startElementNs = NoElement;
  ctxt->sax->serror = FirstError;
  std::string said;
  ctxt->_private = &said;
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_IGNORE_ENC);
  xmlParseDocument(ctxt);
  const bool wellFormed = ctxt->wellFormed;
  xmlFreeParserCtxt(ctxt);
  if (wellFormed) return {};
  return said.empty() ? "not well-formed" : said;
}

// The protocol as the writers put it on disk: windows-1251, a character the code page lacks as a
// character reference.
void ExpectWellFormed(const std::string& text, const char* what) {
  const std::string bytes = rovlak::text::ToCp1251(text + "\r\n", rovlak::text::Unmappable::CharRef);
  if (const std::string complaint = ReaderComplaint(bytes); !complaint.empty())
    Fail((std::string(what) + " is not well-formed").c_str(), complaint.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The application folder of the build: schemas, stylesheet, settings, reference database.
  const char* app = getenv("ROVLAK_FUZZ_APP_DIR");
  g_appDir = app != nullptr && *app != '\0' ? app : ROVLAK_APP_DIR;
  if (g_appDir.back() != '/') g_appDir += '/';
  // The report's folder: ROVLAK_FUZZ_REPORT_DIR (emptied first, since the package checks read the
  // whole folder), else a new temporary one.
  if (const char* dir = getenv("ROVLAK_FUZZ_REPORT_DIR"); dir != nullptr && *dir != '\0') {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir, ec);
    g_reportDir = std::filesystem::absolute(dir, ec).string() + "/";
  } else {
    char tmpl[] = "/tmp/rovlak-fuzz-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
      perror("mkdtemp");
      exit(1);
    }
    g_reportDir = std::string(tmpl) + "/";
  }
  for (auto [from, to] : {std::pair{&g_appDir, &g_appReal}, std::pair{&g_reportDir, &g_reportReal}}) {
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(*from, ec);
    if (!ec) *to = real.string() + "/";
  }
  g_module = new rovlak::TfmDM(g_appDir);
  if (!g_module->Connected()) {
    fprintf(stderr, "the reference database %s cannot be opened (see %sCheckErr.log)\n",
            g_module->DatabaseName().c_str(), g_appDir.c_str());
    exit(1);
  }
  atexit(CloseModule);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = g_reportDir + kReportName;
  {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr || fwrite(data, 1, size, f) != size || fclose(f) != 0) abort();
  }
  std::string summary, protocol, exchange;
  g_inCall = true;
  // Whatever the report holds, the driver files findings; an exception that leaves it would end
  // the call without a protocol.
  try {
    for (int summaryOnly : {1, 0}) {
      rovlak::CheckContext ctx;
      ctx.AppDir = g_appDir;
      ctx.fmDM = g_module;
      (summaryOnly ? summary : protocol) = rovlak::CheckReport(ctx, path, "XML", summaryOnly);
      if (!summaryOnly) exchange = rovlak::WriteExchangeProtocol(ctx, "XML");
    }
  } catch (const std::exception& e) {
    Fail("the check ended without a protocol", e.what());
  }
  g_inCall = false;
  ExpectWellFormed(summary, "summary.log.xml");
  ExpectWellFormed(protocol, "protocol.log.xml");
  ExpectWellFormed(exchange, "exchange.xml");
  return 0;
}
