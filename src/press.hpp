// Pressure Poisson solve and the pressure-gradient correction.
#pragma once

#include <span>

#include "def.hpp"

namespace strat {

// Solves for ph, per wavenumber, from the divergence of (uh, vh) divided by dt,
// with zero normal gradient at the walls. Collective (exchange, transposes).
void pressure(const Block& uh, const Block& vh, Block& ph, const Block& ik);

// Subtracts dt times the gradient of ph from (uh, vh), leaving the wall rows.
void update_pressure(Block& uh, Block& vh, const Block& ph, const Block& ik);

// update_pressure followed by update_density (scalar.hpp), in one pass over
// the blocks and with the same values as the two calls.
void update_pressure_and_density(Block& uh, Block& vh, const Block& ph, const Block& ik,
                                 const Block& rhoh);

// The time step's work on the velocity after its diffusion, which brought u
// and v back into arrived_u and arrived_v but did not unpack them (fft.hpp):
// the same values as unpack_rows into uh and vh, then pressure,
// update_pressure and update_density. The divergence is formed from the rows
// as they are unpacked and the pressure corrects them as it is unpacked, so
// that uh, vh and ph are each written once and not read back. Collective.
void pressure_step(const Block& arrived_u, const Block& arrived_v, Block& uh, Block& vh,
                   Block& ph, const Block& ik, const Block& rhoh);

// Right-hand side of the pressure equation in row layout: the divergence of
// (uh, vh) times 1/dt. lower_bc and upper_bc hold the neighbours' edge rows of
// vh; the wall rows take one-sided differences instead.
void scaled_divergence(const Block& uh, const Block& vh, const Block& ik, const Row& lower_bc,
                       const Row& upper_bc, Block& div);

// Off-diagonals of every pressure system, the same for all columns.
void pressure_off_diagonals(std::span<float, n> a, std::span<float, n> c);

// Diagonal of the pressure system of wavenumber kw, wall rows included.
void pressure_diagonal(int kw, std::span<float, n> b);

}  // namespace strat
