// Derived constants and the index conventions shared by every module.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <string>

#include "common/def.hpp"
#include "common/parameters.hpp"
#include "common/state.hpp"
#include "numerics/init.hpp"

using namespace strat;

namespace {

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// The standard run's parameters as a run holds them: read through volatile
// copies, so that the compiler cannot fold what follows and the coefficients
// come from the run-time arithmetic, as in a run.
Parameters standard_at_run_time() {
  volatile float re = defaults::re, ni = defaults::ni, kappa = defaults::kappa, g = defaults::g,
                 dt = defaults::dt;
  Parameters p;
  p.re = re;
  p.ni = ni;
  p.kappa = kappa;
  p.g = g;
  p.dt = dt;
  return p;
}

TEST(Constants, DerivedValuesHaveTheirSinglePrecisionBits) {
  const Coefficients c = coefficients(standard_at_run_time());
  struct Case {
    const char* name;
    float value;
    std::uint32_t expected;
    bool follows_grid;  // pinned for the standard grid only
  };
  const Case cases[] = {
      {"2*dy", two_dy, 0x3C490FDBu, true},
      {"dy2", dy2, 0x381DE9E7u, true},
      {"2/dy2", two_dy2, 0x474F817Au, true},
      {"1/dy2", inv_dy2, 0x46CF817Au, true},
      {"dt", c.dt, 0x3B03126Fu, false},
      {"1.5*dt", c.dtl, 0x3B449BA6u, false},  // the float nearest 0.003
      {"0.5*dt", c.dts, 0x3A83126Fu, false},  // the float nearest 0.001
      {"1/dt", c.inv_dt, 0x43F9FFFFu, false},
      {"g*dt", c.gdt, 0x3CA0BA20u, false},
      {"theta*dt*ni", c.velocity.explicit_half, 0x3583126Fu, false},
      {"dt*ni", c.velocity.implicit, 0x3603126Fu, false},
      {"-dt*ni/dy2", c.velocity.off_diagonal, 0xBD547C65u, true},
      {"theta*kappa*dt", c.density.explicit_half, 0x3583126Fu, false},
      {"kappa*dt", c.density.implicit, 0x3603126Fu, false},
      {"-kappa*dt/dy2", c.density.off_diagonal, 0xBD547C65u, true},
      // ν = 1/Re gives the literal viscosity exactly.
      {"1/re", 1.0f / standard_at_run_time().re, 0x3A800000u, false},
  };
  for (const Case& k : cases) {
    if (standard_grid() || !k.follows_grid) {
      EXPECT_EQ(bits(k.value), k.expected) << k.name;
    }
  }
  EXPECT_EQ(bits(defaults::ni), 0x3A800000u);
  EXPECT_EQ(bits(defaults::dtl), 0x3B449BA6u);
  EXPECT_EQ(bits(defaults::dts), 0x3A83126Fu);
  // κ = ν: the density shares the velocity's diffusion systems.
  EXPECT_TRUE(same_bits(c.velocity, c.density));
  if (standard_grid()) {
    // dy2 differs in the last place from the float nearest to (2*pi/1024)^2.
    EXPECT_NE(dy2, static_cast<float>((2.0 * 3.14159265358979323846 / 1024) *
                                      (2.0 * 3.14159265358979323846 / 1024)));
  }
  if (standard_grid() && procs == 4) {
    EXPECT_EQ(bs, 262144);
  }
  EXPECT_EQ(sizeof(run_type) - 1, 4u);
  EXPECT_EQ(run_type[3], ' ');
}

TEST(Constants, BlocksAreAlignedForFftw) {
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(u.data()) % 32, 0u);
  const auto state = std::make_unique<State>();  // as a run makes it
  for (const Block* b : state->blocks())
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b->data()) % 32, 0u);
  EXPECT_EQ(nx * sizeof(cf) % 32, 0u);  // every row starts aligned too
}

}  // namespace

// Which process counts share a grid's rows, each refusal for its reason: odd counts and one
// process share them when they divide the points into an even number of rows, at least 3.
TEST(Grid, ProcessCountsThatShareTheRowsAndWhyOthersDoNot) {
  struct Case {
    int nx, ny, processes;
    std::string problem;  // empty: the count shares the rows and the columns
  };
  const Case cases[] = {
      {1024, 1024, 1, ""},
      {1024, 1024, 4, ""},
      {1024, 1024, 256, ""},
      {96, 96, 1, ""},
      {96, 96, 3, ""},
      {96, 96, 6, ""},
      {96, 96, 24, ""},
      {4096, 512, 8, ""},
      {256, 1024, 64, ""},
      {1024, 1024, 0, "a run takes at least 1 process"},
      {1024, 1024, 3, "the processes must divide the points in x and in y evenly"},
      {1024, 96, 3, "the processes must divide the points in x and in y evenly"},
      {1024, 1024, 512, "every process holds at least 3 rows"},
      {4096, 64, 32, "every process holds at least 3 rows"},
      {96, 96, 32, "every process holds an even number of rows and of columns"},
      {1024, 96, 32, "every process holds an even number of rows and of columns"},
      {96, 96, 48, "every process holds at least 3 rows"},
      {4000, 4000, 1000, ""},
      {4004, 4004, 1001, "file names hold ranks up to 999"},
      {60, 64, 2, "the grid takes 64 to 46340 points in x"},
      {46344, 64, 2, "the grid takes 64 to 46340 points in x"},
      {64, 4, 2, "the grid takes 8 to 46340 points in y"},
      {98, 98, 2, "the points in x must be a multiple of 4"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(grid_problem(c.nx, c.ny, c.processes), c.problem)
        << c.nx << " x " << c.ny << " points on " << c.processes;
  EXPECT_EQ(process_counts(96, 96), "1, 2, 3, 4, 6, 8, 12, 16 or 24");
  EXPECT_EQ(process_counts(1024, 1024), "1, 2, 4, 8, 16, 32, 64, 128 or 256");
  EXPECT_EQ(process_counts(4096, 512), "1, 2, 4, 8, 16, 32, 64 or 128");
}
