// The program with a stand-in time step for the blow-up test: the state stays
// still until one process's density turns into NaN midway between the second
// and third snapshots (step 250 on rank 2 in the standard run).
#include <algorithm>
#include <limits>

#include "run.hpp"

namespace {

using namespace strat;

void still_then_nan(State& s, const Block& /*ik*/, const Clock& clock, Workspace& /*ws*/,
                    SchemeWork& /*work*/) {
  if (clock.step() == 2 * plot_freq + plot_freq / 2 && rank == procs / 2)
    s.rhoh[std::min(5, rows - 1) * nx + 7] = cf{std::numeric_limits<float>::quiet_NaN(), 0.0f};
}

}  // namespace

int main(int argc, char** argv) { return strat::run(argc, argv, still_then_nan); }
