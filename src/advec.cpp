// Advective tendencies of u and v in flux form.
#include "advec.hpp"

namespace strat {

void advection(Block& /*uh*/, Block& /*vh*/, Block& /*uc*/, Block& /*up*/, Block& /*vc*/,
               Block& /*vp*/, const Block& /*ik*/) {
  // Not yet built.
}

}  // namespace strat
