// Tridiagonal solves in y, one column at a time or all of a process's columns at once.
#pragma once

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "common/def.hpp"

namespace strat {

// Solves a(i)x(i-1) + b(i)x(i) + c(i)x(i+1) = d(i), i = 1..n, by Thomas
// elimination without pivoting. The interior off-diagonals are taken from row 2
// and used for rows 2..n-1; rows 1 and n use their own entries. d and x must
// not overlap.
void tridiag(std::span<const cf> d, std::span<cf> x, std::span<const float> a,
             std::span<const float> b, std::span<const float> c);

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
  ColumnSystems() : b_first(cols), b_inner(cols), b_last(cols) {}
  std::vector<float> b_first, b_inner, b_last;  // b(1), b(2..n-1), b(n) per local column
  float a_inner = 0.0f;                         // a(2), the sub-diagonal of rows 2..n-1
  float a_last = 0.0f;                          // a(n)
  float c_first = 0.0f;                         // c(1)
  float c_inner = 0.0f;                         // c(2), the super-diagonal of rows 2..n-1
};

// Records local column k's system. b must hold one value in rows 2..n-1; the
// columns of one ColumnSystems must share their off-diagonals.
void set_column(std::span<const float> a, std::span<const float> b, std::span<const float> c, int k,
                ColumnSystems& s);

// Solves every local column in place: cols holds the right-hand sides on entry
// and the solutions on return.
void tridiag_columns(const ColumnSystems& s, Block& cols);

// Which values the explicit half of a diffusion step reads of a row's
// neighbours: in_place, the standard scheme's (the default), row j-1 already
// updated and row j+1 not yet; on_old_values, as Crank-Nicolson has it, both
// as they were before the sweep.
enum class ExplicitHalf { in_place, on_old_values };

// The same, after the explicit half of a diffusion step: for rows 2..n-1
// upward, x(j) <- x(j) - weight*(kk*x(j) - ((x(j+1) - 2*x(j)) + x(j-1))/dy2),
// with kk the squared wavenumber of the column and the neighbours as half
// says; rows 1 and n are left as they are before the solve.
void diffuse_columns(const ColumnSystems& s, float weight, std::span<const float> kk, Block& cols,
                     ExplicitHalf half = ExplicitHalf::in_place);

}  // namespace strat
