// The fixed order of the operators within one time step.
#include "step.hpp"

#include "advec.hpp"
#include "diff.hpp"
#include "init.hpp"
#include "press.hpp"
#include "scalar.hpp"

namespace strat {

void time_step(Block& uh, Block& vh, Block& rhoh, Block& ph) {
  density(uh, vh, rhoh, sscr1, sscr2, ik);  // with the velocity of the start of the step
  advection(uh, vh, ascr1, ascr2, ascr3, ascr4, ik);
  diffusion(uh, vh);
  pressure(uh, vh, ph, ik);
  update_pressure(uh, vh, ph, ik);
  update_density(vh, rhoh);
}

}  // namespace strat
