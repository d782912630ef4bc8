// Explicit nonlinear advection of the velocity.
#pragma once

#include "def.hpp"

namespace strat {

// Advances uh and vh by their advective tendencies in flux form: forward Euler on
// step 1, second-order Adams-Bashforth after. uc/vc receive this step's
// tendencies, up/vp hold the previous step's on entry and this step's on exit.
void advection(Block& uh, Block& vh, Block& uc, Block& up, Block& vc, Block& vp,
               const Block& ik);

}  // namespace strat
