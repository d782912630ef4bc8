// Derived constants and the index conventions shared by every module.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "def.hpp"
#include "init.hpp"

using namespace strat;

namespace {

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

TEST(Constants, DerivedValuesHaveTheirSinglePrecisionBits) {
  struct Case {
    const char* name;
    float value;
    std::uint32_t expected;
    bool follows_grid;  // pinned for the standard grid only
  };
  const Case cases[] = {
      {"2*dy", 2.0f * dy, 0x3C490FDBu, true},
      {"dy2", dy2, 0x381DE9E7u, true},
      {"g*dt", g * dt, 0x3CA0BA20u, false},
      {"kappa*dt", kappa * dt, 0x3603126Fu, false},
      {"theta*kappa*dt", theta * kappa * dt, 0x3583126Fu, false},
      {"-kappa*dt/dy2", -kappa * dt / dy2, 0xBD547C65u, true},
      {"2/dy2", 2.0f / dy2, 0x474F817Au, true},
      {"1/dy2", 1.0f / dy2, 0x46CF817Au, true},
      {"1/dt", 1.0f / dt, 0x43F9FFFFu, false},
      {"theta*dt*ni", theta * dt * ni, 0x3583126Fu, false},
      {"dt*ni", dt * ni, 0x3603126Fu, false},
      {"-dt*ni/dy2", -dt * ni / dy2, 0xBD547C65u, true},
  };
  for (const Case& c : cases) {
    if (standard_grid || !c.follows_grid) {
      EXPECT_EQ(bits(c.value), c.expected) << c.name;
    }
  }
  if (standard_grid) {
    // dy2 differs in the last place from the float nearest to (2*pi/1024)^2.
    EXPECT_NE(dy2, static_cast<float>((2.0 * 3.14159265358979323846 / 1024) *
                                      (2.0 * 3.14159265358979323846 / 1024)));
  }
  if (standard_grid && procs == 4) {
    EXPECT_EQ(bs, 262144);
  }
  EXPECT_EQ(sizeof(run_type) - 1, 4u);
  EXPECT_EQ(run_type[3], ' ');
}

TEST(Constants, BlocksAreAlignedForFftw) {
  EXPECT_EQ(alignof(Block), 32u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&u) % 32, 0u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&sscr2) % 32, 0u);
  EXPECT_EQ(n * sizeof(cf) % 32, 0u);  // every row starts aligned too
}

}  // namespace
