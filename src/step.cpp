// The time step, and the row-by-row transport work that density and advection share.
#include "step.hpp"

#include "advec.hpp"
#include "diff.hpp"
#include "exchange.hpp"
#include "fft.hpp"
#include "init.hpp"
#include "press.hpp"
#include "scalar.hpp"
#include "solvers.hpp"

// lanes::V travels by value only into helpers that are always inlined, so the
// convention for passing it never matters.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace strat {
namespace {

constexpr int rows = bs / n;         // local rows of a block
constexpr float two_dy = 2.0f * dy;  // divisor of the centred y-differences
// Bits pinned for the 1024-point grid; other grids have their own dy.
static_assert(n != 1024 || std::bit_cast<std::uint32_t>(two_dy) == 0x3C490FDBu);
static_assert(rows >= 3, "the transport keeps two edge rows at each end apart from the rest");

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
// out (which may be f itself), and t into c and p.
STRAT_VECTOR_CLONES
void advance(const cf* ik, const cf* x, const cf* above, const cf* below, const cf* f, cf* out,
             cf* c, cf* p, int count, bool euler) {
  using lanes::load;
  lanes::over(count, [&](int i, int m) STRAT_INLINE {
    const lanes::V t = -lanes::cmul(load(ik + i, m), load(x + i, m)) -
                       (load(above + i, m) - load(below + i, m)) / two_dy;
    const lanes::V old = load(f + i, m);
    // Adams-Bashforth: the bracket first, then added to the old value.
    const lanes::V now = euler ? old + dt * t : old + (dtl * t - dts * load(p + i, m));
    // Nothing reads the advanced value (it waits for a transpose, or the next
    // operator) or the current tendency soon; the kept one was just read.
    lanes::stream(out + i, now, m);
    lanes::stream(c + i, t, m);
    lanes::store(p + i, t, m);
  });
}

// The same in a wall row, where the tendency is zero.
STRAT_VECTOR_CLONES
void advance_wall(const cf* f, cf* out, cf* c, cf* p, int count, bool euler) {
  const float* old = parts(f);
  float* now = parts(out);
  float* __restrict tc = parts(c);
  float* __restrict tp = parts(p);
  for (int i = 0; i < 2 * count; ++i) {
    now[i] = euler ? old[i] + dt * 0.0f : old[i] + (dtl * 0.0f - dts * tp[i]);
    tc[i] = tp[i] = 0.0f;
  }
}

// Advances local row r of s.f into s.out; null neighbours mark a wall row.
void advance_row(ExplicitStep& s, int r, const Block& ik, const cf* x, const cf* above,
                 const cf* below) {
  const bool euler = tt == 1;
  const int e = r * n;
  // In packed order each of the nproc pieces of a row lies apart.
  const int pieces = s.packed ? nproc : 1;
  const int len = n / pieces;
  for (int k = 0; k < pieces; ++k) {
    const int i = e + k * len;
    cf* out = s.packed ? piece_of(s.out, s.own, k, len) + r * len : s.out.data() + i;
    if (above)
      advance(ik.data() + i, x + k * len, above + k * len, below + k * len, s.f.data() + i, out,
              s.c.data() + i, s.p.data() + i, len, euler);
    else
      advance_wall(s.f.data() + i, out, s.c.data() + i, s.p.data() + i, len, euler);
  }
}

// Row spectra of the five fluxes.
enum Spectrum { urho, vrho, uu, uv, vv, spectra };

// A row's y-difference needs the spectra of the rows on both sides, so the
// three latest rows are kept. The first two and the last two local rows stay
// until the edge rows have been exchanged, in blocks of their own, since the
// exchange sends from a block; the rest of those blocks is never written.
struct KeptSpectra {
  Block edge[spectra];
  alignas(64) cf ring[spectra][3][n];
  cf* row(Spectrum s, int r) {
    return r < 2 || r >= rows - 2 ? edge[s].data() + r * n : ring[s][r % 3];
  }
};
KeptSpectra kept;

// The first and last local rows of s, the tendency formed from the x-flux xs
// and the y-flux ys with the neighbours' edge rows of ys.
void advance_edge_rows(ExplicitStep& s, const Block& ik, Spectrum xs, Spectrum ys,
                       const Row& lower_bc, const Row& upper_bc) {
  if (rank == 0)  // the bottom wall
    advance_row(s, 0, ik, nullptr, nullptr, nullptr);
  else
    advance_row(s, 0, ik, kept.row(xs, 0), kept.row(ys, 1), lower_bc.data());
  if (rank == nproc - 1)  // the top wall
    advance_row(s, rows - 1, ik, nullptr, nullptr, nullptr);
  else
    advance_row(s, rows - 1, ik, kept.row(xs, rows - 1), upper_bc.data(), kept.row(ys, rows - 2));
}

// The time step's own transposes: the pieces that leave, the columns as they
// arrive and the rows as they come back, for rho, u and v. The density's rows
// are unpacked before the velocity's come back, so they share one block.
Block& rho_packed = exchange_block();
Block& u_packed = exchange_block();
Block& v_packed = exchange_block();
Block& rho_there = exchange_block();
Block& u_there = exchange_block();
Block& v_there = exchange_block();
Block& u_back = exchange_block();
Block& v_back = exchange_block();
Block& rho_back = u_back;

}  // namespace

void transport_interior(const Block& uh, const Block& vh, const Block* rhoh, const Block& ik,
                        ExplicitStep* rho, ExplicitStep* u, ExplicitStep* v) {
  // One row in physical space of each field, and one product.
  alignas(64) static cf ur[n], vr[n], rhor[n], product[n];
  const bool fluxes_of_rho = rho != nullptr;
  const bool fluxes_of_velocity = u != nullptr || v != nullptr;
  const auto flux = [](const cf* a, const cf* b, Spectrum s, int r) {
    multiply(a, b, product, n);
    fft_row(product, kept.row(s, r));
  };
  for (int r = 0; r < rows; ++r) {
    ifft_row(uh.data() + r * n, ur);
    ifft_row(vh.data() + r * n, vr);
    if (fluxes_of_rho) {
      ifft_row(rhoh->data() + r * n, rhor);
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
    if (rho) advance_row(*rho, q, ik, kept.row(urho, q), kept.row(vrho, q + 1), kept.row(vrho, q - 1));
    if (u) advance_row(*u, q, ik, kept.row(uu, q), kept.row(uv, q + 1), kept.row(uv, q - 1));
    if (v) advance_row(*v, q, ik, kept.row(uv, q), kept.row(vv, q + 1), kept.row(vv, q - 1));
  }
  lanes::fence();
}

void transport_density_edges(ExplicitStep& rho, const Block& ik) {
  static Row lower_bc, upper_bc;  // edge rows of the spectrum of v*rho
  exchange_rows(kept.edge[vrho], lower_bc, upper_bc);
  advance_edge_rows(rho, ik, urho, vrho, lower_bc, upper_bc);
  lanes::fence();
}

void transport_advection_edges(ExplicitStep& u, ExplicitStep& v, const Block& ik) {
  // Edge rows of the spectra of u*v (pair 1) and v*v (pair 2). The first
  // exchange completes before the second starts, so rows land in their own pair.
  static Row lower_bc1, upper_bc1, lower_bc2, upper_bc2;
  exchange_rows(kept.edge[uv], lower_bc1, upper_bc1);
  exchange_rows(kept.edge[vv], lower_bc2, upper_bc2);
  advance_edge_rows(u, ik, uu, uv, lower_bc1, upper_bc1);
  advance_edge_rows(v, ik, uv, vv, lower_bc2, upper_bc2);
  lanes::fence();
}

void time_step(Block& uh, Block& vh, Block& rhoh, Block& ph) {
  // Density transport and advection both start from this step's uh and vh, so
  // one pass over the rows forms the fluxes of both. The advanced fields go
  // straight into the send buffers of the diffusion transposes, which the
  // diffusions bring back into rhoh, uh and vh.
  // Each process's own piece of a transpose goes straight where it arrives.
  ExplicitStep rho{rhoh, rho_packed, true, sscr1, sscr2, &rho_there};
  ExplicitStep u{uh, u_packed, true, ascr1, ascr2, &u_there};
  ExplicitStep v{vh, v_packed, true, ascr3, ascr4, &v_there};
  transport_interior(uh, vh, &rhoh, ik, &rho, &u, &v);
  // The exchanges and transposes keep the order of the operators.
  transport_density_edges(rho, ik);
  diffuse_exchanged(rho_packed, rho_there, rho_back);
  unpack_rows(rho_back, &rho_there, rhoh);
  transport_advection_edges(u, v, ik);
  diffuse_exchanged(u_packed, v_packed, u_there, v_there, u_back, v_back);
  // The pressure takes the velocity's rows where they came back, and corrects
  // them, with the buoyancy, before they are stored.
  pressure_step(u_back, u_there, v_back, v_there, uh, vh, ph, ik, rhoh);
}

}  // namespace strat
