// The time step: the operators' fused pieces in their fixed order.
#include "step.hpp"

#include "consistent.hpp"
#include "diff.hpp"
#include "exchange.hpp"
#include "press.hpp"
#include "solvers.hpp"
#include "transport.hpp"
#include "transpose.hpp"

namespace strat {

void time_step(Block& uh, Block& vh, Block& rhoh, Block& ph, const Block& ik, const Tendencies& t,
               bool euler, Workspace& ws) {
  // Density transport and advection both start from this step's uh and vh, so
  // one pass over the rows forms the fluxes of both. The advanced fields go
  // straight into the send buffers of the diffusion transposes, which the
  // diffusions bring back into rhoh, uh and vh.
  // Each process's own piece of a transpose goes straight where it arrives.
  ExplicitStep rho{rhoh, ws.rho_packed, true, t.sc, t.sp, euler, &ws.rho_there};
  ExplicitStep u{uh, ws.u_packed, true, t.uc, t.up, euler, &ws.u_there};
  ExplicitStep v{vh, ws.v_packed, true, t.vc, t.vp, euler, &ws.v_there};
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

void consistent_step(State& s, const Block& ik, bool euler, Workspace& ws) {
  ConsistentWork& cw = ws.consistent;
  PressureWork& pw = ws.pressure;
  // Transport beside the old fields, which the explicit halves read: the
  // pressure's three blocks are free until the projection.
  Block &rho_moved = pw.packed, &u_moved = pw.arrived, &v_moved = pw.back;
  ExplicitStep rho{s.rhoh, rho_moved, false, s.sc, s.sp, euler, nullptr, true};
  ExplicitStep u{s.uh, u_moved, false, s.uc, s.up, euler};
  ExplicitStep v{s.vh, v_moved, false, s.vc, s.vp, euler};
  transport_interior(s.uh, s.vh, &s.rhoh, ik, &rho, &u, &v, ws.transport);
  transport_density_edges(rho, ik, ws.transport);
  transport_advection_edges(u, v, ik, ws.transport);
  // The density's Crank-Nicolson step: its right-hand side in rows, the
  // implicit half in columns.
  exchange_rows(s.rhoh, cw.lower_a, cw.upper_a);
  for (int j = 0; j < rows; ++j)
    density_rhs_row(s.rhoh, rho_moved, cw, j, ws.rho_packed, &ws.rho_there);
  exchange_others(ws.rho_packed, ws.rho_there);
  tridiag_columns(cw.density.columns, ws.rho_there);
  exchange_others(ws.rho_there, ws.rho_back);
  // The buoyancy's densities where the transported density was, and the new
  // density into rhoh.
  Block& buoyancy = pw.packed;
  for (int j = 0; j < rows; ++j) buoyancy_row(s.rhoh, ws.rho_back, &ws.rho_there, cw, j, buoyancy);
  // The velocity's, with the predictor's terms in its right-hand side.
  exchange_rows(s.uh, cw.lower_a, cw.upper_a);
  exchange_rows(s.vh, cw.lower_b, cw.upper_b);
  exchange_rows(s.ph, pw.lower_p, pw.upper_p);
  exchange_rows(buoyancy, cw.lower_c, cw.upper_c);
  for (int j = 0; j < rows; ++j)
    predictor_row(s.uh, s.vh, u_moved, v_moved, buoyancy, s.ph, ik, pw, cw,
                  ws.coefficients.half_gdt, j, ws.u_packed, &ws.u_there, ws.v_packed, &ws.v_there);
  exchange_others(ws.u_packed, ws.u_there);
  exchange_others(ws.v_packed, ws.v_there);
  tridiag_columns(cw.velocity.columns, ws.u_there);
  tridiag_columns(cw.velocity.columns, ws.v_there);
  // The projection where the velocity's columns are; φ goes back to rows
  // with the velocity, and into the pressure.
  Block& phi = pw.arrived;
  project_columns(cw.projection, ik, pw.dt, pw.inv_dt, ws.u_there, ws.v_there, phi);
  exchange_others(ws.u_there, ws.u_back);
  exchange_others(ws.v_there, ws.v_back);
  exchange_others(phi, pw.back);
  unpack_rows(ws.u_back, &ws.u_there, s.uh);
  unpack_rows(ws.v_back, &ws.v_there, s.vh);
  add_interior_rows(pw.back, &phi, s.ph);
}

}  // namespace strat
