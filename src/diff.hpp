// Implicit viscous diffusion of the velocity.
#pragma once

#include "def.hpp"

namespace strat {

// One diffusion step of uh and vh, one tridiagonal solve in y per wavenumber;
// the wall rows keep their values. Collective (transposes).
void diffusion(Block& uh, Block& vh);

}  // namespace strat
