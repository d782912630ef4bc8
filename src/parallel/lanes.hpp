// The SIMD helpers of the operators' loops: an eight-value complex vector, its
// loads, stores and streaming stores, the full complex product, an 8 x 8
// transpose, and the loop that walks a row eight values at a time.
#pragma once

#include <cstring>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "common/def.hpp"

// Loops that gain from wide vectors are compiled for several instruction sets;
// the loader picks the widest one the processor has. Vector lanes do each
// element's operations in the same order and rounding as scalar code, and the
// build never fuses a multiply with an add, so every version gives the same bits.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define STRAT_VECTOR_CLONES \
  __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define STRAT_VECTOR_CLONES
#endif
#define STRAT_INLINE __attribute__((always_inline))

namespace strat {

// Eight complex values side by side, real and imaginary parts alternating.
// GCC's vectoriser turns a complex product written out in scalar code into
// fused multiply-adds even though the build forbids fusing (it rewrites the
// loop into its own complex-multiply operation), which changes the last bits.
// Loops with complex products therefore spell out their vector operations with
// these: every lane then does exactly the multiplications, additions and
// subtractions written, each rounded on its own.
namespace lanes {

// These helpers are always inlined, so passing V by value never crosses a call
// whose convention would depend on the instruction set.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

using V = float __attribute__((vector_size(64)));
constexpr int width = 8;  // complex values per V

// The first m values at p (all eight by default); lanes beyond m hold zeros.
[[gnu::always_inline]] inline V load(const cf* p, int m = width) {
  V v = {};
  std::memcpy(&v, p, sizeof(cf) * static_cast<std::size_t>(m));
  return v;
}
[[gnu::always_inline]] inline void store(cf* p, V v, int m = width) {
  std::memcpy(static_cast<void*>(p), &v, sizeof(cf) * static_cast<std::size_t>(m));
}

// store, for values that nothing reads soon: whole values go around the caches
// (streaming stores), so the lines they fill are neither read first nor keep
// data in cache that is still wanted. fence() must follow before another
// process may read them.
[[gnu::always_inline]] inline void stream(cf* p, V v, int m = width) {
#if defined(__SSE__)
  if (m == width) {
    alignas(64) float parts[16];
    std::memcpy(parts, &v, sizeof v);
    float* f = reinterpret_cast<float*>(p);
    for (int k = 0; k < 4; ++k) _mm_stream_ps(f + 4 * k, _mm_load_ps(parts + 4 * k));
    return;
  }
#endif
  store(p, v, m);
}
[[gnu::always_inline]] inline void fence() {
#if defined(__SSE__)
  _mm_sfence();
#endif
}

// The full complex products x*y: re*re - im*im and re*im + im*re.
[[gnu::always_inline]] inline V cmul(V x, V y) {
  const V yr = __builtin_shufflevector(y, y, 0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14);
  const V yi = __builtin_shufflevector(y, y, 1, 1, 3, 3, 5, 5, 7, 7, 9, 9, 11, 11, 13, 13, 15, 15);
  const V xs = __builtin_shufflevector(x, x, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  const V p = x * yr;   // xr*yr, xi*yr
  const V q = xs * yi;  // xi*yi, xr*yi
  const V difference = p - q, sum = p + q;
  return __builtin_shufflevector(difference, sum, 0, 17, 2, 19, 4, 21, 6, 23, 8, 25, 10, 27, 12, 29,
                                 14, 31);
}

// Eight complex values as bits, for moving them without arithmetic.
using Q = unsigned long long __attribute__((vector_size(64)));

// Transposes the 8 x 8 values whose rows start is apart at in into rows os
// apart at out: out[a*os + m] = in[m*is + a]. Bits move unchanged.
[[gnu::always_inline]] inline void transpose8(const cf* in, long is, cf* out, long os) {
  Q r[8];
  for (int k = 0; k < 8; ++k) std::memcpy(&r[k], in + k * is, sizeof(Q));
  Q t[8], u[8];
  // Pairs of rows interleaved value by value, then two by two, then four by four.
  for (int k = 0; k < 8; k += 2) {
    t[k] = __builtin_shufflevector(r[k], r[k + 1], 0, 8, 2, 10, 4, 12, 6, 14);
    t[k + 1] = __builtin_shufflevector(r[k], r[k + 1], 1, 9, 3, 11, 5, 13, 7, 15);
  }
  for (int k : {0, 1, 4, 5}) {
    u[k] = __builtin_shufflevector(t[k], t[k + 2], 0, 1, 8, 9, 4, 5, 12, 13);
    u[k + 2] = __builtin_shufflevector(t[k], t[k + 2], 2, 3, 10, 11, 6, 7, 14, 15);
  }
  for (int k = 0; k < 4; ++k) {
    const Q low = __builtin_shufflevector(u[k], u[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
    const Q high = __builtin_shufflevector(u[k], u[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    std::memcpy(static_cast<void*>(out + k * os), &low, sizeof(Q));
    std::memcpy(static_cast<void*>(out + (k + 4) * os), &high, sizeof(Q));
  }
}

// Calls body(i, m) for the values i .. i+m-1 of count, eight at a time; m is
// the constant eight but for a last, shorter piece. The body must be inlined
// (STRAT_INLINE on the lambda) to be compiled for the caller's instruction set.
template <class Body>
[[gnu::always_inline]] inline void over(int count, Body body) {
  int i = 0;
  for (; i + width <= count; i += width) body(i, width);
  if (i < count) body(i, count - i);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace lanes

}  // namespace strat
