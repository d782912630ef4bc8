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

// The time step's work on the velocity after its diffusion, which left u and v
// in packed order: the other processes' pieces in back_u, back_v, the own
// pieces in own_u, own_v (diffuse_exchanged, diff.hpp). The same values as
// unpack_rows into uh and vh, then pressure, update_pressure and update_density;
// but the divergence and the correction read the velocity's rows where they
// are, so that uh and vh are written once, corrected, and ph once. Collective.
void pressure_step(const Block& back_u, const Block& own_u, const Block& back_v,
                   const Block& own_v, Block& uh, Block& vh, Block& ph, const Block& ik,
                   const Block& rhoh);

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
