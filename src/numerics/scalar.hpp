// Transport of the density and its buoyancy force on the vertical velocity.
#pragma once

#include "common/def.hpp"
#include "numerics/diff.hpp"
#include "numerics/transport.hpp"

namespace strat {

// The density equation, in the order a step applies it:
//   transport  rho <- rho + step of -d(u*rho)/dx - d(v*rho)/dy   (transport.hpp;
//              forward Euler on the first step, Adams-Bashforth after; the wall
//              rows get no tendency, so the density there stays as it started)
//   diffusion  one implicit diffusion step in y with κ (diff.hpp)
// and, after the velocity's projection, its weight on v:
//   buoyancy   v <- v - (g*dt)*rho, every row but the two wall rows.

// Buoyancy of a value, or of a vector of values (lanes.hpp) in the fused pass
// of the pressure correction: v - (g*dt)*rho, gdt the run's g*dt.
template <class T>
[[gnu::always_inline]] inline T buoyant(T v, T rho, float gdt) {
  return v - gdt * rho;
}

// Advects rhoh with the velocity (uh, vh) in flux form, then diffuses it
// implicitly in y with the density's systems of dw. sc receives this step's
// tendency; sp holds the previous step's on entry and this step's on exit;
// forward Euler when euler (a run's first step), Adams-Bashforth otherwise.
// Collective (exchange, transposes). Stand-alone form: the time step does this
// work with advection's; tests and the bench call it.
void density(const Block& uh, const Block& vh, Block& rhoh, Block& sc, Block& sp, const Block& ik,
             bool euler, TransportWork& tw, DiffusionWork& dw);

// Buoyancy: vh -= gdt*rhoh everywhere but the wall rows, gdt the run's g*dt.
// Stand-alone form: the time step applies it in the pressure correction's pass
// (press.hpp).
void update_density(Block& vh, const Block& rhoh, float gdt);

// One diffusion step of rhoh in y with the density's systems, one tridiagonal
// solve per wavenumber; the wall rows keep their values. Collective
// (transposes). For the tests.
void diffuse_density(Block& rhoh, DiffusionWork& w);

}  // namespace strat
