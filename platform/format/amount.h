// An exact decimal amount: a whole number of hundred-millionths. Reports write amounts with up to
// eight decimals (shares with five, roubles with two), so every figure they hold is one of these, and
// a sum of any number of them is their decimal sum, never a binary approximation of it. 128 bits hold
// ±1.7·10^30: the largest figure a schema lets through (10^15) added 10^15 times.
//
// Arithmetic saturates at the ends of the range instead of wrapping: a figure so far beyond any
// report compares as the largest of its sign.
#pragma once

#include <compare>
#include <cstdint>

namespace rovlak::fmt {

class Amount {
 public:
  using Units = __int128;
  static constexpr int kDecimals = 8;
  static constexpr std::int64_t kUnitsPerWhole = 100000000;
  static constexpr Units kMax = ~(Units{1} << 127);  // the largest count; its negation is the smallest

  constexpr Amount() noexcept = default;
  static constexpr Amount FromUnits(Units units) noexcept { return Amount(units); }
  static constexpr Amount Whole(std::int64_t v) noexcept { return Amount(Units{v} * kUnitsPerWhole); }
  // The amount nearest to a binary figure (a rate, a tolerance, a figure computed in extended
  // precision): its exact value rounded once to eight decimals, halves to even; NaN reads 0.
  static Amount Nearest(long double v) noexcept;
  // The figure a Double stands for: the shortest decimal that reads back as it (what it was parsed
  // from, for a figure of up to fifteen digits), at any magnitude, rounded to eight decimals.
  static Amount OfDouble(double v) noexcept;

  constexpr Units UnitCount() const noexcept { return units_; }
  // The nearest long double, and the nearest double, as a strict decimal conversion of the amount's
  // text gives each: one rounding.
  long double ToLongDouble() const noexcept;
  double ToDouble() const noexcept;

  constexpr bool IsZero() const noexcept { return units_ == 0; }
  constexpr int Sign() const noexcept { return units_ < 0 ? -1 : (units_ > 0 ? 1 : 0); }
  constexpr Amount Abs() const noexcept { return units_ < 0 ? -*this : *this; }

  constexpr Amount operator-() const noexcept { return Amount(-units_); }  // the range is symmetric
  constexpr Amount& operator+=(Amount o) noexcept { return *this = Amount(Saturated(units_, o.units_, +1)); }
  constexpr Amount& operator-=(Amount o) noexcept { return *this = Amount(Saturated(units_, o.units_, -1)); }
  friend constexpr Amount operator+(Amount a, Amount b) noexcept { return a += b; }
  friend constexpr Amount operator-(Amount a, Amount b) noexcept { return a -= b; }
  friend constexpr bool operator==(Amount a, Amount b) noexcept = default;
  friend constexpr std::strong_ordering operator<=>(Amount a, Amount b) noexcept { return a.units_ <=> b.units_; }

 private:
  constexpr explicit Amount(Units units) noexcept : units_(units < -kMax ? -kMax : units) {}
  static constexpr Units Saturated(Units a, Units b, int sign) noexcept {
    Units r = 0;
    const bool overflow = sign > 0 ? __builtin_add_overflow(a, b, &r) : __builtin_sub_overflow(a, b, &r);
    if (overflow) return (sign > 0 ? b : -b) > 0 ? kMax : -kMax;
    return r < -kMax ? -kMax : r;
  }

  Units units_ = 0;
};

}  // namespace rovlak::fmt
