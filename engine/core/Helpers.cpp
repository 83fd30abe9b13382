#include "engine/core/Helpers.h"

#include <cmath>

#include "platform/format/format.h"
#include "platform/text/text.h"

namespace rovlak {

std::int32_t ElementInteger(std::string_view element, std::string_view value) {
  std::int32_t v = 0;
  if (!fmt::TryStrToInt(value, v))
    throw fmt::ConvertError(fmt::NotAValueMessage(value, fmt::ValueKind::Integer) + " (элемент <" +
                            std::string(element) + ">)");
  return v;
}

long double ParseAmount(std::string_view s) {
  // Both the point and the comma are the decimal separator. Blanks around the number are spaces
  // only; the conversion of the format layer would also pass tabs.
  if (s.find('\t') != std::string_view::npos) return 0;
  long double v = 0;
  return fmt::TryStrToAmount(s, v) ? v : 0;
}

std::int64_t RoundNudged(long double x) { return fmt::RoundHalfEven(x + 0.0000001L); }

bool AboveTolerance(long double difference, long double tolerance) {
  return std::roundl(difference * 1e8L) > std::roundl(tolerance * 1e8L);
}

bool ExceedsTolerance(long double difference, long double tolerance) {
  return AboveTolerance(std::fabs(difference), tolerance);
}

long double RoundTo5(long double x) {
  const long double scaled = x * 100000;
  return std::fabs(scaled) < 1e18L ? 0.00001L * static_cast<long double>(fmt::RoundHalfEven(scaled)) : x;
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
