/*
 * Searches text with PCRE2, keeping compiled patterns in one process-wide cache. A call looks its
 * pattern up under the cache's mutex, compiles it if it is new, then matches outside the lock with
 * match data of its own, so several threads can match at once. Failures to compile and to match
 * are both thrown as std::runtime_error.
 */
#include "platform/regex/regex.h"

// pcre2.h needs this defined before it is included; 8 makes the plain pcre2_ names the byte
// versions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace rovlak::regex {
namespace {

struct CodeFree {
  void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct MatchDataFree {
  void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};
using Code = std::unique_ptr<pcre2_code, CodeFree>;

// The checks use a handful of fixed patterns over and over; anything beyond this many distinct
// patterns is compiled for the one call and not kept.
constexpr std::size_t kCacheLimit = 256;

std::string ErrorText(int code) {
  PCRE2_UCHAR buf[256];
  if (pcre2_get_error_message(code, buf, sizeof buf) < 0) return "error " + std::to_string(code);
  return reinterpret_cast<const char*>(buf);
}

Code Compile(std::string_view pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  // PCRE2_MATCH_INVALID_UTF lets the text hold malformed UTF-8, which then matches nothing instead
  // of failing the call; the pattern must still be well formed.
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
  if (!code) {
    throw std::runtime_error("Invalid regular expression \"" + std::string(pattern) + "\": " + ErrorText(error) +
                             " at offset " + std::to_string(offset));
  }
  return Code(code);
}

struct Cache {
  std::mutex mutex;
  std::unordered_map<std::string, Code> codes;  // entries are never removed, so pointers stay valid
};

Cache& TheCache() {
  static Cache cache;
  return cache;
}

}  // namespace

bool ExecRegExpr(std::string_view pattern, std::string_view text) {
  Cache& cache = TheCache();
  const pcre2_code* code = nullptr;
  Code uncached;
  {
    std::lock_guard lock(cache.mutex);
    const auto it = cache.codes.find(std::string(pattern));
    if (it != cache.codes.end()) {
      code = it->second.get();
    } else if (cache.codes.size() < kCacheLimit) {
      // Compile runs before emplace, so a pattern that throws leaves no entry.
      code = cache.codes.emplace(std::string(pattern), Compile(pattern)).first->second.get();
    }
  }
  if (!code) {
    uncached = Compile(pattern);
    code = uncached.get();
  }

  std::unique_ptr<pcre2_match_data, MatchDataFree> match(pcre2_match_data_create(1, nullptr));
  if (!match) throw std::bad_alloc();
  const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, match.get(), nullptr);
  // With room for one offset pair, a match of a pattern with groups returns 0, so 0 counts as a
  // match too.
  if (rc >= 0) return true;
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  throw std::runtime_error("Regular expression \"" + std::string(pattern) + "\" failed: " + ErrorText(rc));
}

}  // namespace rovlak::regex
