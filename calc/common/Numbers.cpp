#include "calc/common/Numbers.h"

#include <cmath>

#include "engine/core/Helpers.h"
#include "platform/format/format.h"

namespace rovlak::calc {

std::string F(double x) { return fmt::FloatToStr(x); }
std::string F5(double x) { return fmt::FormatFixed(x, 5); }
std::string F0(double x) { return fmt::FormatFixed(x, 0); }

std::string AsString(const MultiArrayPtr& entry) { return entry ? entry->AsString() : std::string(); }

namespace {

// Beyond this many millionths a figure has no six-decimal part left in extended precision.
constexpr long double kScaleLimit = 1e18L;

}  // namespace

int CompareExact(long double a, long double b) {
  const long double sa = a * 1e6L;
  const long double sb = b * 1e6L;
  if (std::fabs(sa) < kScaleLimit && std::fabs(sb) < kScaleLimit) {
    const std::int64_t ra = fmt::RoundHalfEven(sa);
    const std::int64_t rb = fmt::RoundHalfEven(sb);
    return ra < rb ? -1 : (ra > rb ? 1 : 0);
  }
  return a < b ? -1 : (a > b ? 1 : 0);
}

long double RoundHalfAwayFromZero(long double x) { return x >= 0 ? std::floor(x + 0.5L) : std::ceil(x - 0.5L); }

long double RoundNudgedFigure(long double x) { return static_cast<long double>(RoundNudged(x)); }

}  // namespace rovlak::calc
