#include "engine/core/Helpers.h"

#include <algorithm>
#include <cmath>

#include "platform/format/format.h"
#include "platform/text/text.h"

namespace rovlak {

fmt::Amount WholeNumberOf(std::string_view text) {
  // The grammar of the integer conversions: leading blanks, a sign, digits, nothing after.
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return fmt::Amount();
  const std::size_t digitsFrom = i + (text[i] == '+' || text[i] == '-' ? 1 : 0);
  if (digitsFrom == text.size() ||
      text.find_first_not_of("0123456789", digitsFrom) != std::string_view::npos)
    return fmt::Amount();
  fmt::Amount v;
  return fmt::TryStrToFloat(text.substr(i), v) ? v : fmt::Amount();
}

long double ParseAmount(std::string_view s) {
  // Both the point and the comma are the decimal separator. Blanks around the number are spaces
  // only; the conversion of the format layer would also pass tabs.
  if (s.find('\t') != std::string_view::npos) return 0;
  long double v = 0;
  return fmt::TryStrToAmount(s, v) ? v : 0;
}

fmt::Amount ReadAmount(std::string_view s) {
  if (s.find('\t') != std::string_view::npos) return fmt::Amount();
  fmt::Amount v;
  return fmt::TryStrToAmount(s, v) ? v : fmt::Amount();
}

long double RoundWhole(long double x) { return fmt::RoundHalfEvenWhole(x); }

long double RoundNudged(long double x) { return RoundWhole(x + 0.0000001L); }

namespace {

// Amounts are written with two decimals, shares with up to five, and recomputed figures have any
// number: differences are counted in hundred-millionths while the figures are small enough for a
// Double to hold them that finely, and in fewer decimals as they grow. A Double holds fifteen
// significant digits and a half, so the scaled figures stay below 1e15 and the binary error of
// each side below a tenth of the last decimal counted.
constexpr long double kFinestScale = 1e8L;
constexpr long double kDigitsHeld = 1e15L;

long double ScaleFor(long double a, long double b, long double tolerance) {
  const long double largest = std::max({std::fabs(a), std::fabs(b), std::fabs(tolerance)});
  long double scale = kFinestScale;
  while (scale > 1 && largest * scale > kDigitsHeld) scale /= 10;
  return scale;
}

int Sign(long double difference, long double bound) { return difference < bound ? -1 : (difference > bound ? 1 : 0); }

}  // namespace

int CompareDifference(long double a, long double b, long double tolerance) {
  const long double scale = ScaleFor(a, b, tolerance);
  return Sign(std::roundl((a - b) * scale), std::roundl(tolerance * scale));
}

int CompareDistance(long double a, long double b, long double tolerance) {
  const long double scale = ScaleFor(a, b, tolerance);
  return Sign(std::fabs(std::roundl((a - b) * scale)), std::roundl(tolerance * scale));
}

int CompareDifference(const fmt::Amount& a, const fmt::Amount& b, long double tolerance) {
  const auto order = a - b <=> fmt::Amount::Nearest(tolerance);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

int CompareDistance(const fmt::Amount& a, const fmt::Amount& b, long double tolerance) {
  const auto order = (a - b).Abs() <=> fmt::Amount::Nearest(tolerance);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

long double RoundTo5(long double x) {
  const long double scaled = x * 100000;
  return std::fabs(scaled) < 1e18L ? 0.00001L * RoundWhole(scaled) : x;
}

std::int32_t MonthQuarterCode(std::uint32_t month) {
  if (month < 1 || month > 12) return 0;
  return 401 + static_cast<std::int32_t>((month - 1) % 3);
}

std::vector<std::string> SplitCommaText(std::string_view s) { return text::SplitDelimitedText(s, ','); }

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
