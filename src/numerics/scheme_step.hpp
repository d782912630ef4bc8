// The one signature of every scheme's step.
#pragma once

#include "common/def.hpp"
#include "common/model_time.hpp"
#include "common/state.hpp"
#include "numerics/workspace.hpp"

namespace strat {

// One step of a scheme: the state s from the clock's step before to the
// clock's step (model_time.hpp: the clock stands at the end of the step it
// makes), ik the product by i·k, the shared workspace ws and the scheme's own
// work (which must be that scheme's: scheme.hpp pairs them). Every scheme's
// step has this signature; the table in scheme.hpp names them. Collective.
using SchemeStep = void (*)(State& s, const Block& ik, const Clock& clock, Workspace& ws,
                            SchemeWork& work);

}  // namespace strat
