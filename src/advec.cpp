// Advective tendencies of u and v in flux form.
#include "advec.hpp"

#include "step.hpp"

namespace strat {

void advection(Block& uh, Block& vh, Block& uc, Block& up, Block& vc, Block& vp,
               const Block& ik) {
  // N_u = -d(uu)/dx - d(uv)/dy and N_v = -d(uv)/dx - d(vv)/dy, row by row, each
  // row advanced in place once its neighbours' fluxes exist (its own transform
  // is done by then). The walls (global rows 1 and 1024) get no tendency, which
  // holds their velocity fixed.
  ExplicitStep u{uh, uh, false, uc, up};
  ExplicitStep v{vh, vh, false, vc, vp};
  transport_interior(uh, vh, nullptr, ik, nullptr, &u, &v);
  transport_advection_edges(u, v, ik);
}

}  // namespace strat
