// Implicit viscous diffusion of the velocity, and the diffusion step in y that
// the density shares with it.
#pragma once

#include <array>
#include <span>

#include "common/def.hpp"
#include "common/parameters.hpp"
#include "parallel/solvers.hpp"

namespace strat {

// One diffusion step in y of a field f, column by column, for every
// wavenumber k of a column (kk = k*k, ν = ni, θ = theta):
//   explicit half, rows 2..n-1, upward in place (row j-1 already updated):
//     f(j) <- f(j) - θ·dt·ν·(kk·f(j) - (f(j+1) - 2f(j) + f(j-1))/dy²)
//   implicit half, the full dt (not θ of it), wall rows kept as they are:
//     -dt·ν/dy²·f(j-1) + ((kk + 2/dy²)·dt·ν + 1)·f(j) - dt·ν/dy²·f(j+1) = rhs(j)
// The density diffuses in the same way with κ in place of ν (DiffusionWeights,
// parameters.hpp).

// The implicit systems of this process's columns and the explicit half's
// weight, for one diffusivity; the same for the whole run.
struct DiffusionSystems {
  ColumnSystems columns;
  std::vector<float> kk = std::vector<float>(cols);  // squared wavenumber of each local column
  float explicit_half = 0.0f;                        // θ·dt·ν (or κ)
};
// Sets them for the columns that process rank holds after the transpose. The
// end rows keep the wall values, or with insulating say x(1) = x(2) and
// x(n) = x(n-1): nothing passes the walls, whose rows repeat their neighbours
// (the right-hand side of an end row is then 0).
void set_diffusion_systems(int rank, const DiffusionWeights& w, DiffusionSystems& s,
                           bool insulating = false);

// What a diffusion step works with: the systems of the velocity and of the
// density, and the transposes' send and receive buffers of the stand-alone
// forms below (the time step brings its own).
struct DiffusionWork {
  DiffusionSystems systems;  // the velocity's, with ν
  Block& packed_u;
  Block& packed_v;
  Block& arrived_u;
  Block& arrived_v;
  // The density's, with κ: the velocity's when κ's weights are ν's bit for bit
  // (as in the standard run), its own otherwise.
  bool density_shares = true;
  DiffusionSystems own_density{};
  const DiffusionSystems& density() const { return density_shares ? systems : own_density; }
};

// One diffusion step of uh and vh, one tridiagonal solve in y per wavenumber;
// the wall rows keep their values. Collective (transposes). Stand-alone form:
// the time step does this work in diffuse_exchanged; tests and the bench call it.
void diffusion(Block& uh, Block& vh, DiffusionWork& w);

// Sets the velocity's and the density's systems of w from the run's coefficients.
void set_diffusion_systems(int rank, const Coefficients& c, DiffusionWork& w);

// Explicit half of the step on one column of squared wavenumber kk with weight
// θ·dt·ν (or κ), in place and upward: rows 2..n-1 (1-based) change, the wall
// rows 1 and n do not.
void diffusion_sweep(std::span<cf> col, float kk, float explicit_half);

// Interior diagonal of the implicit system of a column of squared wavenumber kk.
float diffusion_diagonal(float kk, const DiffusionWeights& w);

// The diffusion step of a field that has been packed for the transpose
// (transpose.hpp): it goes to columns in arrived, each column gets the explicit
// half and the solve as in diffusion, and the rows come back into f. packed is
// used up. half: the explicit half's neighbours (solvers.hpp), the standard
// scheme's by default. Collective (two transposes).
void diffuse_packed(Block& packed, Block& arrived, Block& f, const DiffusionSystems& s,
                    ExplicitHalf half = ExplicitHalf::in_place);

// The same for a field whose own piece is already where it arrives, in there
// (exchange_others, transpose.hpp). The columns are diffused in there and go
// back; the other processes' pieces of the rows arrive in back and the own
// piece stays in there: unpack_rows(back, &there, f) gives the rows.
void diffuse_exchanged(const Block& packed, Block& there, Block& back, const DiffusionSystems& s);
// The same for the two velocity components, with diffusion's order of
// transposes.
void diffuse_exchanged(const Block& packed_u, const Block& packed_v, Block& there_u, Block& there_v,
                       Block& back_u, Block& back_v, const DiffusionSystems& s);

}  // namespace strat
