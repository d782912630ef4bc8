// The pieces of the density's implicit diffusion that act on one column.
#include <gtest/gtest.h>

#include <array>

#include "common/parameters.hpp"
#include "numerics/diff.hpp"

using namespace strat;

namespace {

// The density's weights in the standard run, formed from κ.
const DiffusionWeights kappa = coefficients(Parameters{}).density;

TEST(DensityColumn, HalfSweepCarriesASpikeUpwardInPlace) {
  if (!standard_grid()) GTEST_SKIP() << "values worked out for the standard 1024-point grid";
  // Rows are 1-based here. The spike (1, -1) must give the same numbers in both parts.
  for (const int j0 : {3, 500, 1021}) {
    Column col{};
    col[j0 - 1] = cf(1.0f, -1.0f);
    diffusion_sweep(col, 0.0f, kappa.explicit_half);
    const auto at = [&](int row) { return col[row - 1]; };
    EXPECT_NEAR(at(j0 - 1).real(), 0.0259382f, 3e-8f) << j0;
    EXPECT_NEAR(at(j0).real(), 0.948796f, 1e-6f) << j0;
    EXPECT_NEAR(at(j0 + 1).real(), 0.0246101f, 3e-8f) << j0;
    EXPECT_NEAR(at(j0 + 2).real(), 0.000638342f, 3e-10f) << j0;
    for (int row = 1; row <= ny; ++row) {
      EXPECT_EQ(at(row).imag(), -at(row).real()) << j0 << " row " << row;
      if (row < j0 - 1) {
        EXPECT_EQ(at(row), cf(0.0f, 0.0f)) << j0 << " row " << row;
      }
    }
    EXPECT_EQ(at(ny), cf(0.0f, 0.0f)) << "the top end row is not swept";
    if (j0 == 500) {
      // Decays by about 0.026 a row until it underflows.
      EXPECT_NE(at(528), cf(0.0f, 0.0f));
      for (int row = 529; row <= ny; ++row) EXPECT_EQ(at(row), cf(0.0f, 0.0f)) << row;
    }
  }
}

TEST(DensityColumn, EndRowsAreLeftAlone) {
  Column col;
  col.fill(cf(0.0f, 0.0f));
  col[0] = cf(5.0f, 2.0f);
  col[ny - 1] = cf(-3.0f, 7.0f);
  diffusion_sweep(col, 262144.0f, kappa.explicit_half);
  EXPECT_EQ(col[0], cf(5.0f, 2.0f));
  EXPECT_EQ(col[ny - 1], cf(-3.0f, 7.0f));
  // The wall values reach their neighbours through the second difference.
  EXPECT_NE(col[1], cf(0.0f, 0.0f));
  EXPECT_NE(col[ny - 2], cf(0.0f, 0.0f));
}

TEST(DensityColumn, DiagonalCarriesTheFullKappaDt) {
  if (!standard_grid()) GTEST_SKIP() << "values worked out for the standard 1024-point grid";
  EXPECT_EQ(diffusion_diagonal(0.0f, kappa), 1.1037529f);       // kw = 0
  EXPECT_EQ(diffusion_diagonal(262144.0f, kappa), 1.6157529f);  // kw = -512
}

}  // namespace
