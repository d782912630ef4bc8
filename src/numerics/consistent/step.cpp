// The consistent scheme's step: the shared operators and its own passes composed.
#include "numerics/consistent/consistent.hpp"

#include "numerics/transport.hpp"
#include "parallel/exchange.hpp"
#include "parallel/solvers.hpp"
#include "parallel/transpose.hpp"

namespace strat {

namespace {

// What the transport's hook of the consistent step reads and writes: the old
// fields, the advanced rows, and the right-hand sides' transposes.
struct RightHandSides {
  State& s;
  const Block& ik;
  Workspace& ws;
  const ConsistentWork& cw;
};

// The right-hand sides of local row j, as soon as the transport has advanced it.
void right_hand_sides(void* context, int j) {
  const RightHandSides& r = *static_cast<const RightHandSides*>(context);
  Workspace& ws = r.ws;
  const ConsistentWork& cw = r.cw;
  density_rhs_row(r.s.rhoh, latest_row(cw.moved_rho.data(), j), cw, j, ws.rho_packed,
                  &ws.rho_there);
  predictor_row(r.s.uh, r.s.vh, latest_row(cw.moved_u.data(), j), latest_row(cw.moved_v.data(), j),
                r.s.ph, r.ik, ws.pressure, cw, j, ws.u_packed, &ws.u_there, ws.v_packed,
                &ws.v_there);
}

}  // namespace

void consistent_step(State& s, const Block& ik, const Clock& clock, Workspace& ws,
                     SchemeWork& work) {
  ConsistentWork& cw = static_cast<ConsistentWork&>(work);
  PressureWork& pw = ws.pressure;
  const bool euler = clock.first_step();
  // The explicit halves and the predictor read the old fields' neighbouring
  // rows, and the old pressure's.
  exchange_rows(s.rhoh, cw.lower_rho, cw.upper_rho);
  exchange_rows(s.uh, cw.lower_u, cw.upper_u);
  exchange_rows(s.vh, cw.lower_v, cw.upper_v);
  exchange_rows(s.ph, pw.lower_p, pw.upper_p);
  // Transport, each advanced row kept in cache just long enough for the
  // right-hand sides of the density's and the velocity's Crank-Nicolson steps
  // (but for the buoyancy), which go straight into the send buffers; the
  // advanced rows themselves are never stored (no out).
  ExplicitStep rho{s.rhoh, nullptr, false, s.sc, s.sp, euler};
  ExplicitStep u{s.uh, nullptr, false, s.uc, s.up, euler};
  ExplicitStep v{s.vh, nullptr, false, s.vc, s.vp, euler};
  RightHandSides rhs{s, ik, ws, cw};
  const TransportVariant variant{
      .sealed_walls = true,
      .keep_latest_rows = {cw.moved_rho.data(), cw.moved_u.data(), cw.moved_v.data()},
      .row_hook = {right_hand_sides, &rhs},
  };
  transport_interior(s.uh, s.vh, &s.rhoh, ik, &rho, &u, &v, ws.transport, variant);
  transport_density_edges(rho, ik, ws.transport, variant);
  transport_advection_edges(u, v, ik, ws.transport, variant);
  // The density's implicit half in columns.
  exchange_others(ws.rho_packed, ws.rho_there);
  tridiag_columns(cw.density.columns, ws.rho_there);
  exchange_others(ws.rho_there, ws.rho_back);
  // The buoyancy of the step's two densities into v's right-hand side, and the
  // new density into rhoh; then the velocity's implicit half in columns.
  add_buoyancy(s.rhoh, ws.rho_back, &ws.rho_there, cw, ws.coefficients.half_gdt, cw.buoyancy_edges,
               ws.v_packed, &ws.v_there);
  exchange_others(ws.u_packed, ws.u_there);
  exchange_others(ws.v_packed, ws.v_there);
  tridiag_columns(cw.velocity.columns, ws.u_there);
  tridiag_columns(cw.velocity.columns, ws.v_there);
  // The projection where the velocity's columns are; φ goes back to rows
  // with the velocity, and into the pressure.
  project_columns(cw.projection, ik, pw.dt, pw.inv_dt, ws.u_there, ws.v_there, cw.phi);
  exchange_others(ws.u_there, ws.u_back);
  exchange_others(ws.v_there, ws.v_back);
  exchange_others(cw.phi, cw.phi_back);
  unpack_rows(ws.u_back, &ws.u_there, s.uh);
  unpack_rows(ws.v_back, &ws.v_there, s.vh);
  add_interior_rows(cw.phi_back, &cw.phi, s.ph);
}

}  // namespace strat
