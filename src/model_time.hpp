// Model time as the output files hold it: the float nearest to step·dt, dt taken as its decimal.
#pragma once

#include <cstdint>

#include "def.hpp"

namespace strat {

// dt = 0.002 as the exact fraction 2/1000. The run itself multiplies by the float
// dt (the progress line shows 700·dt as 1.4000001); the files' time axis holds the
// decimal a reader types (1.4), so that selecting a time by its value finds it.
constexpr std::uint64_t dt_numerator = 2;
constexpr std::uint64_t dt_denominator = 1000;

// The float nearest to num/den, ties to even. 0 < den < 2^32 keeps every
// intermediate within 64 bits, and then num/den is a normal float.
constexpr float nearest_float(std::uint64_t num, std::uint64_t den) {
  if (num == 0) return 0.0f;
  // Scale by 2^shift (shift may be negative) until the quotient has 24 bits.
  int shift = 0;
  std::uint64_t top = num, bottom = den;
  while (top / bottom < (std::uint64_t{1} << 23)) {
    top <<= 1;
    ++shift;
  }
  while (top / bottom >= (std::uint64_t{1} << 24)) {
    bottom <<= 1;
    --shift;
  }
  std::uint64_t q = top / bottom;
  const std::uint64_t twice_rest = 2 * (top % bottom);
  if (twice_rest > bottom || (twice_rest == bottom && q % 2 == 1)) ++q;
  // q < 2^25 is exact in a float, and so is every halving or doubling of it.
  float value = static_cast<float>(q);
  for (; shift > 0; --shift) value *= 0.5f;
  for (; shift < 0; ++shift) value *= 2.0f;
  return value;
}

// Model time after step steps.
constexpr float model_time_at_step(std::int64_t step) {
  return nearest_float(static_cast<std::uint64_t>(step) * dt_numerator, dt_denominator);
}

static_assert(nearest_float(dt_numerator, dt_denominator) == dt,
              "dt is the float nearest to its decimal");

}  // namespace strat
