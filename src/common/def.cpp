// Definitions of the shared scalars.
#include "common/def.hpp"

namespace strat {

int rank = 0;
int nproc = 0;
int ierr = 0;
float tstart = 0.0f, tfinish = 0.0f, telapsed = 0.0f;

}  // namespace strat
