// The initial state as the build's processes make it together.
#include <gtest/gtest.h>

#include <cstdint>

#include "numerics/init.hpp"
#include "support.hpp"

using namespace strat;
using namespace strat::testing;

namespace {

TEST(InitialState, RestingFluidWithPerturbedWallRows) {
  initialization(u, v, rho, ik, x, y, Parameters{});
  bool ok = true;
  for (int e = 0; e < bs; ++e) {
    const int global_row = rank * rows + e / nx + 1;
    ok &= u[e] == cf(0.0f, 0.0f) && v[e] == cf(0.0f, 0.0f);
    ok &= rho[e].imag() == 0.0f;
    const float r = rho[e].real();
    if (global_row == 1)
      ok &= r > 0.5f && r <= 1.0f;
    else if (global_row == ny)
      ok &= r >= 1.0f && r < 1.5f;
    else
      ok &= r == 1.0f;
    ok &= x[e] == static_cast<float>(e % nx + 1) * dx;
    ok &= y[e] == static_cast<float>(global_row) * dy;
    const int i = e % nx;
    ok &= ik[e].real() == 0.0f &&
          ik[e].imag() == kscale * static_cast<float>(i < nx / 2 ? i : i - nx);
  }
  EXPECT_TRUE(ok) << "rank " << rank;
  EXPECT_TRUE(all_ranks(ok));
  EXPECT_EQ(ik[nx / 2].imag(), static_cast<float>(-nx / 2));  // -512 at x index 513
  // The wall rows really are perturbed, not left at 1.
  if (rank == 0) {
    EXPECT_NE(rho[0].real(), rho[1].real());
  }
  if (rank == nproc - 1) {
    EXPECT_NE(rho[bs - 1].real(), 1.0f);
  }
}

TEST(InitialState, IsTheSameOnEveryBuild) {
  initialization(u, v, rho, ik, x, y, Parameters{});
  auto first = strat::testing::zero_block();
  *first = rho;
  initialization(u, v, rho, ik, x, y, Parameters{});
  EXPECT_TRUE(all_ranks(*first == rho));
}

TEST(InitialState, AmplitudeAndSeedShapeTheWallRows) {
  // The wall rows are 1 -+ amplitude*draw, the draws from the generator of
  // rank and seed; the rest of the fluid is as in the standard run.
  struct Case {
    float amplitude;
    std::uint32_t seed;
  };
  const Case cases[] = {{0.5f, defaults::seed},
                        {0.125f, defaults::seed},
                        {0.5f, 7u},
                        {1.0f, 4294967295u},
                        {0.0f, 1u}};
  auto standard = strat::testing::zero_block();
  initialization(u, v, rho, ik, x, y, Parameters{});
  *standard = rho;
  for (const Case& c : cases) {
    Parameters p;
    p.amplitude = c.amplitude;
    p.seed = c.seed;
    initialization(u, v, rho, ik, x, y, p);
    Perturbation random(rank, c.seed);
    bool ok = true, as_standard = true;
    for (int e = 0; e < bs; ++e) {
      const int g = global_row(e);
      cf want = (*standard)[e];
      if (g == 1) want = cf{1.0f - c.amplitude * random.draw(), 0.0f};
      if (g == ny) want = cf{1.0f + c.amplitude * random.draw(), 0.0f};
      ok &= same_bits(rho[e], want);
      as_standard &= same_bits(rho[e], (*standard)[e]);
    }
    EXPECT_TRUE(all_ranks(ok)) << "amplitude " << c.amplitude << " seed " << c.seed;
    // Only the standard pair gives the standard wall rows.
    const bool is_standard = c.amplitude == 0.5f && c.seed == defaults::seed;
    EXPECT_EQ(all_ranks(as_standard), is_standard)
        << "amplitude " << c.amplitude << " seed " << c.seed;
  }
}

}  // namespace
