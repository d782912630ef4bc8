// One fractional time step of the flow: the composition of the operators.
#pragma once

#include "def.hpp"
#include "state.hpp"
#include "workspace.hpp"

namespace strat {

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
// Where each operator's work is, in its forms, and the tests that bind each
// pair bit for bit (the README's layout section has the same ledger):
//
//   operator         fused piece here                            stand-alone form
//   density          transport_interior (rho),                   density (scalar.hpp)
//                    transport_density_edges, diffuse_exchanged
//   advection        transport_interior (u, v),                  advection (advec.hpp)
//                    transport_advection_edges
//   diffusion        diffuse_exchanged (u, v)                    diffusion (diff.hpp)
//   pressure         pressure_step: divergence and solve         pressure (press.hpp)
//   update_pressure  pressure_step: correct_row                  update_pressure (press.hpp)
//   update_density   pressure_step: buoyant (scalar.hpp)         update_density (scalar.hpp)
//
// Each stand-alone form equals its plain form literal::<operator> in
// tests/mpi_fast_forms.cpp (FastForms.EachOperatorAloneOnRandomBlocks);
// time_step equals the plain forms in turn (FastForms.TimeStepIsTheOperatorsInTurn)
// and the serial whole-grid step of tests/mpi_reference_step.cpp
// (WholeStep.MatchesTheSerialStepOverEulerAndAdamsBashforthSteps). The
// stand-alone forms exist for those tests and for the benchmark.
void time_step(Block& uh, Block& vh, Block& rhoh, Block& ph, const Block& ik, const Tendencies& t,
               bool euler, Workspace& ws);

}  // namespace strat
