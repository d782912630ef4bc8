// Implicit viscous diffusion of the velocity.
#pragma once

#include <span>

#include "def.hpp"

namespace strat {

// One diffusion step of uh and vh, one tridiagonal solve in y per wavenumber;
// the wall rows keep their values. Collective (transposes).
void diffusion(Block& uh, Block& vh);

// Explicit half of the step on one column of squared wavenumber kk, in place and
// upward: rows 2..1023 (1-based) change, the wall rows 1 and 1024 do not.
void diffusion_sweep(std::span<cf, n> col, float kk);

// Interior diagonal of the implicit system of a column of squared wavenumber kk.
float diffusion_diagonal(float kk);

}  // namespace strat
