// One fractional time step of the flow, and the transport work its operators share.
#pragma once

#include "def.hpp"

namespace strat {

// Advances the state (uh, vh, rhoh) by step tt, leaving this step's pressure in
// ph. Uses the shared ik and scratch blocks of init. Collective.
//
// It gives the same values, bit for bit, as the six operators called in turn;
// it only arranges their work differently: the inverse transforms of uh and vh
// serve both density transport and advection, each row is transformed, multiplied
// and transformed back while it is in cache, advanced values go straight into
// the transpose's send buffers, and the pressure correction and the buoyancy
// share one pass.
void time_step(Block& uh, Block& vh, Block& rhoh, Block& ph);

// The explicit transport step of one field f: its tendency t in flux form, then
// f + dt*t on step 1 and f + (dtl*t - dts*p) after, p the tendency kept from the
// step before; c and p both receive t.
struct ExplicitStep {
  const Block& f;  // the field at the start of the step
  Block& out;      // its advanced values: f itself, or a send buffer
  bool packed;     // out is in the transpose's packed order (fft.hpp)
  Block& c;
  Block& p;
  Block* own = nullptr;  // packed: where this process's own piece goes instead (piece_of)
};

// The fluxes of density transport (u*rho and v*rho, when rho is given) and of
// advection (u*u, u*v and v*v, when u and v are given), formed row by row: the
// rows of uh, vh (and rhoh) go to physical space, are multiplied there and come
// back as row spectra. Every local row but the first and the last is advanced
// as soon as its neighbours' spectra exist. rho advances rhoh with
// -d(u*rho)/dx - d(v*rho)/dy, u advances uh with -d(u*u)/dx - d(u*v)/dy, v
// advances vh with -d(u*v)/dx - d(v*v)/dy. No communication.
void transport_interior(const Block& uh, const Block& vh, const Block* rhoh, const Block& ik,
                        ExplicitStep* rho, ExplicitStep* u, ExplicitStep* v);

// The first and last local rows of rhoh, after the exchange of the edge rows of
// the spectrum of v*rho kept by the last transport_interior. Collective.
void transport_density_edges(ExplicitStep& rho, const Block& ik);

// The same for uh and vh, after exchanging the edge rows of the spectra of u*v,
// then of v*v. Collective.
void transport_advection_edges(ExplicitStep& u, ExplicitStep& v, const Block& ik);

}  // namespace strat
