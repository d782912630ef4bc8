// Advective tendencies of u and v in flux form.
#include "numerics/advec.hpp"

namespace strat {

void advection(Block& uh, Block& vh, Block& uc, Block& up, Block& vc, Block& vp, const Block& ik,
               bool euler, TransportWork& w) {
  // Each row is advanced in place once its neighbours' fluxes exist (its own
  // transform is done by then).
  ExplicitStep u{uh, &uh, false, uc, up, euler};
  ExplicitStep v{vh, &vh, false, vc, vp, euler};
  transport_interior(uh, vh, nullptr, ik, nullptr, &u, &v, w);
  transport_advection_edges(u, v, ik, w);
}

}  // namespace strat
