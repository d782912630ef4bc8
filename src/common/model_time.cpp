// The decimal of a run's dt.
#include "common/model_time.hpp"

#include <charconv>

namespace strat {

DecimalDt decimal_of(float dt) {
  char text[32];
  const char* end = std::to_chars(text, text + sizeof text, dt, std::chars_format::scientific).ptr;
  // d[.ddd]e±xx: the digits as one integer, and the power of ten it stands at.
  std::uint64_t digits = 0;
  int after_point = 0, exponent = 0;
  bool point = false;
  const char* c = text;
  for (; c != end && *c != 'e'; ++c) {
    if (*c == '.') {
      point = true;
      continue;
    }
    digits = digits * 10 + static_cast<std::uint64_t>(*c - '0');
    if (point) ++after_point;
  }
  if (c != end) std::from_chars(c + 1 + (c[1] == '+'), end, exponent);
  int power = exponent - after_point;
  DecimalDt d{digits, 1};
  for (; power > 0; --power) d.numerator *= 10;
  for (; power < 0; ++power) d.denominator *= 10;
  return d;
}

}  // namespace strat
