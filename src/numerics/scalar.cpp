// Density transport and buoyancy.
#include "numerics/scalar.hpp"

#include "parallel/lanes.hpp"
#include "parallel/transpose.hpp"

namespace strat {
namespace {

float* parts(cf* p) { return reinterpret_cast<float*>(p); }
const float* parts(const cf* p) { return reinterpret_cast<const float*>(p); }

STRAT_VECTOR_CLONES
void buoyancy(cf* vh, const cf* rhoh, int count, float gdt) {
  float* __restrict v = parts(vh);
  const float* __restrict r = parts(rhoh);
  for (int i = 0; i < 2 * count; ++i) v[i] = buoyant(v[i], r[i], gdt);
}

}  // namespace

void density(const Block& uh, const Block& vh, Block& rhoh, Block& sc, Block& sp, const Block& ik,
             bool euler, TransportWork& tw, DiffusionWork& dw) {
  // The tendency -d(u rho)/dx - d(v rho)/dy and the explicit step, row by row;
  // the walls (global rows 1 and n) get no tendency, which holds their
  // density fixed. The advanced density goes straight to the send buffer of the
  // transpose that starts its diffusion in y.
  ExplicitStep rho{rhoh, &dw.packed_u, true, sc, sp, euler};
  transport_interior(uh, vh, &rhoh, ik, &rho, nullptr, nullptr, tw);
  transport_density_edges(rho, ik, tw);
  diffuse_packed(dw.packed_u, dw.arrived_u, rhoh, dw.density());
}

void update_density(Block& vh, const Block& rhoh, float gdt) {
  // 1-based: rank 0 skips e = 1..n and the last rank e = bs-n+1..bs, the wall rows.
  const int first = rank == 0 ? nx : 0;
  const int last = rank == nproc - 1 ? bs - nx : bs;
  if (last > first) buoyancy(vh.data() + first, rhoh.data() + first, last - first, gdt);
}

void diffuse_density(Block& rhoh, DiffusionWork& w) {
  pack_rows(rhoh, w.packed_u);
  diffuse_packed(w.packed_u, w.arrived_u, rhoh, w.density());
}

}  // namespace strat
