// libFuzzer over the check driver, in-process. Each input is written as a report file and checked
// the way CheckFile3 checks it: summary first, then the full check, then the exchange protocol.
// What must hold for every input: the calls return, both protocols are well-formed XML as written
// (read by libxml2 with its own converters), and nothing is opened outside the report's folder, the
// application folder and the system's own files. The reference module is opened once and closed
// from an exit handler.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "check/driver/Driver.h"
#include "engine/core/Context.h"
#include "engine/core/ReferenceData.h"
#include "engine/protocol/ExchangeProtocol.h"
#include "platform/os/os.h"
#include "platform/text/text.h"

namespace {

// A name of the fund's mask, so that the region code and the registration-number rule take part.
constexpr const char* kReportName = "ZYK-700-Y-2015-ORG-002-001-000001-DCK-00001-DPT-000000-DCK-00000.XML";

std::string g_appDir;     // with its trailing "/"
std::string g_reportDir;  // with its trailing "/"
rovlak::TfmDM* g_module = nullptr;
std::atomic<bool> g_inCall{false};

// What a check may open besides the report's folder and the application folder: devices, the
// process's own entries, shared libraries with their data (code pages, ICU) and the embedded
// engine's lock files.
bool Allowed(const char* path) {
  if (path == nullptr) return true;
  const std::string_view p(path);
  for (std::string_view prefix : {std::string_view(g_appDir), std::string_view(g_reportDir)})
    if (!prefix.empty() && p.starts_with(prefix)) return true;
  for (std::string_view prefix : {"/dev/", "/proc/self/", "/usr/lib/", "/usr/share/", "/lib/", "/tmp/firebird/"})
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

}  // namespace

// Every way a file is opened by name passes the guard first. The project hides its symbols; these
// must be seen by every library of the process.
#define ROVLAK_INTERPOSE __attribute__((visibility("default")))
extern "C" {

ROVLAK_INTERPOSE int open(const char* path, int flags, ...) {
  Guard(path);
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
  Guard(path);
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
  if (dir == AT_FDCWD || path[0] == '/') Guard(path);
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

// What libxml2 says of a file read with its own converters, the declared encoding honoured: "" when
// it is well-formed. In this process the library's windows-1251 table stands in for libxml2's, so
// xmllint reads the file, in a process of its own.
std::string LibxmlComplaint(const std::string& path) {
  int out[2];
  if (pipe(out) != 0) Fail("cannot run xmllint", strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  char* argv[] = {const_cast<char*>("xmllint"), const_cast<char*>("--noout"), const_cast<char*>(path.c_str()),
                  nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "xmllint", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string said;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) != 0;) {
    if (n > 0) said.append(buf, static_cast<std::size_t>(n));
    else if (errno != EINTR) break;
  }
  close(out[0]);
  if (spawned != 0) Fail("cannot run xmllint", strerror(spawned));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  return said.empty() ? "xmllint ended with status " + std::to_string(status) : said;
}

// The protocol as a host finds it on disk: windows-1251, CR LF, parsed from its bytes.
void ExpectWellFormed(const std::string& text, const char* what) {
  const std::string path = g_reportDir + what;
  rovlak::os::WriteTextFileCp1251(path, text + "\r\n", rovlak::text::Unmappable::CharRef);
  if (const std::string complaint = LibxmlComplaint(path); !complaint.empty())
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
