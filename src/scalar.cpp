// Density transport and buoyancy.
#include "scalar.hpp"

namespace strat {

void density(const Block& /*uh*/, const Block& /*vh*/, Block& /*rhoh*/, Block& /*sc*/,
             Block& /*sp*/, const Block& /*ik*/) {
  // Not yet built.
}

void update_density(Block& /*vh*/, const Block& /*rhoh*/) {
  // Not yet built.
}

}  // namespace strat
