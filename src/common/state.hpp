// What a run carries from one step to the next, and the order a checkpoint keeps it in.
#pragma once

#include <array>

#include "common/def.hpp"

namespace strat {

// The explicit tendencies the transport keeps: this step's (current) and the
// one the next step's Adams-Bashforth update reads (previous), of uh, vh and
// rhoh.
struct Tendencies {
  Block& uc;
  Block& up;
  Block& vc;
  Block& vp;
  Block& sc;
  Block& sp;
};

// The blocks of a run's state in the order a checkpoint holds them: uh, vh,
// rhoh, ph, then the kept tendencies, current and previous, of uh (uc, up), vh
// (vc, vp) and rhoh (sc, sp). Together with the step number they are
// everything a step reads that an earlier step wrote (workspace.hpp: nothing
// else carries a value from step to step).
constexpr int state_block_count = 10;
using StateBlocks = std::array<Block*, state_block_count>;

// Everything a step reads and writes from step to step, in row-Fourier space:
// the velocity, the density, the pressure of the last step and the kept
// tendencies. Ten blocks (20 MiB per process in the standard run): made once
// where a run starts, on the heap (make_unique honours the blocks' alignment),
// never on the stack; every value starts at zero.
struct State {
  Block uh, vh, rhoh, ph;
  Block uc, up, vc, vp, sc, sp;

  Tendencies kept() { return {uc, up, vc, vp, sc, sp}; }

  // The blocks in a checkpoint's order.
  StateBlocks blocks() { return {&uh, &vh, &rhoh, &ph, &uc, &up, &vc, &vp, &sc, &sp}; }
};

}  // namespace strat
