// rest: the fluid at rest under gravity under each scheme: the velocity the buoyancy makes.
#include <memory>

#include "measure.hpp"

using namespace strat;
using namespace strat::defaults;  // the standard run's physics, which it measures

namespace measure {
namespace {

// The fluid at rest under gravity: uniform density, no wall perturbation.
void rest_part(int steps) {
  say("\n== The fluid at rest under gravity (--amplitude 0), %d steps: the largest |u|, |v| on the"
      " grid\n\n      scheme      max |u|      max |v|\n",
      steps);
  auto scratch = std::make_unique<Block>();
  for (Scheme sc : schemes) {
    Parameters p;
    p.amplitude = 0.0f;
    p.scheme = sc;
    Flow f(p);
    initial_state(p, *f.state);
    f.steps(1, steps);
    say("  %10s   %.3e    %.3e\n", scheme_label(sc), largest(f.state->uh, *scratch),
        largest(f.state->vh, *scratch));
  }
}

}  // namespace

void rest(const Settings&) { rest_part(1000); }

}  // namespace measure
