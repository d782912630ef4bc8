// Viscous diffusion of whole blocks on the build's processes: wall rows, the decay of
// each wavenumber, and columns solved in place with their own wavenumber.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "numerics/diff.hpp"
#include "parallel/solvers.hpp"
#include "support.hpp"

using namespace strat;
using namespace strat::testing;
using namespace strat::defaults;  // the standard run's physics, as workspace() has it

namespace {

TEST(Diffusion, KeepsWallRowsAndDampsEachWavenumberByItsOwnFactor) {
  // uh is flat in y between the walls, its wall rows are arbitrary; vh is
  // arbitrary everywhere.
  auto uh = zero_block(), vh = zero_block(), uh0 = zero_block(), vh0 = zero_block();
  const auto level = [](int i) { return cf{1.0f + 0.001f * static_cast<float>(i), -0.5f}; };
  for (int e = 0; e < bs; ++e) {
    const int g = global_row(e), i = e % nx;
    (*uh)[e] = g == 1 || g == ny ? scrambled(g, i, 1) : level(i);
    (*vh)[e] = scrambled(g, i, 2);
  }
  *uh0 = *uh;
  *vh0 = *vh;
  diffusion(*uh, *vh, workspace().diffusion);

  bool walls = true, decay = true;
  double worst = 0.0;
  for (int e = 0; e < bs; ++e) {
    const int g = global_row(e), i = e % nx;
    if (g == 1 || g == ny) {
      walls &= same_bits((*uh)[e], (*uh0)[e]) && same_bits((*vh)[e], (*vh0)[e]);
    } else if (g > 20 && g < ny - 20) {
      // Away from the walls the upward sweep settles where each row's change
      // feeds the next: 1 - w*k^2/(1 - w/dy2) with w = theta*dt*ni (a sweep on
      // the old values would give 1 - w*k^2); the implicit solve divides by
      // 1 + dt*ni*k^2. k = 0 keeps the level.
      const double kk = static_cast<double>(wavenumber(i)) * wavenumber(i);
      const double nu_dt = static_cast<double>(dt) * static_cast<double>(ni);
      const double w = 0.5 * nu_dt;
      const double factor = (1.0 - w * kk / (1.0 - w / dy2)) / (1.0 + nu_dt * kk);
      const std::complex<double> want = factor * std::complex<double>(level(i));
      // Relative to the level the step starts from: on grids finer than the
      // standard one the factor passes through zero at high wavenumbers.
      const double err = std::abs(std::complex<double>((*uh)[e]) - want) /
                         std::abs(std::complex<double>(level(i)));
      worst = std::max(worst, err);
      decay &= err < 2e-6;
    }
  }
  EXPECT_TRUE(walls) << "rank " << rank;
  EXPECT_TRUE(decay) << "rank " << rank << " worst relative error " << worst;
  EXPECT_TRUE(all_ranks(walls && decay));
}

TEST(Diffusion, SolvesEveryColumnWithItsOwnWavenumberAndRows) {
  // Unit spikes in single columns: each must come back as the sweep and
  // solve of that column alone, at the same global rows, with nothing leaking
  // into other columns. Columns across the ranks, including the zero, the
  // last positive, the Nyquist and the last wavenumber; rows on both sides of
  // the first process boundary (on one process, the middle of the grid) and
  // next to the walls. The positions scale with the grid from those of the
  // standard one.
  struct Spike {
    bool in_uh;
    int i;   // 0-based x index
    int g0;  // 1-based global row of the spike
  };
  const int at300x = 300 * nx / 1024, at300y = 300 * ny / 1024, at700x = 700 * nx / 1024;
  const int boundary = nproc > 1 ? rows : ny / 2;  // the last row below it
  const Spike spikes[] = {{true, 0, at300y},        {false, 0, 770 * ny / 1024},
                          {true, at300x, boundary}, {false, nx / 2 - 1, boundary + 1},
                          {true, nx / 2, 3},        {false, at700x, 1000 * ny / 1024},
                          {true, nx - 1, ny - 2}};
  auto uh = zero_block(), vh = zero_block();
  for (const Spike& s : spikes) {
    Block& f = s.in_uh ? *uh : *vh;
    if ((s.g0 - 1) / rows == rank) f[((s.g0 - 1) % rows) * nx + s.i] = cf{1.0f, -2.0f};
  }
  diffusion(*uh, *vh, workspace().diffusion);

  // The same column on its own.
  auto a = std::make_unique<RealColumn>(), b = std::make_unique<RealColumn>(),
       c = std::make_unique<RealColumn>();
  const float off = -dt * ni / dy2;
  const DiffusionWeights nu{theta * dt * ni, dt * ni, off};
  a->fill(off);
  c->fill(off);
  (*a)[0] = (*a)[ny - 1] = (*c)[0] = (*c)[ny - 1] = 0.0f;
  auto column = std::make_unique<Column>();
  auto solved = std::make_unique<Column>();

  bool ok = true;
  auto seen = zero_block();  // marks the elements a spike's column accounts for
  for (const Spike& s : spikes) {
    column->fill(cf{0.0f, 0.0f});
    (*column)[s.g0 - 1] = cf{1.0f, -2.0f};
    const float kk = static_cast<float>(wavenumber(s.i) * wavenumber(s.i));
    diffusion_sweep(*column, kk, nu.explicit_half);
    b->fill(diffusion_diagonal(kk, nu));
    (*b)[0] = (*b)[ny - 1] = 1.0f;
    tridiag(*column, *solved, *a, *b, *c);
    const Block& f = s.in_uh ? *uh : *vh;
    for (int j = 0; j < rows; ++j) {
      const int e = j * nx + s.i;
      ok &= same_bits(f[e], (*solved)[rank * rows + j]);
      if (s.in_uh)
        (*seen)[e] = cf{1.0f, 0.0f};
      else
        (*seen)[e] += cf{0.0f, 1.0f};
    }
    ok &= (*solved)[s.g0 - 1] != cf(0.0f, 0.0f);
  }
  for (int e = 0; e < bs; ++e) {
    if ((*seen)[e].real() == 0.0f) ok &= (*uh)[e] == cf(0.0f, 0.0f);
    if ((*seen)[e].imag() == 0.0f) ok &= (*vh)[e] == cf(0.0f, 0.0f);
  }
  EXPECT_TRUE(ok) << "rank " << rank;
  EXPECT_TRUE(all_ranks(ok));
}

}  // namespace
