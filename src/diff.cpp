// Viscous diffusion: explicit half sweep, then an implicit solve per column.
#include "diff.hpp"

namespace strat {

void diffusion(Block& /*uh*/, Block& /*vh*/) {
  // Not yet built.
}

}  // namespace strat
