// Helpers of the tests on several ranks.
#pragma once

#include <mpi.h>

#include <memory>

#include "def.hpp"

namespace strat::testing {

// True on every rank when ok holds on every rank; assert on this, never on a
// rank's own verdict, so that no rank leaves a collective early.
inline bool all_ranks(bool ok) {
  int in = ok ? 1 : 0, out = 0;
  MPI_Allreduce(&in, &out, 1, MPI_INT, MPI_LAND, MPI_COMM_WORLD);
  return out != 0;
}

inline std::unique_ptr<Block> zero_block() { return std::make_unique<Block>(); }

}  // namespace strat::testing
