// Exchange of a block's edge rows with the neighbouring processes.
#pragma once

#include "common/def.hpp"

namespace strat {

// Fills lower_bc with the last local row of f on rank - 1 and upper_bc with the
// first local row of f on rank + 1. A buffer with no neighbour behind it (below
// the bottom wall, above the top wall) is left untouched.
void exchange_rows(const Block& f, Row& lower_bc, Row& upper_bc);

}  // namespace strat
