// A stand-in time step for the blow-up test: the state stays still until one
// process's density turns into NaN during step 250.
#include <limits>

#include "step.hpp"

namespace strat {

void time_step(Block& /*uh*/, Block& /*vh*/, Block& rhoh, Block& /*ph*/) {
  if (tt == 250 && rank == 2) rhoh[5 * n + 7] = cf{std::numeric_limits<float>::quiet_NaN(), 0.0f};
}

}  // namespace strat
