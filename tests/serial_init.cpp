// Grids, wavenumbers and the generator of the initial perturbation.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "numerics/init.hpp"

using namespace strat;

namespace {

// Entry j is j below n/2 and j - n from there on, with n/2 rounded down. For n = 5 that is 2, so
// index 2 already holds 2 - 5 = -3.
TEST(Grids, WavenumbersFollowTheTransformOrder) {
  const std::vector<float> k = wave_num(1024);
  ASSERT_EQ(k.size(), 1024u);
  EXPECT_EQ(k[0], 0.0f);
  EXPECT_EQ(k[511], 511.0f);
  EXPECT_EQ(k[512], -512.0f);
  EXPECT_EQ(k[1023], -1.0f);
  EXPECT_EQ(wave_num(5), (std::vector<float>{0, 1, -3, -2, -1}));
  // A size of zero or less gives an empty vector.
  for (int s : {0, -3}) {
    EXPECT_TRUE(wave_num(s).empty());
    EXPECT_TRUE(xgrid(s).empty());
    EXPECT_TRUE(ygrid(s).empty());
  }
}

// Index i holds (i + 1) times the spacing, so the first point is dx rather than 0 and the last one
// is the full length lx.
TEST(Grids, CoordinatesStartOneSpacingFromZero) {
  const std::vector<float> xs = xgrid(nx);
  const std::vector<float> ys = ygrid(ny);
  EXPECT_EQ(xs[0], dx);
  EXPECT_EQ(ys[ny / 4], static_cast<float>(ny / 4 + 1) * dy);  // ys[256] in the standard run
  // n*dx is exact when n is a power of two, as 1024 is.
  if (std::has_single_bit(static_cast<unsigned>(nx))) {
    EXPECT_EQ(xs[nx - 1], lx);
  } else {
    EXPECT_FLOAT_EQ(xs[nx - 1], lx);
  }
}

// a and b share rank and seed and must agree draw by draw; c differs in rank alone.
TEST(Perturbation, DrawsLieInTheUnitIntervalAndRepeatPerRank) {
  Perturbation a(0, defaults::seed), b(0, defaults::seed), c(3, defaults::seed);
  bool differs = false;
  for (int i = 0; i < 100000; ++i) {
    const float r = a.draw();
    ASSERT_GE(r, 0.0f);
    // 1 itself is excluded, which rounding a draw just below 1 to float could otherwise produce.
    ASSERT_LT(r, 1.0f);
    ASSERT_EQ(r, b.draw());
    // |= does not short-circuit, so c advances on every pass and stays in step with a.
    differs |= r != c.draw();
  }
  EXPECT_TRUE(differs);
}

TEST(Perturbation, RankAndSeedMeetInOneNumber) {
  // rank*86345 + seed, modulo 2^32, is all the generator starts from.
  struct Case {
    int rank_a;
    std::uint32_t seed_a;
    int rank_b;
    std::uint32_t seed_b;
  };
  // In the last case 2*86345 + 4294967295 wraps to 172689, the same as rank 0 with seed 2*86345 -
  // 1.
  const Case cases[] = {{1, defaults::seed, 0, defaults::seed + 86345u},
                        {3, 0u, 0, 3u * 86345u},
                        {2, 4294967295u, 0, 2u * 86345u - 1u}};
  for (const Case& c : cases) {
    Perturbation a(c.rank_a, c.seed_a), b(c.rank_b, c.seed_b);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(a.draw(), b.draw()) << c.rank_a << " " << c.seed_a;
  }
}

}  // namespace
