// Error bounds of the pressure systems.
#pragma once

#include <cmath>
#include <limits>
#include <numbers>

#include "def.hpp"

namespace strat::testing {

// Ratio of the largest to the smallest eigenvalue magnitude of the pressure
// system of wavenumber kw: (4/dy2 + k^2) over k^2, or, for kw = 0, over the
// smallest eigenvalue of the second difference with one fixed and one free end.
inline double pressure_condition(int kw) {
  const double h2 = static_cast<double>(dy2);
  const double kk = static_cast<double>(kw) * kw;
  const double half = std::numbers::pi / (2.0 * (2.0 * n + 1.0));
  const double lowest = kw != 0 ? kk : 4.0 * std::sin(half) * std::sin(half) / h2;
  return (4.0 / h2 + kk) / lowest;
}

// Small wavenumbers make badly conditioned systems (about 1e5 for kw = +-1,
// 2e6 for kw = 0), so the tolerance of a solution of size scale grows with the
// condition; forming the right-hand side and the solve add a few units of the
// last place on top.
inline double pressure_tolerance(int kw, double scale) {
  return std::numeric_limits<float>::epsilon() * (pressure_condition(kw) + 8.0) * scale;
}

}  // namespace strat::testing
