// Tridiagonal solve of one column in y.
#pragma once

#include <span>

#include "def.hpp"

namespace strat {

// Solves a(i)x(i-1) + b(i)x(i) + c(i)x(i+1) = d(i), i = 1..n, by Thomas
// elimination without pivoting. The interior off-diagonals are taken from row 2
// and used for rows 2..n-1; rows 1 and n use their own entries. d and x must
// not overlap.
void tridiag(std::span<const cf, n> d, std::span<cf, n> x, std::span<const float, n> a,
             std::span<const float, n> b, std::span<const float, n> c);

}  // namespace strat
