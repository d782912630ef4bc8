// The standard scheme's time step: the operators' fused pieces in their fixed order.
#include "numerics/standard/step.hpp"

#include "numerics/diff.hpp"
#include "numerics/press.hpp"
#include "numerics/transport.hpp"
#include "parallel/exchange.hpp"
#include "parallel/solvers.hpp"
#include "parallel/transpose.hpp"

namespace strat {

void time_step(Block& uh, Block& vh, Block& rhoh, Block& ph, const Block& ik, const Tendencies& t,
               bool euler, Workspace& ws) {
  // Density transport and advection both start from this step's uh and vh, so
  // one pass over the rows forms the fluxes of both. The advanced fields go
  // straight into the send buffers of the diffusion transposes, which the
  // diffusions bring back into rhoh, uh and vh.
  // Each process's own piece of a transpose goes straight where it arrives.
  ExplicitStep rho{rhoh, &ws.rho_packed, true, t.sc, t.sp, euler, &ws.rho_there};
  ExplicitStep u{uh, &ws.u_packed, true, t.uc, t.up, euler, &ws.u_there};
  ExplicitStep v{vh, &ws.v_packed, true, t.vc, t.vp, euler, &ws.v_there};
  transport_interior(uh, vh, &rhoh, ik, &rho, &u, &v, ws.transport);
  // The exchanges and transposes keep the order of the operators.
  transport_density_edges(rho, ik, ws.transport);
  diffuse_exchanged(ws.rho_packed, ws.rho_there, ws.rho_back, ws.diffusion.density());
  unpack_rows(ws.rho_back, &ws.rho_there, rhoh);
  transport_advection_edges(u, v, ik, ws.transport);
  diffuse_exchanged(ws.u_packed, ws.v_packed, ws.u_there, ws.v_there, ws.u_back, ws.v_back,
                    ws.diffusion.systems);
  // The pressure takes the velocity's rows where they came back, and corrects
  // them, with the buoyancy, before they are stored.
  pressure_step(ws.u_back, ws.u_there, ws.v_back, ws.v_there, uh, vh, ph, ik, rhoh, ws.pressure);
}

void standard_step(State& s, const Block& ik, const Clock& clock, Workspace& ws,
                   SchemeWork& /*work*/) {
  time_step(s.uh, s.vh, s.rhoh, s.ph, ik, s.kept(), clock.first_step(), ws);
}

}  // namespace strat
