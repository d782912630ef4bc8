// Thomas elimination in single precision, for one column or for many side by side.
#include "solvers.hpp"

#include <algorithm>

namespace strat {
namespace {

constexpr int width = bs / n;  // local columns, side by side in a row of the columns' layout
constexpr int tile = 16;       // columns eliminated together: their rows stay in the first caches

// A row of a tile is handled in floats, real and imaginary parts alternating.
// Every operation of the elimination scales both parts of a value by the same
// real coefficient, so each part is a lane of its own.
float* as_floats(cf* p) { return reinterpret_cast<float*>(p); }

// Forward elimination of the columns k0 .. k0+tile-1, in place: row g of cols
// then holds dp(g). With a sweep, each right-hand side first gets the explicit
// half step, upward, row by row as the elimination reaches it.
template <int tile, bool sweep>
[[gnu::always_inline]] inline void eliminate(const ColumnFactors& f, float weight, const float* kk,
                                             cf* cols, int k0) {
  constexpr int lanes = 2 * tile;
  const float* pivot = f.pivot.data() + k0;
  float below[lanes];  // the swept value of the row below
  float* row = as_floats(cols + k0);
  for (int q = 0; q < lanes; ++q) {
    below[q] = row[q];  // the sweep leaves row 1 as it is
    row[q] = row[q] / pivot[q / 2];
  }
  for (int g = 1; g < n; ++g) {
    float* prev = row;
    row += 2 * width;
    pivot += width;
    // The interior rows share a(2); the last row has its own a(n) and no sweep.
    const float a = g < n - 1 ? f.a_inner : f.a_last;
    if (sweep && g < n - 1) {
      const float* next = row + 2 * width;  // row g+1, not yet swept
      for (int q = 0; q < tile; ++q) {
        const float k2 = kk[k0 + q];
        const float m = pivot[q];
        for (int p = 0; p < 2; ++p) {
          const int l = 2 * q + p;
          const float old = row[l];
          const float d = ((next[l] - 2.0f * old) + below[l]) / dy2;
          const float swept = old - weight * (k2 * old - d);
          below[l] = swept;
          row[l] = (swept - a * prev[l]) / m;
        }
      }
    } else {
      for (int q = 0; q < tile; ++q) {
        const float m = pivot[q];
        for (int p = 0; p < 2; ++p) {
          const int l = 2 * q + p;
          row[l] = (row[l] - a * prev[l]) / m;
        }
      }
    }
  }
}

// Back substitution of the columns k0 .. k0+tile-1 in place.
template <int tile>
[[gnu::always_inline]] inline void substitute(const ColumnFactors& f, cf* cols, int k0) {
  float* row = as_floats(cols + (n - 1) * width + k0);
  const float* cp = f.cp.data() + (n - 1) * width + k0;
  for (int g = n - 2; g >= 0; --g) {
    const float* above = row;
    row -= 2 * width;
    cp -= width;
    for (int q = 0; q < tile; ++q)
      for (int p = 0; p < 2; ++p) row[2 * q + p] = row[2 * q + p] - cp[q] * above[2 * q + p];
  }
}

// Back substitution of the columns k0 .. k0+tile-1, each solution written where
// the transpose sends it from: global row g = k*nb + m of column c to
// packed[k*nb*nb + c*nb + m]. Eight rows are finished before they are stored,
// so each column receives a whole run of eight values at once (one row at a
// time if the band width is no multiple of eight).
template <int tile>
[[gnu::always_inline]] inline void substitute_packed(const ColumnFactors& f, const cf* cols,
                                                     cf* packed, int k0) {
  constexpr int lanes = 2 * tile;
  constexpr int nb = width;
  constexpr int group = nb % 8 == 0 ? 8 : 1;
  float above[lanes];
  alignas(64) cf done[group][tile];
  const float* row = reinterpret_cast<const float*>(cols + (n - 1) * width + k0);
  for (int l = 0; l < lanes; ++l) above[l] = row[l];  // x(n) = dp(n)
  for (int top = n - 1; top >= 0; top -= group) {
    const int bottom = top - group + 1;
    for (int g = top; g >= bottom; --g) {
      const float* dp = reinterpret_cast<const float*>(cols + g * width + k0);
      const float* cp = f.cp.data() + g * width + k0;
      float* x = as_floats(done[g - bottom]);
      if (g == n - 1) {
        for (int l = 0; l < lanes; ++l) x[l] = above[l];
        continue;
      }
      for (int q = 0; q < tile; ++q)
        for (int p = 0; p < 2; ++p) {
          const int l = 2 * q + p;
          x[l] = dp[l] - cp[q] * above[l];
          above[l] = x[l];
        }
    }
    const int k = bottom / nb, m = bottom % nb;
    cf* out = packed + k * nb * nb + k0 * nb + m;
    for (int q = 0; q < tile; ++q)
      for (int r = 0; r < group; ++r) out[q * nb + r] = done[r][q];
  }
}

// Runs tiles(k0) over whole tiles of columns, then single(k0) on the columns
// left over, one at a time.
template <class Tiles, class Single>
[[gnu::always_inline]] inline void over_tiles(Tiles tiles, Single single) {
  constexpr int whole = width / tile * tile;
  for (int k0 = 0; k0 < whole; k0 += tile) tiles(k0);
  if constexpr (whole < width)
    for (int k0 = whole; k0 < width; ++k0) single(k0);
}

}  // namespace

void tridiag(std::span<const cf, n> d, std::span<cf, n> x, std::span<const float, n> a,
             std::span<const float, n> b, std::span<const float, n> c) {
  std::array<float, n> cp;  // modified super-diagonal
  std::array<cf, n> dp;     // modified right-hand side
  cp[0] = c[0] / b[0];
  dp[0] = d[0] / b[0];
  // Every caller fills the off-diagonals with one value, so row 2 speaks for all interior rows.
  const float a0 = a[1];
  const float c0 = c[1];
  for (int i = 1; i < n - 1; ++i) {
    const float m = b[i] - a0 * cp[i - 1];
    cp[i] = c0 / m;
    dp[i] = (d[i] - a0 * dp[i - 1]) / m;
  }
  const float m = b[n - 1] - a[n - 1] * cp[n - 2];
  dp[n - 1] = (d[n - 1] - a[n - 1] * dp[n - 2]) / m;
  x[n - 1] = dp[n - 1];
  for (int i = n - 2; i >= 0; --i) x[i] = dp[i] - cp[i] * x[i + 1];
}

void factor_column(std::span<const float, n> a, std::span<const float, n> b,
                   std::span<const float, n> c, int k, ColumnFactors& f) {
  float cp = c[0] / b[0];
  f.pivot[k] = b[0];
  f.cp[k] = cp;
  const float a0 = a[1];
  const float c0 = c[1];
  for (int i = 1; i < n - 1; ++i) {
    const float m = b[i] - a0 * cp;
    cp = c0 / m;
    f.pivot[i * width + k] = m;
    f.cp[i * width + k] = cp;
  }
  f.pivot[(n - 1) * width + k] = b[n - 1] - a[n - 1] * cp;
  f.cp[(n - 1) * width + k] = 0.0f;
  f.a_inner = a0;
  f.a_last = a[n - 1];
}

STRAT_VECTOR_CLONES
void tridiag_columns(const ColumnFactors& f, Block& cols) {
  over_tiles(
      [&](int k0) STRAT_INLINE {
        eliminate<tile, false>(f, 0.0f, nullptr, cols.data(), k0);
        substitute<tile>(f, cols.data(), k0);
      },
      [&](int k0) STRAT_INLINE {
        eliminate<1, false>(f, 0.0f, nullptr, cols.data(), k0);
        substitute<1>(f, cols.data(), k0);
      });
}

STRAT_VECTOR_CLONES
void tridiag_columns_packed(const ColumnFactors& f, Block& cols, Block& packed) {
  over_tiles(
      [&](int k0) STRAT_INLINE {
        eliminate<tile, false>(f, 0.0f, nullptr, cols.data(), k0);
        substitute_packed<tile>(f, cols.data(), packed.data(), k0);
      },
      [&](int k0) STRAT_INLINE {
        eliminate<1, false>(f, 0.0f, nullptr, cols.data(), k0);
        substitute_packed<1>(f, cols.data(), packed.data(), k0);
      });
}

STRAT_VECTOR_CLONES
void diffuse_columns_packed(const ColumnFactors& f, float weight, std::span<const float> kk,
                            Block& cols, Block& packed) {
  over_tiles(
      [&](int k0) STRAT_INLINE {
        eliminate<tile, true>(f, weight, kk.data(), cols.data(), k0);
        substitute_packed<tile>(f, cols.data(), packed.data(), k0);
      },
      [&](int k0) STRAT_INLINE {
        eliminate<1, true>(f, weight, kk.data(), cols.data(), k0);
        substitute_packed<1>(f, cols.data(), packed.data(), k0);
      });
}

}  // namespace strat
