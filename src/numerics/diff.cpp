// Viscous diffusion: explicit half sweep, then an implicit solve per column.
#include "numerics/diff.hpp"

#include <array>

#include "parallel/transpose.hpp"

namespace strat {
namespace {

// The columns of one field as they arrived: explicit half, then the solve, in
// place.
void diffuse_arrived(Block& arrived, const DiffusionSystems& s,
                     ExplicitHalf half = ExplicitHalf::in_place) {
  diffuse_columns(s.columns, s.explicit_half, s.kk, arrived, half);
}

}  // namespace

void diffusion_sweep(std::span<cf> col, float kk, float explicit_half) {
  // Upward sweep in place: row j-1 is already updated, row j+1 is not.
  for (int j = 1; j < ny - 1; ++j) {
    const cf d = ((col[j + 1] - 2.0f * col[j]) + col[j - 1]) / dy2;
    col[j] = col[j] - explicit_half * (kk * col[j] - d);
  }
}

float diffusion_diagonal(float kk, const DiffusionWeights& w) {
  return (kk + two_dy2) * w.implicit + 1.0f;
}

void set_diffusion_systems(int rank, const DiffusionWeights& w, DiffusionSystems& s,
                           bool insulating) {
  s.explicit_half = w.explicit_half;
  Values<float> a(ny), b(ny), c(ny);
  a.fill(w.off_diagonal);
  c.fill(w.off_diagonal);
  // Identity end rows: the wall values come back unchanged; or each wall row
  // less its neighbour is 0.
  a[0] = c[ny - 1] = 0.0f;
  c[0] = a[ny - 1] = insulating ? -1.0f : 0.0f;
  for (int kc = 0; kc < cols; ++kc) {
    const int kw = wavenumber(rank * cols + kc);
    s.kk[kc] = x_wavenumber_squared(kw);
    b.fill(diffusion_diagonal(s.kk[kc], w));
    b[0] = b[ny - 1] = 1.0f;
    set_column(a, b, c, kc, s.columns);
  }
}

void set_diffusion_systems(int rank, const Coefficients& c, DiffusionWork& w) {
  set_diffusion_systems(rank, c.velocity, w.systems);
  w.density_shares = same_bits(c.velocity, c.density);
  if (!w.density_shares) set_diffusion_systems(rank, c.density, w.own_density);
}

void diffuse_packed(Block& packed, Block& arrived, Block& f, const DiffusionSystems& s,
                    ExplicitHalf half) {
  exchange_packed(packed, arrived);
  diffuse_arrived(arrived, s, half);
  exchange_packed(arrived, packed);
  unpack_rows(packed, nullptr, f);
}

void diffuse_exchanged(const Block& packed, Block& there, Block& back, const DiffusionSystems& s) {
  exchange_others(packed, there);
  diffuse_arrived(there, s);
  exchange_others(there, back);
}

void diffuse_exchanged(const Block& packed_u, const Block& packed_v, Block& there_u, Block& there_v,
                       Block& back_u, Block& back_v, const DiffusionSystems& s) {
  exchange_others(packed_u, there_u);
  exchange_others(packed_v, there_v);
  diffuse_arrived(there_u, s);
  diffuse_arrived(there_v, s);
  exchange_others(there_u, back_u);
  exchange_others(there_v, back_v);
}

void diffusion(Block& uh, Block& vh, DiffusionWork& w) {
  pack_rows(uh, w.packed_u);
  pack_rows(vh, w.packed_v);
  exchange_packed(w.packed_u, w.arrived_u);
  exchange_packed(w.packed_v, w.arrived_v);
  diffuse_arrived(w.arrived_u, w.systems);
  diffuse_arrived(w.arrived_v, w.systems);
  exchange_packed(w.arrived_u, w.packed_u);
  unpack_rows(w.packed_u, nullptr, uh);
  exchange_packed(w.arrived_v, w.packed_v);
  unpack_rows(w.packed_v, nullptr, vh);
}

}  // namespace strat
