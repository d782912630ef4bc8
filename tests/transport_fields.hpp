// Smooth test fields given by a formula of the x index and the global row, and
// the reference pieces of the transport tests built from them.
#pragma once

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

#include "common/def.hpp"
#include "parallel/fft.hpp"

namespace strat::testing {

// Physical value at x index i (0-based) of global row g (1-based).
using Formula = cf (*)(int i, int g);

inline double phase(int i) { return 2.0 * std::numbers::pi * i / nx; }

// Varies in x only.
inline cf level_u(int i, int) {
  return cf(static_cast<float>(0.4 + 0.3 * std::sin(3 * phase(i)) + 0.1 * std::cos(7 * phase(i))),
            static_cast<float>(0.05 * std::cos(2 * phase(i))));
}
inline cf level_v(int i, int) {
  return cf(static_cast<float>(-0.2 + 0.25 * std::cos(5 * phase(i) + 0.3)),
            static_cast<float>(-0.03 * std::sin(phase(i))));
}
inline cf level_rho(int i, int) {
  return cf(static_cast<float>(1.0 + 0.2 * std::sin(4 * phase(i))),
            static_cast<float>(0.02 * std::cos(9 * phase(i))));
}

// Varies in x and in y; every global row differs from its neighbours.
inline cf wavy_u(int i, int g) {
  return cf(static_cast<float>(0.5 * std::sin(3 * phase(i) + 0.011 * g) + 1e-4 * g),
            static_cast<float>(0.05 * std::cos(2 * phase(i) - 0.007 * g)));
}
inline cf wavy_v(int i, int g) {
  return cf(static_cast<float>(0.3 * std::cos(2 * phase(i) - 0.013 * g) - 2e-4 * g),
            static_cast<float>(0.04 * std::sin(5 * phase(i) + 0.003 * g)));
}
inline cf wavy_rho(int i, int g) {
  return cf(static_cast<float>(1.0 + 0.3 * std::sin(phase(i) + 0.017 * g) + 5e-4 * g),
            static_cast<float>(0.03 * std::cos(6 * phase(i) + 0.005 * g)));
}

inline std::unique_ptr<Block> block() { return std::make_unique<Block>(); }

// Row-Fourier block whose local row holds the transform of the formula at the
// global row shift rows away from it. A row's transform does not depend on the
// process holding it, so shifted blocks give each process its neighbours' rows
// without any message.
inline void spectral_field(Block& out, Formula f, int shift = 0) {
  const auto phys = block();
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < nx; ++i) (*phys)[j * nx + i] = f(i, rank * rows + j + 1 + shift);
  fft1(*phys, out);
}

// Row spectrum of the product of two row-Fourier fields, formed on the grid.
inline void product_spectrum(const Block& ah, const Block& bh, Block& out) {
  const auto a = block();
  const auto b = block();
  ifft1(ah, *a);
  ifft1(bh, *b);
  for (int e = 0; e < bs; ++e) (*a)[e] = (*a)[e] * (*b)[e];
  fft1(*a, out);
}

// i times the wavenumber of each x index, the same in every row.
inline void wavenumber_factors(Block& ik) {
  for (int e = 0; e < bs; ++e) {
    const int i = e % nx;
    ik[e] = cf(0.0f, kscale * static_cast<float>(i < nx / 2 ? i : i - nx));
  }
}

inline bool is_wall_row(int j) {
  return (rank == 0 && j == 0) || (rank == nproc - 1 && j == rows - 1);
}

inline bool all_finite(const Block& f) {
  for (const cf& z : f)
    if (!std::isfinite(z.real()) || !std::isfinite(z.imag())) return false;
  return true;
}

}  // namespace strat::testing
