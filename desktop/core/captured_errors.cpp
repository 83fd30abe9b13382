#include "desktop/core/captured_errors.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <set>

#include "platform/os/os.h"

namespace rovlak {

namespace {

// A copy of the standard error taken before the first capture and never closed, so that a writer on
// another thread never meets a descriptor closed or reused under it.
std::atomic<int> g_uncaptured{-1};

}  // namespace

int UncapturedErrorFd() {
  const int fd = g_uncaptured.load();
  return fd >= 0 ? fd : STDERR_FILENO;
}

void WriteUncaptured(const std::string& text) { os::WriteAll(UncapturedErrorFd(), text); }

CapturedErrors::CapturedErrors() {
  std::fflush(stderr);
  memory_ = ::memfd_create("Check-stderr", MFD_CLOEXEC);
  if (memory_ < 0) return;
  if (g_uncaptured.load() < 0) {
    const int copy = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    int none = -1;
    if (copy >= 0 && !g_uncaptured.compare_exchange_strong(none, copy)) ::close(copy);
  }
  saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  if (saved_ >= 0 && ::dup2(memory_, STDERR_FILENO) < 0) {
    ::close(saved_);
    saved_ = -1;
  }
}

CapturedErrors::~CapturedErrors() { Finish(); }

std::string CapturedErrors::Finish() {
  std::string text;
  if (saved_ >= 0) {
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
    char buf[4096];
    ssize_t n;
    for (off_t at = 0; (n = ::pread(memory_, buf, sizeof buf, at)) > 0; at += n)
      text.append(buf, static_cast<std::size_t>(n));
    os::WriteAll(STDERR_FILENO, text);
  }
  if (memory_ >= 0) ::close(memory_);
  memory_ = -1;
  return text;
}

std::string ReasonsFirst(const std::string& said) {
  // "Не удалось записать в журнал LOG (WHY): DATE TIME:REASON", the time with two colons of its own.
  static const std::string kPrefix = "Не удалось записать в журнал ";
  std::string out, logFailure;
  std::set<std::string> seen;
  std::size_t start = 0;
  while (start < said.size()) {
    std::size_t end = said.find('\n', start);
    end = end == std::string::npos ? said.size() : end + 1;
    std::string line = said.substr(start, end - start);
    start = end;
    const std::size_t close = line.find("): ");
    if (line.starts_with(kPrefix) && close != std::string::npos) {
      std::size_t reason = close + 3;
      for (int colons = 0; colons < 3 && reason != std::string::npos; ++colons) {
        reason = line.find(':', reason);
        if (reason != std::string::npos) ++reason;
      }
      if (reason != std::string::npos) {
        const std::size_t open = line.rfind(" (", close);
        if (logFailure.empty() && open != std::string::npos && open >= kPrefix.size()) {
          logFailure = "Запись в журнал " + line.substr(kPrefix.size(), open - kPrefix.size()) +
                       " не удалась: " + line.substr(open + 2, close - open - 2) + ".\n";
        }
        line.erase(0, reason);
      }
    }
    // A failure met twice in one call (the database opened again) is said once.
    std::string bare = line;
    while (!bare.empty() && (bare.back() == '\n' || bare.back() == '\r')) bare.pop_back();
    if (!bare.empty() && !seen.insert(bare).second) continue;
    out += line;
  }
  if (!logFailure.empty()) {
    if (!out.empty() && out.back() != '\n') out += '\n';
    out += logFailure;
  }
  return out;
}

}  // namespace rovlak
