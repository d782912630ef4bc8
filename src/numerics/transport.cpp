// The explicit transport step, row by row while each row is in cache: the fluxes
// in physical space, their row spectra, and the Adams-Bashforth update.
#include "numerics/transport.hpp"

#include "parallel/exchange.hpp"
#include "parallel/fft.hpp"
#include "parallel/lanes.hpp"
#include "parallel/transpose.hpp"

namespace strat {
namespace {

// Every process holds at least 3 rows (grid_problem): the transport keeps two edge rows at
// each end apart from the rest.

float* parts(cf* p) { return reinterpret_cast<float*>(p); }
const float* parts(const cf* p) { return reinterpret_cast<const float*>(p); }

// out = a*b for count values, full complex products.
STRAT_VECTOR_CLONES
void multiply(const cf* a, const cf* b, cf* out, int count) {
  lanes::over(count, [&](int i, int m) STRAT_INLINE {
    lanes::store(out + i, lanes::cmul(lanes::load(a + i, m), lanes::load(b + i, m)), m);
  });
}

// The explicit step of count values of a row that is not a wall row: the
// tendency t = -(ik*x) - (above - below)/(2dy), the advanced value of f into
// out (which may be f itself), and t into c and p. Nothing reads the advanced
// value soon (it waits for a transpose, or the next operator) but when it goes
// to the latest rows (cached), nor the current tendency; the kept one was just
// read.
template <bool cached>
[[gnu::always_inline]] inline void advance_values(const cf* ik, const cf* x, const cf* above,
                                                  const cf* below, const cf* f, cf* out, cf* c,
                                                  cf* p, int count, bool euler, ExplicitWeights w) {
  using lanes::load;
  const float dt = w.dt, dtl = w.dtl, dts = w.dts;
  lanes::over(count, [&](int i, int m) STRAT_INLINE {
    const lanes::V t = -lanes::cmul(load(ik + i, m), load(x + i, m)) -
                       (load(above + i, m) - load(below + i, m)) / two_dy;
    const lanes::V old = load(f + i, m);
    // Adams-Bashforth: the bracket first, then added to the old value.
    const lanes::V now = euler ? old + dt * t : old + (dtl * t - dts * load(p + i, m));
    if constexpr (cached)
      lanes::store(out + i, now, m);
    else
      lanes::stream(out + i, now, m);
    lanes::stream(c + i, t, m);
    lanes::store(p + i, t, m);
  });
}

STRAT_VECTOR_CLONES
void advance(const cf* ik, const cf* x, const cf* above, const cf* below, const cf* f, cf* out,
             cf* c, cf* p, int count, bool euler, ExplicitWeights w) {
  advance_values<false>(ik, x, above, below, f, out, c, p, count, euler, w);
}

STRAT_VECTOR_CLONES
void advance_cached(const cf* ik, const cf* x, const cf* above, const cf* below, const cf* f,
                    cf* out, cf* c, cf* p, int count, bool euler, ExplicitWeights w) {
  advance_values<true>(ik, x, above, below, f, out, c, p, count, euler, w);
}

// The same in a wall row, where the tendency is zero.
STRAT_VECTOR_CLONES
void advance_wall(const cf* f, cf* out, cf* c, cf* p, int count, bool euler, ExplicitWeights w) {
  const float dt = w.dt, dtl = w.dtl, dts = w.dts;
  const float* old = parts(f);
  float* now = parts(out);
  float* __restrict tc = parts(c);
  float* __restrict tp = parts(p);
  for (int i = 0; i < 2 * count; ++i) {
    now[i] = euler ? old[i] + dt * 0.0f : old[i] + (dtl * 0.0f - dts * tp[i]);
    tc[i] = tp[i] = 0.0f;
  }
}

// Advances local row r of s.f into s.out, or into the latest rows when given,
// with the weights w; null neighbours mark a wall row.
void advance_row(ExplicitStep& s, cf* latest, int r, ExplicitWeights w, const Block& ik,
                 const cf* x, const cf* above, const cf* below) {
  const bool euler = s.euler;
  const int e = r * nx;
  // In packed order each of the nproc pieces of a row lies apart.
  const int pieces = s.packed ? nproc : 1;
  const int len = s.packed ? cols : nx;
  for (int k = 0; k < pieces; ++k) {
    const int i = e + k * len;
    cf* out = latest     ? latest + latest_slot(r) * nx + k * len
              : s.packed ? piece_of(*s.out, s.own, k) + r * cols
                         : s.out->data() + i;
    if (above && latest)
      advance_cached(ik.data() + i, x + k * len, above + k * len, below + k * len, s.f.data() + i,
                     out, s.c.data() + i, s.p.data() + i, len, euler, w);
    else if (above)
      advance(ik.data() + i, x + k * len, above + k * len, below + k * len, s.f.data() + i, out,
              s.c.data() + i, s.p.data() + i, len, euler, w);
    else
      advance_wall(s.f.data() + i, out, s.c.data() + i, s.p.data() + i, len, euler, w);
  }
}

// The first and last local rows of s, the tendency formed from the x-flux xs
// and the y-flux ys with the neighbours' edge rows of ys.
void advance_edge_rows(ExplicitStep& s, cf* latest, const Block& ik, Spectrum xs, Spectrum ys,
                       const Row& lower_bc, const Row& upper_bc, TransportWork& kept) {
  const ExplicitWeights w = kept.weights;
  if (rank == 0)  // the bottom wall
    advance_row(s, latest, 0, w, ik, nullptr, nullptr, nullptr);
  else
    advance_row(s, latest, 0, w, ik, kept.row(xs, 0), kept.row(ys, 1), lower_bc.data());
  if (rank == nproc - 1)  // the top wall
    advance_row(s, latest, rows - 1, w, ik, nullptr, nullptr, nullptr);
  else
    advance_row(s, latest, rows - 1, w, ik, kept.row(xs, rows - 1), upper_bc.data(),
                kept.row(ys, rows - 2));
}

}  // namespace

void transport_interior(const Block& uh, const Block& vh, const Block* rhoh, const Block& ik,
                        ExplicitStep* rho, ExplicitStep* u, ExplicitStep* v, TransportWork& w,
                        const TransportVariant& variant) {
  cf* const ur = w.ur.data();
  cf* const vr = w.vr.data();
  cf* const rhor = w.rhor.data();
  cf* const product = w.product.data();
  const ExplicitWeights weights = w.weights;
  const bool sealed = variant.sealed_walls;
  const LatestRows latest = variant.keep_latest_rows;
  const RowHook after = variant.row_hook;
  const bool fluxes_of_rho = rho != nullptr;
  const bool fluxes_of_velocity = u != nullptr || v != nullptr;
  const auto flux = [&](const cf* a, const cf* b, Spectrum s, int r) {
    multiply(a, b, product, nx);
    fft_row(product, w.row(s, r));
  };
  for (int r = 0; r < rows; ++r) {
    ifft_row(uh.data() + r * nx, ur);
    ifft_row(vh.data() + r * nx, vr);
    if (fluxes_of_rho) {
      ifft_row(rhoh->data() + r * nx, rhor);
      flux(ur, rhor, urho, r);
      flux(vr, rhor, vrho, r);
    }
    if (fluxes_of_velocity) {
      flux(ur, ur, uu, r);
      flux(ur, vr, uv, r);
      flux(vr, vr, vv, r);
    }
    // Row q = r-1 now has the spectra of both of its neighbours.
    const int q = r - 1;
    if (q < 1 || q > rows - 2) continue;
    if (rho) {
      const cf* above = w.row(vrho, q + 1);
      const cf* below = w.row(vrho, q - 1);
      if (sealed) {
        // The product buffer is free again: this row's fluxes are formed.
        const int g = rank * rows + q;
        if (g == 1 || g == ny - 2) {
          const cf* own = w.row(vrho, q);
          for (int i = 0; i < nx; ++i) product[i] = -own[i];
          (g == 1 ? below : above) = product;
        }
      }
      advance_row(*rho, latest.rho, q, weights, ik, w.row(urho, q), above, below);
    }
    if (u)
      advance_row(*u, latest.u, q, weights, ik, w.row(uu, q), w.row(uv, q + 1), w.row(uv, q - 1));
    if (v)
      advance_row(*v, latest.v, q, weights, ik, w.row(uv, q), w.row(vv, q + 1), w.row(vv, q - 1));
    after(q);
  }
  lanes::fence();
}

void transport_density_edges(ExplicitStep& rho, const Block& ik, TransportWork& w,
                             const TransportVariant& variant) {
  exchange_rows(w.edge[vrho], w.lower_bc, w.upper_bc);
  advance_edge_rows(rho, variant.keep_latest_rows.rho, ik, urho, vrho, w.lower_bc, w.upper_bc, w);
  lanes::fence();
}

void transport_advection_edges(ExplicitStep& u, ExplicitStep& v, const Block& ik, TransportWork& w,
                               const TransportVariant& variant) {
  // The first exchange completes before the second starts, so rows land in
  // their own pair.
  exchange_rows(w.edge[uv], w.lower_bc1, w.upper_bc1);
  exchange_rows(w.edge[vv], w.lower_bc2, w.upper_bc2);
  advance_edge_rows(u, variant.keep_latest_rows.u, ik, uu, uv, w.lower_bc1, w.upper_bc1, w);
  advance_edge_rows(v, variant.keep_latest_rows.v, ik, uv, vv, w.lower_bc2, w.upper_bc2, w);
  variant.row_hook(0);
  variant.row_hook(rows - 1);
  lanes::fence();
}

}  // namespace strat
