// Density transport and buoyancy on the build's processes.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "numerics/scalar.hpp"
#include "parallel/fft.hpp"
#include "support.hpp"
#include "transport_fields.hpp"

using namespace strat;
using namespace strat::testing;
using namespace strat::defaults;  // the standard run's physics, as workspace() has it

namespace {

// Checks the density operators on each process's block of rows, held as x-spectra. The FFT plans
// live for the whole suite, while each test gets fresh blocks and its own wavenumber factors.
// density() advances rhoh in place and leaves the new tendency in sc and again in sp, so tests
// copy whatever old state they need before the call. Expected values are rebuilt from formulas or
// from the same steps in the open.
class DensityTransport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { init_fftw_plans(); }
  static void TearDownTestSuite() { dest_fftw_plans(); }
  void SetUp() override { wavenumber_factors(*ik); }

  std::unique_ptr<Block> ik = block();
  std::unique_ptr<Block> uh = block(), vh = block(), rhoh = block();
  std::unique_ptr<Block> sc = block(), sp = block();
};

constexpr float quiet_nan = std::numeric_limits<float>::quiet_NaN();

TEST_F(DensityTransport, TendencyIsWhatOneProcessWithAllRowsComputes) {
  struct Case {
    const char* name;
    Formula u, v, rho;
    bool y_independent;
  };
  const Case cases[] = {{"level", level_u, level_v, level_rho, true},
                        {"wavy", wavy_u, wavy_v, wavy_rho, false}};
  const float two_dy = 2.0f * dy;
  for (const Case& c : cases) {
    spectral_field(*uh, c.u);
    spectral_field(*vh, c.v);
    spectral_field(*rhoh, c.rho);
    // This advances rhoh as well as filling sc, so the fields are built again below before the
    // expected fluxes are formed.
    density(*uh, *vh, *rhoh, *sc, *sp, *ik, true, workspace().transport, workspace().diffusion);

    // The x-flux from this process's rows, the y-flux of the rows below and above
    // from blocks shifted by one row.
    const auto urhoh = block(), below = block(), above = block();
    const auto vs = block(), rs = block();
    spectral_field(*uh, c.u);
    spectral_field(*rhoh, c.rho);
    product_spectrum(*uh, *rhoh, *urhoh);
    spectral_field(*vs, c.v, -1);
    spectral_field(*rs, c.rho, -1);
    product_spectrum(*vs, *rs, *below);
    spectral_field(*vs, c.v, +1);
    spectral_field(*rs, c.rho, +1);
    product_spectrum(*vs, *rs, *above);

    bool ok = true;
    for (int e = 0; e < bs; ++e) {
      const cf x_term = -((*ik)[e] * (*urhoh)[e]);
      // The comparison is exact, so the grouping matters: the x-term first, then the y-difference
      // divided by two_dy. Wall rows get zero, which also discards whatever the shifted blocks
      // hold beyond the grid.
      const cf want =
          is_wall_row(e / nx) ? cf(0.0f, 0.0f) : x_term - ((*above)[e] - (*below)[e]) / two_dy;
      ok &= (*sc)[e] == want;
      // Rows that are all alike leave no y-difference, process boundaries included.
      if (c.y_independent && !is_wall_row(e / nx)) ok &= (*sc)[e] == x_term;
    }
    EXPECT_TRUE(all_ranks(ok)) << c.name;
  }
}

TEST_F(DensityTransport, EulerThenAdamsBashforthKeepingTheWalls) {
  spectral_field(*uh, wavy_u);
  spectral_field(*vh, wavy_v);
  spectral_field(*rhoh, wavy_rho);
  // Serves twice: as the base of the expected Euler step and, after both steps, as the values the
  // wall rows must still have.
  const auto start = std::make_unique<Block>(*rhoh);
  const auto want = block(), sc1 = block();

  // Step 1: the history is garbage and must not be read.
  sp->fill(cf(quiet_nan, quiet_nan));
  density(*uh, *vh, *rhoh, *sc, *sp, *ik, true, workspace().transport, workspace().diffusion);
  *want = *start;
  // No exception for the walls is needed, because the tendency is zero there.
  for (int e = 0; e < bs; ++e) (*want)[e] = (*want)[e] + dt * (*sc)[e];
  diffuse_density(*want, workspace().diffusion);
  // Finiteness is checked too, since NaN survives even a zero weight and any use of the old sp
  // would spread it.
  EXPECT_TRUE(all_ranks(same_bits(*rhoh, *want) && all_finite(*rhoh)));
  EXPECT_TRUE(all_ranks(same_bits(*sp, *sc)));
  *sc1 = *sc;

  // Step 2 weighs the new tendency by 1.5 dt and the kept one by -0.5 dt.
  const auto after1 = std::make_unique<Block>(*rhoh);
  // sp is overwritten with the new tendency here, so the previous one survives only in sc1.
  density(*uh, *vh, *rhoh, *sc, *sp, *ik, false, workspace().transport, workspace().diffusion);
  *want = *after1;
  // The bracket is summed before it is added to the density; another grouping could round
  // differently and break the bitwise match.
  for (int e = 0; e < bs; ++e) (*want)[e] = (*want)[e] + (dtl * (*sc)[e] - dts * (*sc1)[e]);
  diffuse_density(*want, workspace().diffusion);
  EXPECT_TRUE(all_ranks(same_bits(*rhoh, *want)));
  EXPECT_TRUE(all_ranks(same_bits(*sp, *sc)));
  // Were both tendencies equal, 1.5 dt - 0.5 dt would give dt again and the step could hardly be
  // told from Euler.
  EXPECT_TRUE(all_ranks(!same_bits(*sc, *sc1)));  // the tendency did move on

  bool walls = true;
  for (int e = 0; e < bs; ++e)
    if (is_wall_row(e / nx)) walls &= (*rhoh)[e] == (*start)[e];
  EXPECT_TRUE(all_ranks(walls));
}

TEST_F(DensityTransport, ZeroDensityStaysZeroAndPushesNothing) {
  spectral_field(*uh, wavy_u);
  spectral_field(*vh, wavy_v);
  rhoh->fill(cf(0.0f, 0.0f));
  sp->fill(cf(quiet_nan, quiet_nan));
  density(*uh, *vh, *rhoh, *sc, *sp, *ik, true, workspace().transport, workspace().diffusion);
  bool ok = true;
  for (int e = 0; e < bs; ++e)
    ok &= (*rhoh)[e] == cf(0.0f, 0.0f) && (*sc)[e] == cf(0.0f, 0.0f) && (*sp)[e] == cf(0.0f, 0.0f);
  const auto before = std::make_unique<Block>(*vh);
  update_density(*vh, *rhoh, workspace().pressure.gdt);
  for (int e = 0; e < bs; ++e) ok &= (*vh)[e] == (*before)[e];
  EXPECT_TRUE(all_ranks(ok));
}

TEST_F(DensityTransport, BuoyancyMovesAllButTheWallRowsByGDtRho) {
  // Kept apart from the workspace's gdt, so a wrong factor there cannot also shift the expected
  // value.
  const float gdt = std::bit_cast<float>(std::uint32_t{0x3CA0BA20u});  // g*dt in float
  spectral_field(*vh, wavy_v);
  spectral_field(*rhoh, wavy_rho);
  const auto before = std::make_unique<Block>(*vh);
  update_density(*vh, *rhoh, workspace().pressure.gdt);
  bool ok = true;
  for (int e = 0; e < bs; ++e) {
    const cf old = (*before)[e], rho = (*rhoh)[e];
    const cf want = is_wall_row(e / nx)
                        ? old
                        : cf(old.real() - gdt * rho.real(), old.imag() - gdt * rho.imag());
    // Comparing both floats as one 64-bit word is stricter than ==, which takes -0 and +0 as
    // equal.
    ok &= std::bit_cast<std::uint64_t>((*vh)[e]) == std::bit_cast<std::uint64_t>(want);
  }
  EXPECT_TRUE(all_ranks(ok));
}

TEST_F(DensityTransport, DiffusionDampsEachWavenumberAndHoldsTheWalls) {
  // Every column constant in y at c: the explicit half, swept in place, settles
  // to c(1 - a - e)/(1 - a) away from the bottom wall (a = theta*kappa*dt/dy2,
  // e = theta*kappa*dt*k^2), and the implicit rows then divide by 1 + kappa*dt*k^2.
  const cf c(1.0f, -0.5f);
  rhoh->fill(c);
  diffuse_density(*rhoh, workspace().diffusion);
  const double a = 0.5 / 1024 * 0.002 / (static_cast<double>(dy) * dy);
  bool walls = true, interior = true;
  double worst = 0.0;
  for (int j = 0; j < rows; ++j) {
    // Global row counted from 1: the first row of rank 1 is rows + 1.
    const int g = rank * rows + j + 1;
    for (int i = 0; i < nx; ++i) {
      const cf got = (*rhoh)[j * nx + i];
      if (g == 1 || g == ny) {
        walls &= got == c;
      } else if (g > 20 && g < ny - 20) {
        // The upper half of the spectrum holds negative wavenumbers: i = nx - 1 gives -1.
        const int kw = i < nx / 2 ? i : i - nx;
        const double e = 0.5 / 1024 * 0.002 * kw * kw;
        // In the sweep each row sees the one below already updated, so x = c(1 - a - e) + a x,
        // which gives the first quotient. e carries theta = 0.5, hence 2e for kappa*dt*k^2. At kw
        // = 0 the factor is 1 and the column keeps c.
        const double factor = (1.0 - a - e) / (1.0 - a) / (1.0 + 2.0 * e);
        const double err = std::abs(std::complex<double>(got) - factor * std::complex<double>(c));
        worst = std::max(worst, err);
        // A NaN error fails this test as well.
        interior &= err < 1e-6;
      }
    }
  }
  EXPECT_TRUE(all_ranks(walls));
  // The verdict is shared, so a rank may report a small worst when the failure lies on another.
  EXPECT_TRUE(all_ranks(interior)) << "rank " << rank << " worst " << worst;
}

}  // namespace
