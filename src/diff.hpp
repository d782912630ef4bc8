// Implicit viscous diffusion of the velocity, and the diffusion step in y that
// the density shares with it.
#pragma once

#include <span>

#include "def.hpp"

namespace strat {

// One diffusion step of uh and vh, one tridiagonal solve in y per wavenumber;
// the wall rows keep their values. Collective (transposes).
void diffusion(Block& uh, Block& vh);

// Explicit half of the step on one column of squared wavenumber kk, in place and
// upward: rows 2..1023 (1-based) change, the wall rows 1 and 1024 do not.
void diffusion_sweep(std::span<cf, n> col, float kk);

// Interior diagonal of the implicit system of a column of squared wavenumber kk.
float diffusion_diagonal(float kk);

// The diffusion step of a field that has been packed for the transpose
// (fft.hpp): it goes to columns, each column gets the explicit half and the
// solve as in diffusion, and the rows come back into f. packed is used up.
// Collective (two transposes).
void diffuse_packed(Block& packed, Block& f);

// The same for a field whose own piece is already where it arrives, in there
// (exchange_others, fft.hpp). The columns are diffused in there and go back;
// the other processes' pieces of the rows arrive in back and the own piece
// stays in there: unpack_rows(back, &there, f) gives the rows.
void diffuse_exchanged(const Block& packed, Block& there, Block& back);
// The same for the two velocity components, with diffusion's order of
// transposes.
void diffuse_exchanged(const Block& packed_u, const Block& packed_v, Block& there_u,
                       Block& there_v, Block& back_u, Block& back_v);

}  // namespace strat
