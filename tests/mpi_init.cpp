// The initial state as the build's processes make it together.
#include <gtest/gtest.h>

#include "init.hpp"
#include "support.hpp"

using namespace strat;
using namespace strat::testing;

namespace {


TEST(InitialState, RestingFluidWithPerturbedWallRows) {
  initialization(u, v, rho, ik, x, y);
  bool ok = true;
  for (int e = 0; e < bs; ++e) {
    const int global_row = rank * rows + e / n + 1;
    ok &= u[e] == cf(0.0f, 0.0f) && v[e] == cf(0.0f, 0.0f);
    ok &= rho[e].imag() == 0.0f;
    const float r = rho[e].real();
    if (global_row == 1)
      ok &= r > 0.5f && r <= 1.0f;
    else if (global_row == n)
      ok &= r >= 1.0f && r < 1.5f;
    else
      ok &= r == 1.0f;
    ok &= x[e] == static_cast<float>(e % n + 1) * dx;
    ok &= y[e] == static_cast<float>(global_row) * dy;
    const int i = e % n;
    ok &= ik[e].real() == 0.0f && ik[e].imag() == static_cast<float>(i < n / 2 ? i : i - n);
  }
  EXPECT_TRUE(ok) << "rank " << rank;
  EXPECT_TRUE(all_ranks(ok));
  EXPECT_EQ(ik[n / 2].imag(), static_cast<float>(-n / 2));  // -512 at x index 513
  // The wall rows really are perturbed, not left at 1.
  if (rank == 0) {
    EXPECT_NE(rho[0].real(), rho[1].real());
  }
  if (rank == nproc - 1) {
    EXPECT_NE(rho[bs - 1].real(), 1.0f);
  }
}

TEST(InitialState, IsTheSameOnEveryBuild) {
  initialization(u, v, rho, ik, x, y);
  auto first = strat::testing::zero_block();
  *first = rho;
  initialization(u, v, rho, ik, x, y);
  EXPECT_TRUE(all_ranks(*first == rho));
}

}  // namespace
