// Explicit nonlinear advection of the velocity.
#pragma once

#include "common/def.hpp"
#include "numerics/transport.hpp"

namespace strat {

// The advective tendencies in flux form, per row spectrum (ik the product by
// i*k, the y-differences centred over 2dy, the products formed in physical
// space, row by row):
//   N_u = -d(u*u)/dx - d(u*v)/dy
//   N_v = -d(u*v)/dx - d(v*v)/dy
// and the step: u <- u + dt*N_u on the first step (forward Euler), then
// u <- u + (1.5dt*N_u - 0.5dt*N_u_previous) (Adams-Bashforth), the bracket
// formed first; likewise v. The wall rows get no tendency, which holds the
// velocity there as it is. The work is transport.hpp's, which density
// transport shares.

// Advances uh and vh by their advective tendencies. uc/vc receive this step's
// tendencies, up/vp hold the previous step's on entry and this step's on exit;
// forward Euler when euler (a run's first step), Adams-Bashforth otherwise.
// Stand-alone form: the time step forms these tendencies in the pass it shares
// with density transport; tests and the bench call it.
void advection(Block& uh, Block& vh, Block& uc, Block& up, Block& vc, Block& vp, const Block& ik,
               bool euler, TransportWork& w);

}  // namespace strat
