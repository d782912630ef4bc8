// Transport of the density and its buoyancy force on the vertical velocity.
#pragma once

#include "def.hpp"

namespace strat {

// Advects rhoh with the velocity (uh, vh) in flux form, then diffuses it
// implicitly in y. sc receives this step's tendency; sp holds the previous
// step's on entry and this step's on exit. Collective (exchange, transposes).
void density(const Block& uh, const Block& vh, Block& rhoh, Block& sc, Block& sp,
             const Block& ik);

// Buoyancy: vh -= g*dt*rhoh everywhere but the wall rows.
void update_density(Block& vh, const Block& rhoh);

}  // namespace strat
