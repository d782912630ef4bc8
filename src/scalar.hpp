// Transport of the density and its buoyancy force on the vertical velocity.
#pragma once

#include <span>

#include "def.hpp"

namespace strat {

// Advects rhoh with the velocity (uh, vh) in flux form, then diffuses it
// implicitly in y. sc receives this step's tendency; sp holds the previous
// step's on entry and this step's on exit. Collective (exchange, transposes).
void density(const Block& uh, const Block& vh, Block& rhoh, Block& sc, Block& sp,
             const Block& ik);

// Buoyancy: vh -= g*dt*rhoh everywhere but the wall rows.
void update_density(Block& vh, const Block& rhoh);

// The implicit diffusion of the density in y, in the pieces density() uses.
//
// Explicit half of one column whose squared wavenumber is kk, swept upward in
// place; the end rows are left as they are. The weights are the velocity's, so
// this is diffusion_sweep (diff.hpp).
void density_half_sweep(std::span<cf, n> rhoht, float kk);
// Diagonal of the implicit system of a column with squared wavenumber kk, away
// from the end rows (which are identities).
float density_diagonal(float kk);
// One diffusion step of rhoh in y, one tridiagonal solve per wavenumber; the
// wall rows keep their values. Collective (transposes).
void diffuse_density(Block& rhoh);

}  // namespace strat
