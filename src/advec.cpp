// Advective tendencies of u and v in flux form.
#include "advec.hpp"

#include <algorithm>

#include "exchange.hpp"
#include "fft.hpp"

namespace strat {
namespace {

constexpr int rows = bs / n;       // local rows of a block
constexpr float two_dy = 2.0f * dy;  // divisor of the centred y-differences

static_assert(std::bit_cast<std::uint32_t>(two_dy) == 0x3C490FDBu);

}  // namespace

void advection(Block& uh, Block& vh, Block& uc, Block& up, Block& vc, Block& vp,
               const Block& ik) {
  // Work blocks, kept for the whole run.
  static Block ur, vr, uur, uvr, vvr, uuh, uvh, vvh;
  // Edge rows of uvh (pair 1) and of vvh (pair 2) from the processes below and above.
  static Row lower_bc1, upper_bc1, lower_bc2, upper_bc2;

  ifft1(uh, ur);
  ifft1(vh, vr);
  // Products on the grid as it is, no dealiasing; full complex products.
  for (int e = 0; e < bs; ++e) {
    uur[e] = ur[e] * ur[e];
    uvr[e] = ur[e] * vr[e];
    vvr[e] = vr[e] * vr[e];
  }
  fft1(uur, uuh);
  fft1(uvr, uvh);
  fft1(vvr, vvh);
  // The first exchange completes before the second starts, so rows land in their own pair.
  exchange_rows(uvh, lower_bc1, upper_bc1);
  exchange_rows(vvh, lower_bc2, upper_bc2);

  // N_u = -d(uu)/dx - d(uv)/dy and N_v = -d(uv)/dx - d(vv)/dy. The walls (global
  // rows 1 and 1024) get none, which holds their velocity fixed.
  for (int j = 0; j < rows; ++j) {
    cf* nu = uc.data() + j * n;
    cf* nv = vc.data() + j * n;
    if ((j == 0 && rank == 0) || (j == rows - 1 && rank == nproc - 1)) {
      std::fill(nu, nu + n, cf{0.0f, 0.0f});
      std::fill(nv, nv + n, cf{0.0f, 0.0f});
      continue;
    }
    // Across a process boundary the neighbouring row is the neighbour's edge row.
    const cf* uv_below = j == 0 ? lower_bc1.data() : uvh.data() + (j - 1) * n;
    const cf* uv_above = j == rows - 1 ? upper_bc1.data() : uvh.data() + (j + 1) * n;
    const cf* vv_below = j == 0 ? lower_bc2.data() : vvh.data() + (j - 1) * n;
    const cf* vv_above = j == rows - 1 ? upper_bc2.data() : vvh.data() + (j + 1) * n;
    for (int i = 0; i < n; ++i) {
      const int e = j * n + i;
      nu[i] = -(ik[e] * uuh[e]) - (uv_above[i] - uv_below[i]) / two_dy;
      nv[i] = -(ik[e] * uvh[e]) - (vv_above[i] - vv_below[i]) / two_dy;
    }
  }

  if (tt == 1) {
    // Forward Euler: there is no previous tendency yet, so up and vp are not read.
    for (int e = 0; e < bs; ++e) uh[e] = uh[e] + dt * uc[e];
    for (int e = 0; e < bs; ++e) vh[e] = vh[e] + dt * vc[e];
  } else {
    // Adams-Bashforth: the bracket first, then added to the old value.
    for (int e = 0; e < bs; ++e) uh[e] = uh[e] + (dtl * uc[e] - dts * up[e]);
    for (int e = 0; e < bs; ++e) vh[e] = vh[e] + (dtl * vc[e] - dts * vp[e]);
  }
  up = uc;
  vp = vc;
}

}  // namespace strat
