// The explicit flux-form transport step that density transport and advection share.
#pragma once

#include "common/def.hpp"
#include "common/parameters.hpp"

namespace strat {

// The explicit transport step of one field f: its tendency t in flux form, then
// f + dt*t on the first step (euler) and f + (dtl*t - dts*p) after, p the
// tendency kept from the step before; c and p both receive t. A wall row's
// tendency is zero, which holds the field there fixed.
struct ExplicitStep {
  const Block& f;  // the field at the start of the step
  // Its advanced values: f itself, or a send buffer; none when the transport
  // keeps its latest rows instead (TransportVariant::keep_latest_rows).
  Block* out;
  bool packed;  // out is in the transpose's packed order (transpose.hpp)
  Block& c;
  Block& p;
  bool euler;            // forward Euler instead of Adams-Bashforth
  Block* own = nullptr;  // packed: where this process's own piece goes instead (piece_of)
};

// The rows a field's latest rows hold (LatestRows), n values each: the
// interior rows take the first three in turn, the first and last local row one
// each (they are made last, after the edge-row exchanges).
constexpr int latest_rows = 5;
inline int latest_slot(int r) { return r == 0 ? 3 : r == rows - 1 ? 4 : r % 3; }
inline const cf* latest_row(const cf* latest, int r) { return latest + latest_slot(r) * nx; }

// Work on a local row as soon as the transport has advanced it in every field
// it transports; called with the row. A function and its context rather than a
// std::function: the call is made once per row, the check for none inline.
struct RowHook {
  void (*call)(void* context, int r) = nullptr;
  void* context = nullptr;
  void operator()(int r) const {
    if (call) call(context, r);
  }
};

// Where each field's advanced rows stay instead of going out (latest_rows
// rows of n values each, latest_row), for a RowHook that reads them while
// they are in cache.
struct LatestRows {
  cf* rho = nullptr;
  cf* u = nullptr;
  cf* v = nullptr;
};

// How a scheme's transport differs from the standard scheme's, which is the
// default (every member off). The scheme's step passes it to each of the
// transport's calls of one step alike.
struct TransportVariant {
  // The density's rows beside the walls pass nothing through the face between
  // them and the wall row (the consistent scheme's): in row 2 the y-difference
  // is (F(3) - (-F(2)))/(2dy), in row n-1 ((-F(n-1)) - F(n-2))/(2dy), so that
  // the sum of the tendencies over the rows telescopes to zero.
  bool sealed_walls = false;
  // When a field's pointer is given, its ExplicitStep's out is not written:
  // each advanced row stays in cache in those rows.
  LatestRows keep_latest_rows{};
  // Called on each local row once every transported field's row is advanced.
  RowHook row_hook{};
};

// The weights of that step, from the run's coefficients (parameters.hpp).
struct ExplicitWeights {
  float dt;   // forward Euler
  float dtl;  // 1.5*dt, this step's tendency
  float dts;  // 0.5*dt, the kept one
};

// Row spectra of the five fluxes.
enum Spectrum { urho, vrho, uu, uv, vv, spectra };

// What the transport keeps between its passes; one per process, in the step's
// workspace (workspace.hpp), written and read within one operator call.
struct TransportWork {
  // A row's y-difference needs the spectra of the rows on both sides, so the
  // three latest rows are kept. The first two and the last two local rows stay
  // until the edge rows have been exchanged, in blocks of their own, since the
  // exchange sends from a block; the rest of those blocks is never written (nor cleared).
  Block edge[spectra] = {Block(uncleared), Block(uncleared), Block(uncleared), Block(uncleared),
                         Block(uncleared)};
  static_assert(spectra == 5);
  Values<cf> ring{spectra * 3 * nx};  // [spectrum][row % 3][x]
  cf* row(Spectrum s, int r) {
    return r < 2 || r >= rows - 2 ? edge[s].data() + r * nx : ring.data() + (s * 3 + r % 3) * nx;
  }
  // One row in physical space of each field, and one product.
  Row ur, vr, rhor, product;
  // The run's weights of the explicit step, set with the workspace.
  ExplicitWeights weights;
  // The neighbours' edge rows of the spectrum of v*rho, of u*v (pair 1) and of
  // v*v (pair 2).
  Row lower_bc, upper_bc, lower_bc1, upper_bc1, lower_bc2, upper_bc2;
};

// The fluxes of density transport (u*rho and v*rho, when rho is given) and of
// advection (u*u, u*v and v*v, when u and v are given), formed row by row: the
// rows of uh, vh (and rhoh) go to physical space, are multiplied there and come
// back as row spectra. Every local row but the first and the last is advanced
// as soon as its neighbours' spectra exist:
//   rho: rhoh + step of -d(u*rho)/dx - d(v*rho)/dy
//   u:   uh   + step of -d(u*u)/dx   - d(u*v)/dy
//   v:   vh   + step of -d(u*v)/dx   - d(v*v)/dy
// with d/dx the product by ik and d/dy the centred difference over 2dy.
// variant's row hook runs on each of those rows once all of its fields are
// advanced. No communication.
void transport_interior(const Block& uh, const Block& vh, const Block* rhoh, const Block& ik,
                        ExplicitStep* rho, ExplicitStep* u, ExplicitStep* v, TransportWork& w,
                        const TransportVariant& variant = {});

// The first and last local rows of rhoh, after the exchange of the edge rows of
// the spectrum of v*rho kept by the last transport_interior. Collective.
void transport_density_edges(ExplicitStep& rho, const Block& ik, TransportWork& w,
                             const TransportVariant& variant = {});

// The same for uh and vh, after exchanging the edge rows of the spectra of u*v,
// then of v*v; then the variant's row hook runs on the first and on the last
// local row. Collective.
void transport_advection_edges(ExplicitStep& u, ExplicitStep& v, const Block& ik, TransportWork& w,
                               const TransportVariant& variant = {});

}  // namespace strat
