// Tridiagonal solves in y, one column at a time or all of a process's columns at
// once, and the vector arithmetic that the operators' loops share.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "def.hpp"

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
  return __builtin_shufflevector(difference, sum, 0, 17, 2, 19, 4, 21, 6, 23, 8, 25, 10, 27, 12,
                                 29, 14, 31);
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

// Solves a(i)x(i-1) + b(i)x(i) + c(i)x(i+1) = d(i), i = 1..n, by Thomas
// elimination without pivoting. The interior off-diagonals are taken from row 2
// and used for rows 2..n-1; rows 1 and n use their own entries. d and x must
// not overlap.
void tridiag(std::span<const cf, n> d, std::span<cf, n> x, std::span<const float, n> a,
             std::span<const float, n> b, std::span<const float, n> c);

// All columns of a process at once. They lie side by side as the transpose's
// all-to-all exchange delivers them: global row g of local column k (both
// 0-based) is element g*(bs/n) + k of a block, so one row of every column comes
// before the next row.
//
// The systems are those the callers give tridiag: the interior off-diagonals
// a(2) and c(2) serve rows 2..n-1, and every caller also fills the interior of
// the diagonal with one value, so a column's system is known from a few
// numbers. The pivots and the modified super-diagonal are formed along the
// elimination, as tridiag forms them, for many columns in the same
// instructions: recomputing them costs less than reading them back from
// memory. Every value is tridiag's, bit for bit.
struct ColumnSystems {
  std::array<float, bs / n> b_first{}, b_inner{}, b_last{};  // b(1), b(2..n-1), b(n) per column
  float a_inner = 0.0f;  // a(2), the sub-diagonal of rows 2..n-1
  float a_last = 0.0f;   // a(n)
  float c_first = 0.0f;  // c(1)
  float c_inner = 0.0f;  // c(2), the super-diagonal of rows 2..n-1
};

// Records local column k's system. b must hold one value in rows 2..n-1; the
// columns of one ColumnSystems must share their off-diagonals.
void set_column(std::span<const float, n> a, std::span<const float, n> b,
                std::span<const float, n> c, int k, ColumnSystems& s);

// Solves every local column in place: cols holds the right-hand sides on entry
// and the solutions on return.
void tridiag_columns(const ColumnSystems& s, Block& cols);

// The same, after the explicit half of a diffusion step: for rows 2..n-1
// upward and in place, x(j) <- x(j) - weight*(kk*x(j) - ((x(j+1) - 2*x(j)) + x(j-1))/dy2),
// with kk the squared wavenumber of the column. Row j-1 enters already updated,
// row j+1 not yet; rows 1 and n are left as they are before the solve.
void diffuse_columns(const ColumnSystems& s, float weight, std::span<const float> kk, Block& cols);

}  // namespace strat
