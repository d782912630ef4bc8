// Nonlinear advection of the velocity on the build's processes.
#include <gtest/gtest.h>

#include <limits>

#include "numerics/advec.hpp"
#include "parallel/fft.hpp"
#include "support.hpp"
#include "transport_fields.hpp"

using namespace strat;
using namespace strat::testing;
using namespace strat::defaults;  // the standard run's physics, as workspace() has it

namespace {

class Advection : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { init_fftw_plans(); }
  static void TearDownTestSuite() { dest_fftw_plans(); }
  void SetUp() override { wavenumber_factors(*ik); }

  std::unique_ptr<Block> ik = block();
  std::unique_ptr<Block> uh = block(), vh = block();
  std::unique_ptr<Block> uc = block(), up = block(), vc = block(), vp = block();
};

constexpr float quiet_nan = std::numeric_limits<float>::quiet_NaN();

TEST_F(Advection, TendenciesAreWhatOneProcessWithAllRowsComputes) {
  struct Case {
    const char* name;
    Formula u, v;
    bool y_independent;
  };
  const Case cases[] = {{"level", level_u, level_v, true}, {"wavy", wavy_u, wavy_v, false}};
  const float two_dy = 2.0f * dy;
  for (const Case& c : cases) {
    spectral_field(*uh, c.u);
    spectral_field(*vh, c.v);
    advection(*uh, *vh, *uc, *up, *vc, *vp, *ik, true, workspace().transport);

    // x-fluxes from this process's rows; y-fluxes of the rows below and above
    // from blocks shifted by one row.
    const auto uuh = block(), uvh = block();
    const auto uv_below = block(), uv_above = block(), vv_below = block(), vv_above = block();
    const auto us = block(), vs = block();
    spectral_field(*us, c.u);
    spectral_field(*vs, c.v);
    product_spectrum(*us, *us, *uuh);
    product_spectrum(*us, *vs, *uvh);
    spectral_field(*us, c.u, -1);
    spectral_field(*vs, c.v, -1);
    product_spectrum(*us, *vs, *uv_below);
    product_spectrum(*vs, *vs, *vv_below);
    spectral_field(*us, c.u, +1);
    spectral_field(*vs, c.v, +1);
    product_spectrum(*us, *vs, *uv_above);
    product_spectrum(*vs, *vs, *vv_above);

    bool ok = true;
    for (int e = 0; e < bs; ++e) {
      const cf zero(0.0f, 0.0f);
      const bool wall = is_wall_row(e / nx);
      const cf u_x = -((*ik)[e] * (*uuh)[e]);
      const cf v_x = -((*ik)[e] * (*uvh)[e]);
      ok &= (*uc)[e] == (wall ? zero : u_x - ((*uv_above)[e] - (*uv_below)[e]) / two_dy);
      ok &= (*vc)[e] == (wall ? zero : v_x - ((*vv_above)[e] - (*vv_below)[e]) / two_dy);
      // Rows that are all alike leave no y-difference, process boundaries included.
      if (c.y_independent && !wall) ok &= (*uc)[e] == u_x && (*vc)[e] == v_x;
    }
    EXPECT_TRUE(all_ranks(ok)) << c.name;
  }
}

TEST_F(Advection, EulerThenAdamsBashforthKeepingTheWalls) {
  spectral_field(*uh, wavy_u);
  spectral_field(*vh, wavy_v);
  const auto u0 = std::make_unique<Block>(*uh), v0 = std::make_unique<Block>(*vh);

  // Step 1: the history is garbage and must not be read.
  up->fill(cf(quiet_nan, quiet_nan));
  vp->fill(cf(quiet_nan, quiet_nan));
  advection(*uh, *vh, *uc, *up, *vc, *vp, *ik, true, workspace().transport);
  bool ok = all_finite(*uh) && all_finite(*vh);
  for (int e = 0; e < bs; ++e) {
    ok &= (*uh)[e] == (*u0)[e] + dt * (*uc)[e];
    ok &= (*vh)[e] == (*v0)[e] + dt * (*vc)[e];
  }
  EXPECT_TRUE(all_ranks(ok));
  EXPECT_TRUE(all_ranks(same_bits(*up, *uc) && same_bits(*vp, *vc)));

  // Step 2 weighs the new tendencies by 1.5 dt and the kept ones by -0.5 dt.
  const auto u1 = std::make_unique<Block>(*uh), v1 = std::make_unique<Block>(*vh);
  const auto uc1 = std::make_unique<Block>(*uc), vc1 = std::make_unique<Block>(*vc);
  advection(*uh, *vh, *uc, *up, *vc, *vp, *ik, false, workspace().transport);
  ok = !same_bits(*uc, *uc1) && !same_bits(*vc, *vc1);  // the tendencies did move on
  for (int e = 0; e < bs; ++e) {
    ok &= (*uh)[e] == (*u1)[e] + (dtl * (*uc)[e] - dts * (*uc1)[e]);
    ok &= (*vh)[e] == (*v1)[e] + (dtl * (*vc)[e] - dts * (*vc1)[e]);
  }
  EXPECT_TRUE(all_ranks(ok));
  EXPECT_TRUE(all_ranks(same_bits(*up, *uc) && same_bits(*vp, *vc)));

  bool walls = true;
  for (int e = 0; e < bs; ++e)
    if (is_wall_row(e / nx)) walls &= (*uh)[e] == (*u0)[e] && (*vh)[e] == (*v0)[e];
  EXPECT_TRUE(all_ranks(walls));
}

}  // namespace
