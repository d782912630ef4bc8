// Shared field arrays, grids, wavenumbers and the initial state.
#pragma once

#include <random>
#include <vector>

#include "common/def.hpp"
#include "common/parameters.hpp"

namespace strat {

// Physical fields, in row layout.
extern Block u, v, rho, p;
// i times the wavenumber of each element's x index, the same in every row.
extern Block ik;
// Coordinates of every grid point of this process's rows.
extern RealBlock x, y;
// Makes the fields above, and the wavenumbers behind ik, again on the run's grid (set_grid).
void make_grid_fields();

// Element i (1-based) is i*dx; empty for s <= 0.
std::vector<float> xgrid(int s);
// Element i (1-based) is i*dy; empty for s <= 0.
std::vector<float> ygrid(int s);
// Element i (1-based) is i-1 for i <= s/2 and i-1-s above; empty for s <= 0.
std::vector<float> wave_num(int s);

// Fluid at rest with density 1, except a lighter bottom wall row and a heavier
// top wall row: 1 -+ p.amplitude times a draw of a generator seeded from the
// rank and p.seed.
void initialization(Block& u, Block& v, Block& rho, Block& ik, RealBlock& x, RealBlock& y,
                    const Parameters& p);

// The generator behind the initial perturbation: std::mt19937 seeded through
// std::seed_seq with 12 copies of rank*86345 + seed (modulo 2^32; the standard
// run's seed is 23456), each draw the top 24 bits of one output scaled into
// [0, 1).
class Perturbation {
 public:
  Perturbation(int rank, std::uint32_t seed);
  float draw();

 private:
  std::mt19937 gen_;
};

}  // namespace strat
