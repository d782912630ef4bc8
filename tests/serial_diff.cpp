// The column pieces of the viscous diffusion: the upward explicit sweep and the
// implicit diagonal.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "common/parameters.hpp"
#include "numerics/diff.hpp"

using namespace strat;

namespace {

using Column = strat::Column;

// The velocity's weights in the standard run.
const DiffusionWeights nu = coefficients(Parameters{}).velocity;

TEST(DiffusionSweep, UnitSpikeSpreadsUpwardThroughUpdatedRows) {
  if (!standard_grid()) GTEST_SKIP() << "values worked out for the standard 1024-point grid";
  // 1-based rows of the spike; values below are those of an upward in-place
  // sweep. A sweep on the old values would give 0.948124 at j0 and 0.0259382
  // at j0 +- 1 with nothing beyond.
  for (const int j0 : {3, 500, 1021}) {
    auto col = std::make_unique<Column>();
    const int s = j0 - 1;         // 0-based
    (*col)[s] = cf{1.0f, -1.0f};  // the imaginary part is swept like the real part
    diffusion_sweep(*col, 0.0f, nu.explicit_half);

    const struct {
      int offset;
      float value;
    } expected[] = {{-1, 0.0259382f}, {0, 0.948796f}, {1, 0.0246101f}, {2, 0.000638342f}};
    for (const auto& x : expected) {
      if (s + x.offset > ny - 2) continue;  // beyond the last swept row
      const cf got = (*col)[s + x.offset];
      EXPECT_NEAR(got.real(), x.value, 2e-6f * x.value) << "j0=" << j0 << " offset " << x.offset;
      EXPECT_EQ(got.imag(), -got.real()) << "j0=" << j0 << " offset " << x.offset;
    }
    for (int j = 0; j < s - 1; ++j)
      ASSERT_EQ((*col)[j], cf(0.0f, 0.0f)) << "j0=" << j0 << " row " << j + 1;
    // Above the spike each row carries about 0.026 of the one below, down to
    // the last normal float and then to zero.
    int last_nonzero = s;
    for (int j = s + 3; j < ny - 1; ++j) {
      const float prev = (*col)[j - 1].real(), cur = (*col)[j].real();
      if (cur == 0.0f) continue;
      last_nonzero = j;
      if (prev > 1e-30f) {
        EXPECT_NEAR(cur / prev, 0.026f, 0.001f) << "j0=" << j0 << " row " << j + 1;
      }
    }
    if (j0 == 500) {
      EXPECT_EQ(last_nonzero + 1, 528);
    }
    EXPECT_EQ((*col)[ny - 1], cf(0.0f, 0.0f)) << "the top wall row is not swept";
  }
}

TEST(DiffusionSweep, LeavesWallRowsAndUsesTheWavenumber) {
  auto col = std::make_unique<Column>();
  col->fill(cf{2.0f, 0.5f});
  (*col)[0] = cf{7.0f, -3.0f};
  (*col)[ny - 1] = cf{-5.0f, 1.0f};
  auto flat = std::make_unique<Column>(*col);
  diffusion_sweep(*flat, 0.0f, nu.explicit_half);
  diffusion_sweep(*col, 4.0f, nu.explicit_half);
  EXPECT_EQ((*col)[0], cf(7.0f, -3.0f));
  EXPECT_EQ((*col)[ny - 1], cf(-5.0f, 1.0f));
  EXPECT_EQ((*flat)[0], cf(7.0f, -3.0f));
  EXPECT_EQ((*flat)[ny - 1], cf(-5.0f, 1.0f));
  // Far from the walls a flat column only feels the -k^2 part.
  EXPECT_EQ((*flat)[ny / 2], cf(2.0f, 0.5f));
  EXPECT_LT(std::abs((*col)[ny / 2]), std::abs(cf(2.0f, 0.5f)));
}

TEST(DiffusionDiagonal, CarriesTheFullStepWeight) {
  if (!standard_grid()) GTEST_SKIP() << "values worked out for the standard 1024-point grid";
  const struct {
    float kk;
    float b;
  } cases[] = {{0.0f, 1.1037529f}, {262144.0f, 1.6157529f}, {1.0f, 1.1037548f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(diffusion_diagonal(c.kk, nu), c.b) << "kk=" << c.kk;
}

}  // namespace
