// Lane-wise helpers the figures are formed with: eight complex values conjugated, turned by i
// and reversed exactly, a row's real-part spectrum eight positions at a time, and eight doubles
// taken from the parts of eight complex values, with their sum and maximum in a fixed lane order.
#pragma once

#include "common/def.hpp"
#include "parallel/lanes.hpp"

namespace strat {
namespace lanes {

// These helpers are always inlined (sum_of and max_of but for their fixed order are plain
// loops), so passing vectors by value never crosses a call whose convention would depend on the
// instruction set.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

// Value-wise complex conjugate and product by i of eight values: sign bits
// flipped and parts swapped, exact, with no multiplication for the compiler to
// fuse with an addition.
using Bits = unsigned __attribute__((vector_size(64)));
constexpr unsigned sign_bit = 0x80000000u;
[[gnu::always_inline]] inline lanes::V conj(lanes::V x) {
  const Bits imaginary = {0, sign_bit, 0, sign_bit, 0, sign_bit, 0, sign_bit,
                          0, sign_bit, 0, sign_bit, 0, sign_bit, 0, sign_bit};
  return reinterpret_cast<lanes::V>(reinterpret_cast<Bits>(x) ^ imaginary);
}
[[gnu::always_inline]] inline lanes::V times_i(lanes::V x) {
  const Bits real = {sign_bit, 0, sign_bit, 0, sign_bit, 0, sign_bit, 0,
                     sign_bit, 0, sign_bit, 0, sign_bit, 0, sign_bit, 0};
  const lanes::V swapped =
      __builtin_shufflevector(x, x, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  return reinterpret_cast<lanes::V>(reinterpret_cast<Bits>(swapped) ^ real);
}
// The eight values in reverse order.
[[gnu::always_inline]] inline lanes::V reversed(lanes::V x) {
  return __builtin_shufflevector(x, x, 14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
}

// The spectrum of the real part of the backward transform of a row spectrum
// a, at positions k .. k+count-1: (a(k) + conj(a(-k)))/2, wavenumber -k at
// position nx - k (0 at 0). Eight positions k .. k+7 (k >= 1) pair with
// nx-k .. nx-k-7, read as one block from nx-k-7; position 0 and those after the
// last whole block come one at a time (count 1). Lanes beyond count are zero.
[[gnu::always_inline]] inline lanes::V real_part(const cf* a, int k, int count) {
  const lanes::V mirror = count == lanes::width
                              ? reversed(lanes::load(a + (nx - k - (lanes::width - 1))))
                              : lanes::load(a + (k == 0 ? 0 : nx - k), 1);
  return 0.5f * (lanes::load(a + k, count) + conj(mirror));
}

// Calls body(k, count) over the positions 0 .. nx-1 of a row spectrum as
// real_part takes them: one at a time where eight cannot be read together.
template <class Body>
[[gnu::always_inline]] inline void over_mirrored(Body body) {
  body(0, 1);
  int k = 1;
  for (; k + lanes::width <= nx; k += lanes::width) body(k, lanes::width);
  for (; k < nx; ++k) body(k, 1);
}

// Eight doubles: the sums and maxima of a process gather lane by lane and are
// added up in a fixed order at the end.
using D8 = double __attribute__((vector_size(64)));
using F8 = float __attribute__((vector_size(32)));

[[gnu::always_inline]] inline D8 real_lanes(lanes::V x) {
  const F8 re = __builtin_shufflevector(x, x, 0, 2, 4, 6, 8, 10, 12, 14);
  return __builtin_convertvector(re, D8);
}
[[gnu::always_inline]] inline D8 imag_lanes(lanes::V x) {
  const F8 im = __builtin_shufflevector(x, x, 1, 3, 5, 7, 9, 11, 13, 15);
  return __builtin_convertvector(im, D8);
}
[[gnu::always_inline]] inline D8 magnitude(D8 x) { return x < 0.0 ? -x : x; }
// NaN never wins here; the sums of squares, which NaN always reaches, tell.
[[gnu::always_inline]] inline D8 larger(D8 m, D8 x) { return x > m ? x : m; }

// The sum of the eight lanes, lane 0 first, and their largest value (0 at least).
inline double sum_of(D8 x) {
  double s = 0.0;
  for (int l = 0; l < 8; ++l) s += x[l];
  return s;
}
inline double max_of(D8 x) {
  double m = 0.0;
  for (int l = 0; l < 8; ++l) m = x[l] > m ? x[l] : m;
  return m;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace lanes
}  // namespace strat
