#include "desktop/core/captured_errors.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

namespace rovlak {

CapturedErrors::CapturedErrors() {
  std::fflush(stderr);
  memory_ = ::memfd_create("Check-stderr", MFD_CLOEXEC);
  if (memory_ < 0) return;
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
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t w = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
      if (w <= 0) break;
      done += static_cast<std::size_t>(w);
    }
  }
  if (memory_ >= 0) ::close(memory_);
  memory_ = -1;
  return text;
}

}  // namespace rovlak
