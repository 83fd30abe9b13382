#include "engine/core/Helpers.h"

#include <algorithm>

#include "platform/format/format.h"

namespace rovlak {

namespace {
// Characters 1..32: blanks, tabs, line breaks.
bool IsBlankOrControl(char c) { return c >= 1 && c <= ' '; }
}  // namespace

long double ParseAmount(std::string_view s) {
  // Both the point and the comma are the decimal separator. Blanks around the number are spaces
  // only; the conversion of the format layer would also pass tabs.
  if (s.find('\t') != std::string_view::npos) return 0;
  std::string n(s);
  std::replace(n.begin(), n.end(), '.', fmt::kDecimalSeparator);
  std::replace(n.begin(), n.end(), ',', fmt::kDecimalSeparator);
  long double v = 0;
  return fmt::TryStrToFloat(n, v) ? v : 0;
}

std::int64_t RoundNudged(long double x) { return fmt::RoundHalfEven(x + 0.0000001L); }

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
