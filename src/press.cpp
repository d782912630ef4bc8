// Pressure from the divergence, and the projection of the velocity.
#include "press.hpp"

namespace strat {

void pressure(const Block& /*uh*/, const Block& /*vh*/, Block& /*ph*/, const Block& /*ik*/) {
  // Not yet built.
}

void update_pressure(Block& /*uh*/, Block& /*vh*/, const Block& /*ph*/, const Block& /*ik*/) {
  // Not yet built.
}

}  // namespace strat
