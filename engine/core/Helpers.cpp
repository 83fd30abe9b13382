#include "engine/core/Helpers.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>

namespace rovlak {

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Characters 1..32: blanks, tabs, line breaks.
bool IsBlankOrControl(char c) { return c >= 1 && c <= ' '; }
}  // namespace

long double ParseAmount(std::string_view s) {
  // Checked by hand first: the conversion below would also take "inf", "nan" and hex.
  std::string n;
  n.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    if (s[i] == '-') n += '-';
    ++i;
  }
  std::size_t digits = 0;
  bool separator = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (IsDigit(c)) {
      n += c;
      ++digits;
    } else if (c == '.' || c == ',') {
      if (separator) return 0;
      separator = true;
      n += '.';
    } else {
      break;
    }
  }
  if (digits == 0) return 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    n += 'e';
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) n += s[i++];
    std::size_t expDigits = 0;
    while (i < s.size() && IsDigit(s[i])) {
      n += s[i++];
      ++expDigits;
    }
    if (expDigits == 0) return 0;
  }
  while (i < s.size() && s[i] == ' ') ++i;
  if (i != s.size()) return 0;
  // from_chars ignores the process locale (a host program may have set one with "," as the point).
  long double v = 0;
  const auto r = std::from_chars(n.data(), n.data() + n.size(), v);
  if (r.ec != std::errc() || r.ptr != n.data() + n.size() || !std::isfinite(v)) return 0;
  return v;
}

std::int64_t RoundNudged(long double x) {
  const long double r = std::nearbyintl(x + 0.0000001L);
  // 2^63 is exact in long double; anything outside [-2^63, 2^63) has no 64-bit result.
  constexpr long double kLimit = 9223372036854775808.0L;
  if (!(r >= -kLimit && r < kLimit)) throw std::out_of_range("RoundNudged: value out of the 64-bit range");
  return static_cast<std::int64_t>(r);
}

std::int32_t MonthQuarterCode(std::uint32_t month) {
  if (month < 1 || month > 12) return 0;
  return 401 + static_cast<std::int32_t>((month - 1) % 3);
}

std::vector<std::string> SplitCommaText(std::string_view s) {
  // A NUL ends the text, as it did for the character pointers this reading was defined on.
  if (const auto z = s.find('\0'); z != std::string_view::npos) s = s.substr(0, z);
  std::vector<std::string> items;
  std::size_t p = 0;
  const std::size_t n = s.size();
  auto skipBlanks = [&] {
    while (p < n && IsBlankOrControl(s[p])) ++p;
  };
  skipBlanks();
  while (p < n) {
    std::string item;
    if (s[p] == '"') {
      ++p;
      while (p < n) {
        if (s[p] == '"') {
          if (p + 1 < n && s[p + 1] == '"') {
            item += '"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item += s[p++];
      }
    } else {
      const std::size_t start = p;
      while (p < n && static_cast<unsigned char>(s[p]) > ' ' && s[p] != ',') ++p;
      item.assign(s.substr(start, p - start));
    }
    items.push_back(std::move(item));
    skipBlanks();
    if (p < n && s[p] == ',') {
      if (p + 1 == n) items.emplace_back();
      ++p;
      skipBlanks();
    }
  }
  return items;
}

bool ListsShareItem(std::string_view a, std::string_view b) {
  const auto la = SplitCommaText(a);
  if (la.empty()) return false;
  const auto lb = SplitCommaText(b);
  for (const auto& x : la)
    for (const auto& y : lb)
      if (x == y) return true;
  return false;
}

}  // namespace rovlak
