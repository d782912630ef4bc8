// Helpers of the tests on several ranks.
#pragma once

#include <mpi.h>

#include <cstdint>
#include <cstring>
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

// A value in [-1, 1] x [-1, 1] that differs from element to element and from
// rank to rank: g a global row, i an x index, salt one per field.
inline cf scrambled(int g, int i, int salt) {
  std::uint32_t h = static_cast<std::uint32_t>(g * 7919 + i * 104729 + salt * 15485863);
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return cf{static_cast<float>(h % 2001) / 1000.0f - 1.0f,
            static_cast<float>((h >> 11) % 2001) / 1000.0f - 1.0f};
}

inline bool same_bits(cf a, cf b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace strat::testing
