// Grids, wavenumbers and the generator of the initial perturbation.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "init.hpp"

using namespace strat;

namespace {

TEST(Grids, WavenumbersFollowTheTransformOrder) {
  const std::vector<float> k = wave_num(1024);
  ASSERT_EQ(k.size(), 1024u);
  EXPECT_EQ(k[0], 0.0f);
  EXPECT_EQ(k[511], 511.0f);
  EXPECT_EQ(k[512], -512.0f);
  EXPECT_EQ(k[1023], -1.0f);
  EXPECT_EQ(wave_num(5), (std::vector<float>{0, 1, -3, -2, -1}));
  for (int s : {0, -3}) {
    EXPECT_TRUE(wave_num(s).empty());
    EXPECT_TRUE(xgrid(s).empty());
    EXPECT_TRUE(ygrid(s).empty());
  }
}

TEST(Grids, CoordinatesStartOneSpacingFromZero) {
  const std::vector<float> xs = xgrid(n);
  const std::vector<float> ys = ygrid(n);
  EXPECT_EQ(xs[0], dx);
  EXPECT_EQ(ys[n / 4], static_cast<float>(n / 4 + 1) * dy);  // ys[256] in the standard run
  // n*dx is exact when n is a power of two, as 1024 is.
  if (std::has_single_bit(static_cast<unsigned>(n))) {
    EXPECT_EQ(xs[n - 1], lx);
  } else {
    EXPECT_FLOAT_EQ(xs[n - 1], lx);
  }
}

TEST(Perturbation, DrawsLieInTheUnitIntervalAndRepeatPerRank) {
  Perturbation a(0), b(0), c(3);
  bool differs = false;
  for (int i = 0; i < 100000; ++i) {
    const float r = a.draw();
    ASSERT_GE(r, 0.0f);
    ASSERT_LT(r, 1.0f);
    ASSERT_EQ(r, b.draw());
    differs |= r != c.draw();
  }
  EXPECT_TRUE(differs);
}

}  // namespace
