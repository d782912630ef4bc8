// One fractional time step of the flow, as the driver takes it.
#pragma once

#include "def.hpp"

namespace strat {

// Advances the state (uh, vh, rhoh) by step tt, leaving this step's pressure in
// ph. Uses the shared ik and scratch blocks of init. Collective.
void time_step(Block& uh, Block& vh, Block& rhoh, Block& ph);

}  // namespace strat
