// Pressure Poisson solve and the pressure-gradient correction.
#pragma once

#include "def.hpp"

namespace strat {

// Solves for ph, per wavenumber, from the divergence of (uh, vh) divided by dt,
// with zero normal gradient at the walls. Collective (exchange, transposes).
void pressure(const Block& uh, const Block& vh, Block& ph, const Block& ik);

// Subtracts dt times the gradient of ph from (uh, vh), leaving the wall rows.
void update_pressure(Block& uh, Block& vh, const Block& ph, const Block& ik);

}  // namespace strat
