// Thomas elimination in single precision, for one column or for many side by side.
#include "parallel/solvers.hpp"

#include <algorithm>
#include <type_traits>
#include <vector>

#include "parallel/lanes.hpp"

namespace strat {
namespace {

// Columns eliminated together. A tile's rows, 64 values each, come in whole
// cache lines, and its ny rows with their modified super-diagonal stay in
// the second-level cache from the elimination to the back substitution.
// Narrower tiles serve grids whose band is no multiple of 64.
constexpr int tile = 64;
constexpr int narrow_tile = 8;

// A row of a tile is handled in floats, real and imaginary parts alternating.
// Every operation of the elimination scales both parts of a value by the same
// real coefficient, so each part is a lane of its own.
float* as_floats(cf* p) { return reinterpret_cast<float*>(p); }

// The modified super-diagonal of the tile being solved, formed in the
// elimination and read back in the substitution while it is still in cache.
// ny rows of `tile` values each, made with the first systems (set_column), before any step.
std::vector<float> tile_cp;
float* tile_cp_row(int g) { return tile_cp.data() + static_cast<std::size_t>(g) * tile; }

// Forward elimination of the columns k0 .. k0+tile-1, in place: row g of cols
// then holds dp(g), and tile_cp[g] the tile's cp(g). With a sweep, each
// right-hand side first gets the explicit half step, upward, row by row as the
// elimination reaches it: upward in place (the row below already swept), or
// on the old values when old_values.
template <int tile_width, bool sweep, bool old_values = false>
[[gnu::always_inline]] inline void eliminate(const ColumnSystems& s, float weight, const float* kk,
                                             cf* cols, int k0) {
  constexpr int tile = tile_width;
  const int width = strat::cols;  // local columns, side by side in a row of the columns' layout
  constexpr int lanes = 2 * tile;
  float below[lanes];  // the swept value of the row below
  float cp[tile], m[tile];
  float* row = as_floats(cols + k0);
  for (int q = 0; q < tile; ++q) tile_cp_row(0)[q] = cp[q] = s.c_first / s.b_first[k0 + q];
  for (int l = 0; l < lanes; ++l) {
    below[l] = row[l];  // the sweep leaves row 1 as it is
    row[l] = row[l] / s.b_first[k0 + l / 2];
  }
  for (int g = 1; g < ny; ++g) {
    float* prev = row;
    row += 2 * width;
    if (g < ny - 1) {
      // The interior rows share a(2) and c(2), and each column its b.
      for (int q = 0; q < tile; ++q) {
        m[q] = s.b_inner[k0 + q] - s.a_inner * cp[q];
        tile_cp_row(g)[q] = cp[q] = s.c_inner / m[q];
      }
    } else {
      // The last row has its own a(ny) and b(ny).
      for (int q = 0; q < tile; ++q) m[q] = s.b_last[k0 + q] - s.a_last * cp[q];
    }
    const float a = g < ny - 1 ? s.a_inner : s.a_last;
    if (sweep && g < ny - 1) {
      const float* next = row + 2 * width;  // row g+1, not yet swept
      for (int q = 0; q < tile; ++q) {
        const float k2 = kk[k0 + q];
        for (int p = 0; p < 2; ++p) {
          const int l = 2 * q + p;
          const float old = row[l];
          const float d = ((next[l] - 2.0f * old) + below[l]) / dy2;
          const float swept = old - weight * (k2 * old - d);
          below[l] = old_values ? old : swept;
          row[l] = (swept - a * prev[l]) / m[q];
        }
      }
    } else {
      for (int q = 0; q < tile; ++q)
        for (int p = 0; p < 2; ++p) {
          const int l = 2 * q + p;
          row[l] = (row[l] - a * prev[l]) / m[q];
        }
    }
  }
}

// Back substitution of the columns k0 .. k0+tile-1 in place.
template <int tile>
[[gnu::always_inline]] inline void substitute(cf* cols, int k0) {
  const int width = strat::cols;
  float* row = as_floats(cols + (ny - 1) * width + k0);
  for (int g = ny - 2; g >= 0; --g) {
    const float* cp = tile_cp_row(g);
    const float* above = row;
    row -= 2 * width;
    for (int q = 0; q < tile; ++q)
      for (int p = 0; p < 2; ++p) row[2 * q + p] = row[2 * q + p] - cp[q] * above[2 * q + p];
  }
}

// Runs solve(k0, tile) over whole tiles of columns, then over narrow tiles and
// single columns for what is left; solve is a generic lambda taking the tile
// width as std::integral_constant.
template <class Solve>
[[gnu::always_inline]] inline void over_tiles(Solve solve) {
  const int width = strat::cols;
  const int wide = width / tile * tile;
  const int narrow = wide + (width - wide) / narrow_tile * narrow_tile;
  for (int k0 = 0; k0 < wide; k0 += tile) solve(k0, std::integral_constant<int, tile>());
  if (wide < narrow)
    for (int k0 = wide; k0 < narrow; k0 += narrow_tile)
      solve(k0, std::integral_constant<int, narrow_tile>());
  if (narrow < width)
    for (int k0 = narrow; k0 < width; ++k0) solve(k0, std::integral_constant<int, 1>());
}

}  // namespace

void tridiag(std::span<const cf> d, std::span<cf> x, std::span<const float> a,
             std::span<const float> b, std::span<const float> c) {
  // The modified super-diagonal and right-hand side: the longest column yet, kept (the tests'
  // and the stand-alone forms' solves; the steps solve with tridiag_columns).
  static thread_local std::vector<float> cp;
  static thread_local std::vector<cf> dp;
  if (cp.size() < static_cast<std::size_t>(ny)) {
    cp.resize(ny);
    dp.resize(ny);
  }
  cp[0] = c[0] / b[0];
  dp[0] = d[0] / b[0];
  // Every caller fills the off-diagonals with one value, so row 2 speaks for all interior rows.
  const float a0 = a[1];
  const float c0 = c[1];
  for (int i = 1; i < ny - 1; ++i) {
    const float m = b[i] - a0 * cp[i - 1];
    cp[i] = c0 / m;
    dp[i] = (d[i] - a0 * dp[i - 1]) / m;
  }
  const float m = b[ny - 1] - a[ny - 1] * cp[ny - 2];
  dp[ny - 1] = (d[ny - 1] - a[ny - 1] * dp[ny - 2]) / m;
  x[ny - 1] = dp[ny - 1];
  for (int i = ny - 2; i >= 0; --i) x[i] = dp[i] - cp[i] * x[i + 1];
}

void set_column(std::span<const float> a, std::span<const float> b, std::span<const float> c, int k,
                ColumnSystems& s) {
  if (tile_cp.size() < static_cast<std::size_t>(ny) * tile)
    tile_cp.resize(static_cast<std::size_t>(ny) * tile);
  s.b_first[k] = b[0];
  s.b_inner[k] = b[1];
  s.b_last[k] = b[ny - 1];
  s.a_inner = a[1];
  s.a_last = a[ny - 1];
  s.c_first = c[0];
  s.c_inner = c[1];
}

STRAT_VECTOR_CLONES
void tridiag_columns(const ColumnSystems& s, Block& cols) {
  over_tiles([&](int k0, auto t) STRAT_INLINE {
    eliminate<t, false>(s, 0.0f, nullptr, cols.data(), k0);
    substitute<t>(cols.data(), k0);
  });
}

namespace {

STRAT_VECTOR_CLONES
void diffuse_columns_in_place(const ColumnSystems& s, float weight, std::span<const float> kk,
                              Block& cols) {
  over_tiles([&](int k0, auto t) STRAT_INLINE {
    eliminate<t, true>(s, weight, kk.data(), cols.data(), k0);
    substitute<t>(cols.data(), k0);
  });
}

STRAT_VECTOR_CLONES
void diffuse_columns_on_old_values(const ColumnSystems& s, float weight, std::span<const float> kk,
                                   Block& cols) {
  over_tiles([&](int k0, auto t) STRAT_INLINE {
    eliminate<t, true, true>(s, weight, kk.data(), cols.data(), k0);
    substitute<t>(cols.data(), k0);
  });
}

}  // namespace

void diffuse_columns(const ColumnSystems& s, float weight, std::span<const float> kk, Block& cols,
                     ExplicitHalf half) {
  if (half == ExplicitHalf::on_old_values)
    diffuse_columns_on_old_values(s, weight, kk, cols);
  else
    diffuse_columns_in_place(s, weight, kk, cols);
}

}  // namespace strat
