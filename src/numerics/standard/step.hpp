// The standard scheme's step: the composition of the operators, fused.
#pragma once

#include "numerics/scheme_step.hpp"

namespace strat {

// The standard scheme works in the workspace alone: its diffusion and pressure
// systems are the workspace's, which the stand-alone operators (the tests', the
// bench's) share.
struct StandardWork : SchemeWork {
  StandardWork() : SchemeWork(Scheme::standard) {}
};

// The standard scheme's step: time_step on the state, forward Euler on the
// run's first step, Adams-Bashforth after.
void standard_step(State& s, const Block& ik, const Clock& clock, Workspace& ws, SchemeWork& work);

// Advances the state (uh, vh, rhoh) by one step, leaving this step's pressure
// in ph: forward Euler in the transport when euler (the first step), Adams-
// Bashforth after. Collective.
//
// It gives the same values, bit for bit, as the six operators called in turn,
//   density (scalar.hpp), advection (advec.hpp), diffusion (diff.hpp),
//   pressure, update_pressure (press.hpp), update_density (scalar.hpp);
// it only arranges their work differently: the inverse transforms of uh and vh
// serve both density transport and advection, each row is transformed,
// multiplied and transformed back while it is in cache, advanced values go
// straight into the transpose's send buffers, and the pressure correction and
// the buoyancy share one pass.
//
// Where each operator's work is in this fused step, its stand-alone and plain
// forms, and the tests that bind each pair bit for bit: the ledger in
// docs/architecture.md. The stand-alone forms exist for those tests and for the
// benchmark.
void time_step(Block& uh, Block& vh, Block& rhoh, Block& ph, const Block& ik, const Tendencies& t,
               bool euler, Workspace& ws);

}  // namespace strat
