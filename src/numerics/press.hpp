// Pressure Poisson solve and the pressure-gradient correction.
#pragma once

#include <span>

#include "common/def.hpp"
#include "common/parameters.hpp"
#include "parallel/solvers.hpp"

namespace strat {

// The projection, per x-wavenumber k (ik the product by i*k):
//   pressure         (-k² + d²/dy²) p = (ik*u + dv/dy) * (1/dt), with
//                    dv/dy = (v(j+1) - v(j-1))/(2dy) inside, and at the walls the
//                    one-sided (4v(2) - v(3) - 3v(1))/(2dy) and (3v(n) - 4v(n-1) + v(n-2))/(2dy);
//                    zero normal gradient at both walls, and p = 0 below the
//                    bottom wall for k = 0, which fixes the free mean
//   update_pressure  u <- u - (dt*ik)*p, v <- v - dt*(p(j+1) - p(j-1))/(2dy),
//                    no change of v in the wall rows and of u in the wall rows
//                    as update_pressure's rank tests have it (correct_row)

// What the pressure works with: its column systems, the same for the whole run,
// the transposes' send and receive buffers, the neighbours' edge rows of vh and
// ph, and the run's coefficients it takes (parameters.hpp).
struct PressureWork {
  ColumnSystems systems;
  Block& packed;   // the pieces that leave
  Block& arrived;  // the columns as they arrive
  Block& back;     // in pressure_step, the pressure's rows as they come back
  Row lower_v, upper_v, lower_p, upper_p;
  float dt = 0.0f;      // the correction's weight
  float inv_dt = 0.0f;  // 1/dt, the divergence's factor
  float gdt = 0.0f;     // g*dt, the buoyancy in pressure_step's pass
};
// Sets the systems for the columns that process rank holds after the
// transpose, and the coefficients from c.
void set_pressure_systems(int rank, const Coefficients& c, PressureWork& w);

// Solves for ph, per wavenumber, from the divergence of (uh, vh) divided by dt,
// with zero normal gradient at the walls. Collective (exchange, transposes).
// Stand-alone form: the time step does this in pressure_step; for the tests and
// the bench.
void pressure(const Block& uh, const Block& vh, Block& ph, const Block& ik, PressureWork& w);

// Subtracts dt times the gradient of ph from (uh, vh), leaving the wall rows.
// Stand-alone form, for the tests and the bench.
void update_pressure(Block& uh, Block& vh, const Block& ph, const Block& ik, PressureWork& w);

// update_pressure followed by update_density (scalar.hpp), in one pass over
// the blocks and with the same values as the two calls. For the tests.
void update_pressure_and_density(Block& uh, Block& vh, const Block& ph, const Block& ik,
                                 const Block& rhoh, PressureWork& w);

// The time step's work on the velocity after its diffusion, which left u and v
// in packed order: the other processes' pieces in back_u, back_v, the own
// pieces in own_u, own_v (diffuse_exchanged, diff.hpp). The same values as
// unpack_rows into uh and vh, then pressure, update_pressure and update_density;
// but the divergence and the correction read the velocity's rows where they
// are, so that uh and vh are written once, corrected, and ph once. Collective.
void pressure_step(const Block& back_u, const Block& own_u, const Block& back_v, const Block& own_v,
                   Block& uh, Block& vh, Block& ph, const Block& ik, const Block& rhoh,
                   PressureWork& w);

// Right-hand side of the pressure equation in row layout: the divergence of
// (uh, vh) times inv_dt = 1/dt. lower_bc and upper_bc hold the neighbours' edge
// rows of vh; the wall rows take one-sided differences instead.
void scaled_divergence(const Block& uh, const Block& vh, const Block& ik, const Row& lower_bc,
                       const Row& upper_bc, float inv_dt, Block& div);

// Off-diagonals of every pressure system, the same for all columns.
void pressure_off_diagonals(std::span<float> a, std::span<float> c);

// Diagonal of the pressure system of wavenumber kw, wall rows included.
void pressure_diagonal(int kw, std::span<float> b);

}  // namespace strat
