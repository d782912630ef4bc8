// The diagnostics' figures on the build's processes: fields of known figures,
// a random state against the figures formed plainly, NaN, and the state left alone.
#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "diagnostics.hpp"
#include "numerics/init.hpp"
#include "parallel/exchange.hpp"
#include "parallel/fft.hpp"
#include "support.hpp"

using namespace strat;
using namespace strat::testing;
using namespace strat::defaults;  // the standard run's dt and g, where a test takes those

namespace {

constexpr double unchecked = std::numeric_limits<double>::quiet_NaN();

// The figures, as an array in the order of Figures.
constexpr double Figures::*figure_of[] = {&Figures::kinetic_energy,     &Figures::potential_energy,
                                          &Figures::mean_density,       &Figures::max_abs_u,
                                          &Figures::max_abs_v,          &Figures::cfl,
                                          &Figures::max_abs_divergence, &Figures::enstrophy};
constexpr const char* figure_name[] = {"kinetic_energy",     "potential_energy", "mean_density",
                                       "max_abs_u",          "max_abs_v",        "cfl",
                                       "max_abs_divergence", "enstrophy"};

// Physical x at position m of a row, as the row transforms see it.
double x_at(int m) { return 2.0 * std::numbers::pi * m / nx; }

// The largest of sin(k*x) over the grid's positions.
double grid_max_sin(int k) {
  double s = 0.0;
  for (int m = 0; m < nx; ++m) s = std::max(s, std::sin(k * x_at(m)));
  return s;
}

class Diagnostics : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { init_fftw_plans(); }
  static void TearDownTestSuite() { dest_fftw_plans(); }

  // Adds to f, in every local row whose global row g passes `in`, the row
  // spectrum of the physical row c*cos(k*x) (k > 0), or of the constant c (k = 0).
  template <class Rows>
  static void add_cos(Block& f, int k, cf c, Rows in) {
    for (int j = 0; j < rows; ++j) {
      if (!in(rank * rows + j + 1)) continue;
      cf* row = f.data() + j * nx;
      if (k == 0) {
        row[0] += static_cast<float>(nx) * c;
      } else {
        row[k] += static_cast<float>(nx / 2) * c;
        row[nx - k] += static_cast<float>(nx / 2) * c;
      }
    }
  }
  static bool every(int) { return true; }

  // The physical value a(g) in every point of global row g: the zero-wavenumber coefficient.
  template <class Profile>
  static void set_profile(Block& f, Profile a) {
    for (int j = 0; j < rows; ++j) f[j * nx] += static_cast<float>(nx) * a(rank * rows + j + 1);
  }

  std::unique_ptr<Block> uh = zero_block(), vh = zero_block(), rhoh = zero_block(), ik = make_ik();
  std::unique_ptr<DiagnosticsWork> work = std::make_unique<DiagnosticsWork>();
};

TEST_F(Diagnostics, FieldsOfKnownFigures) {
  // A run of another dt and g than the standard one: the CFL number and the
  // potential energy take the run's.
  Parameters run;
  run.dt = 0.001f;
  run.g = 4.905f;
  const double dx_ = dx, dy_ = dy, dt_ = run.dt, g_ = run.g;
  const double A = 0.75, B = 0.5;                              // the amplitudes the cases set
  const double mean_y = dy_ * (ny + 1) / 2.0;                  // y = g*dy on rows g = 1 .. ny
  const double mean_gg = (ny + 1.0) * (2.0 * ny + 1.0) / 6.0;  // mean of g^2
  struct Case {
    const char* name;
    void (*make)(Block& uh, Block& vh, Block& rhoh);
    double want[8];  // in the order of Figures; NaN: not checked
  };
  const Case cases[] = {
      // u = A cos(3x) + i C cos(7x) and v = B cos(5x): one mode each, and an
      // imaginary part that no figure may see. Both peak at x = 0.
      {"single modes",
       [](Block& uh, Block& vh, Block&) {
         add_cos(uh, 3, cf(0.75f, 0.0f), every);
         add_cos(uh, 7, cf(0.0f, 0.25f), every);
         add_cos(vh, 5, cf(0.5f, 0.0f), every);
       },
       {(A * A + B * B) / 4.0, unchecked, unchecked, A, B, A * dt_ / dx_ + B * dt_ / dy_,
        3.0 * A * grid_max_sin(3), 25.0 * B * B / 4.0}},
      // rho = 1 + 2^-10 * g, and an imaginary part: mean g*rho*y known in closed form.
      {"linear density",
       [](Block&, Block&, Block& rhoh) {
         set_profile(rhoh, [](int gr) { return cf(1.0f + 0x1p-10f * gr, 0.5f); });
       },
       {0.0, unchecked, 1.0 + 0x1p-10 * (ny + 1) / 2.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
      // u = 2^-20 g^2 and v = B cos(5x): w = -5B sin(5x) - 2^-19 g/dy, which
      // both the centred and the walls' one-sided differences give exactly.
      {"vorticity",
       [](Block& uh, Block& vh, Block&) {
         set_profile(uh, [](int gr) { return cf(0x1p-20f * static_cast<float>(gr * gr), 0.0f); });
         add_cos(vh, 5, cf(0.5f, 0.0f), every);
       },
       {unchecked, unchecked, unchecked, unchecked, B, unchecked, unchecked,
        (25.0 * B * B / 2.0 + 0x1p-38 / (dy_ * dy_) * mean_gg) / 2.0}},
      // u = A cos(3x) inside and 100 cos(3x) in the wall rows, v = 2^-10 g: the
      // divergence is 2^-10/dy - 3A sin(3x) inside; the wall rows would give
      // 300 and must not count.
      {"divergence",
       [](Block& uh, Block& vh, Block&) {
         add_cos(uh, 3, cf(0.75f, 0.0f), [](int gr) { return gr != 1 && gr != ny; });
         add_cos(uh, 3, cf(100.0f, 0.0f), [](int gr) { return gr == 1 || gr == ny; });
         set_profile(vh, [](int gr) { return cf(0x1p-10f * static_cast<float>(gr), 0.0f); });
       },
       {unchecked, unchecked, unchecked, 100.0, unchecked, unchecked,
        0x1p-10 / dy_ + 3.0 * A * grid_max_sin(3), unchecked}},
  };
  for (const Case& c : cases) {
    uh->fill({}), vh->fill({}), rhoh->fill({});
    c.make(*uh, *vh, *rhoh);
    Figures want;
    for (int i = 0; i < 8; ++i) want.*figure_of[i] = c.want[i];
    if (std::string(c.name) == "linear density") {
      // Sums over the grid's own y (ygrid), in double.
      const std::vector<float> y = ygrid(ny);
      double sum = 0.0;
      for (int gr = 1; gr <= ny; ++gr) sum += (1.0 + 0x1p-10 * gr) * y[gr - 1];
      want.potential_energy = g_ * sum / ny;
      // and near the closed form with y = g*dy exactly
      const double closed = g_ * (mean_y + 0x1p-10 * dy_ * mean_gg);
      EXPECT_NEAR(want.potential_energy, closed, 1e-6 * closed);
    }
    const Figures got = diagnose(*uh, *vh, *rhoh, *ik, *work, run);
    for (int i = 0; i < 8; ++i) {
      const double w = want.*figure_of[i], v = got.*figure_of[i];
      if (std::isnan(w)) continue;
      // The float transforms round to about 1e-7 of the values.
      EXPECT_NEAR(v, w, 1e-6 * std::abs(w) + 1e-12)
          << c.name << ": " << figure_name[i] << " on rank " << rank;
    }
  }
}

// The figures formed plainly, from whole blocks: every field to physical space
// by ifft1, real parts in double, the derivatives with std::complex arithmetic.
Figures plain_figures(const Block& uh, const Block& vh, const Block& rhoh, const Block& ik) {
  auto rho = zero_block(), div = zero_block(), curl = zero_block(), pu = zero_block(),
       pv = zero_block(), pdiv = zero_block(), pcurl = zero_block();
  Row lower_u, upper_u, lower_v, upper_v;
  exchange_rows(uh, lower_u, upper_u);
  exchange_rows(vh, lower_v, upper_v);
  const std::vector<float> y = ygrid(ny);
  const auto at = [&](const Block& f, const Row& lower, const Row& upper, int j, int i) {
    return j < 0 ? lower[i] : j >= rows ? upper[i] : f[j * nx + i];
  };
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < nx; ++i) {
      const int e = j * nx + i;
      const bool bottom = rank == 0 && j == 0, top = rank == nproc - 1 && j == rows - 1;
      cf duy;
      if (bottom)
        duy = ((4.0f * uh[e + nx] - uh[e + 2 * nx]) - 3.0f * uh[e]) / (2.0f * dy);
      else if (top)
        duy = ((3.0f * uh[e] - 4.0f * uh[e - nx]) + uh[e - 2 * nx]) / (2.0f * dy);
      else
        duy =
            (at(uh, lower_u, upper_u, j + 1, i) - at(uh, lower_u, upper_u, j - 1, i)) / (2.0f * dy);
      (*curl)[e] = ik[e] * vh[e] - duy;
      if (!bottom && !top)
        (*div)[e] =
            ik[e] * uh[e] +
            (at(vh, lower_v, upper_v, j + 1, i) - at(vh, lower_v, upper_v, j - 1, i)) / (2.0f * dy);
    }
  ifft1(uh, *pu);
  ifft1(vh, *pv);
  ifft1(rhoh, *rho);
  ifft1(*div, *pdiv);
  ifft1(*curl, *pcurl);
  double s[5] = {}, m[4] = {};  // u^2 + v^2, w^2, rho, rho*y; |u|, |v|, cfl, |div|
  for (int e = 0; e < bs; ++e) {
    const double uu = (*pu)[e].real(), vv = (*pv)[e].real(), w = (*pcurl)[e].real();
    const double r = (*rho)[e].real(), yy = y[global_row(e) - 1];
    s[0] += uu * uu + vv * vv;
    s[1] += w * w;
    s[2] += r;
    s[3] += r * yy;
    m[0] = std::max(m[0], std::abs(uu));
    m[1] = std::max(m[1], std::abs(vv));
    m[2] = std::max(m[2], std::abs(uu) * dt / dx + std::abs(vv) * dt / dy);
    const int gr = global_row(e);
    if (gr != 1 && gr != ny)
      m[3] = std::max(m[3], std::abs(static_cast<double>((*pdiv)[e].real())));
  }
  MPI_Allreduce(MPI_IN_PLACE, s, 4, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  MPI_Allreduce(MPI_IN_PLACE, m, 4, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  const double points = static_cast<double>(nx) * ny;
  return {s[0] / 2.0 / points, g * s[3] / points, s[2] / points, m[0], m[1], m[2], m[3],
          s[1] / 2.0 / points};
}

TEST_F(Diagnostics, RandomStateGivesThePlainFiguresAndStaysUntouched) {
  // Every wavenumber of every row in use, real and imaginary parts, so that
  // the physical fields are complex and every row differs.
  for (int e = 0; e < bs; ++e) {
    (*uh)[e] = scrambled(global_row(e), e % nx, 1);
    (*vh)[e] = scrambled(global_row(e), e % nx, 2);
    (*rhoh)[e] = scrambled(global_row(e), e % nx, 3);
  }
  for (int j = 0; j < rows; ++j) (*rhoh)[j * nx] += cf(static_cast<float>(nx), 0.0f);  // rho near 1
  // Copies on the heap: on larger grids three blocks outgrow the stack.
  const auto u0 = std::make_unique<Block>(*uh), v0 = std::make_unique<Block>(*vh),
             rho0 = std::make_unique<Block>(*rhoh);
  const Figures got = diagnose(*uh, *vh, *rhoh, *ik, *work, Parameters{});
  EXPECT_TRUE(all_ranks(same_bits(*uh, *u0) && same_bits(*vh, *v0) && same_bits(*rhoh, *rho0)))
      << "the state changed";
  const Figures want = plain_figures(*uh, *vh, *rhoh, *ik);
  for (int i = 0; i < 8; ++i) {
    const double w = want.*figure_of[i], v = got.*figure_of[i];
    EXPECT_GT(w, 0.0) << figure_name[i];
    EXPECT_NEAR(v, w, 1e-6 * std::abs(w)) << figure_name[i] << " on rank " << rank;
    // The same on every process.
    double range[2] = {v, -v};
    MPI_Allreduce(MPI_IN_PLACE, range, 2, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
    EXPECT_EQ(range[0], -range[1]) << figure_name[i];
  }
}

TEST_F(Diagnostics, NaNReachesTheFiguresItTouches) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // One NaN, at wavenumber 7 of a row inside on the middle process, in vh and
  // then in rhoh. Every physical value of that row is then NaN.
  struct Case {
    const char* name;
    Block* field;
    std::vector<int> nan_figures, finite_figures;  // indices in the order of Figures
  };
  const Case cases[] = {
      // The real-part pairing puts u and v through one transform, so u is NaN too.
      {"velocity", vh.get(), {0, 3, 4, 5, 6, 7}, {1, 2}},
      {"density", rhoh.get(), {1, 2}, {0, 3, 4, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    uh->fill({}), vh->fill({}), rhoh->fill({});
    add_cos(*uh, 3, cf(0.75f, 0.0f), every);
    add_cos(*vh, 5, cf(0.5f, 0.0f), every);
    set_profile(*rhoh, [](int) { return cf(1.0f, 0.0f); });
    if (rank == nproc / 2) (*c.field)[std::min(5, rows - 1) * nx + 7] = cf(nan, 0.0f);
    const Figures got = diagnose(*uh, *vh, *rhoh, *ik, *work, Parameters{});
    for (int i : c.nan_figures)
      EXPECT_TRUE(std::isnan(got.*figure_of[i])) << c.name << ": " << figure_name[i];
    for (int i : c.finite_figures)
      EXPECT_TRUE(std::isfinite(got.*figure_of[i])) << c.name << ": " << figure_name[i];
  }
}

}  // namespace

// The profiles, spectra and the figures formed from them, on states whose
// values are known in closed form. Each case checks what it sets out; NaN in
// a want: not checked.
class Shaped : public Diagnostics {
 protected:
  // Global row g's value of a profile.
  double profile(int q, int g) const { return work->shapes.profile[q][g - 1]; }
  double spectrum(int q, int k) const { return work->shapes.spectrum[q][k]; }
};

TEST_F(Shaped, SingleModesSitInTheirWavenumbers) {
  // u = A cos(3x) + an imaginary part no figure may see, v = B cos(5x), rho = 1 + D cos(5x).
  const double A = 0.75, B = 0.5, D = 0.25;
  add_cos(*uh, 3, cf(0.75f, 0.0f), every);
  add_cos(*uh, 7, cf(0.0f, 0.25f), every);
  add_cos(*vh, 5, cf(0.5f, 0.0f), every);
  set_profile(*rhoh, [](int) { return cf(1.0f, 0.0f); });
  add_cos(*rhoh, 5, cf(0.25f, 0.0f), every);
  Parameters run;
  run.g = 4.905f;
  run.ni = 0.001f;
  run.kappa = 0.0005f;
  const Figures f = diagnose(*uh, *vh, *rhoh, *ik, *work, run);
  const double tol = 1e-6;
  for (int k = 0; k < wavenumbers(); ++k) {
    const double energy = k == 3 ? A * A / 4.0 : k == 5 ? B * B / 4.0 : 0.0;
    EXPECT_NEAR(spectrum(kinetic_energy_spectrum, k), energy, tol * energy + 1e-14) << "k " << k;
    const double density = k == 5 ? D * D / 2.0 : 0.0;
    EXPECT_NEAR(spectrum(density_spectrum, k), density, tol * density + 1e-14) << "k " << k;
  }
  double total = 0.0;
  for (int k = 0; k < wavenumbers(); ++k) total += spectrum(kinetic_energy_spectrum, k);
  EXPECT_NEAR(total, f.kinetic_energy, tol * f.kinetic_energy);
  for (int g : {1, 2, ny / 2, ny - 1, ny}) {
    EXPECT_NEAR(profile(mean_density_profile, g), 1.0, 1e-7) << "row " << g;
    EXPECT_NEAR(profile(density_flux_profile, g), B * D / 2.0, tol * B * D) << "row " << g;
    EXPECT_NEAR(profile(u_variance_profile, g), A * A / 2.0, tol * A * A) << "row " << g;
    EXPECT_NEAR(profile(v_variance_profile, g), B * B / 2.0, tol * B * B) << "row " << g;
    EXPECT_NEAR(profile(density_variance_profile, g), D * D / 2.0, tol * D * D) << "row " << g;
  }
  const double g_ = run.g, nu = run.ni, kappa = run.kappa;
  EXPECT_NEAR(f.buoyancy_flux, -g_ * B * D / 2.0, tol * g_ * B * D);
  // d/dx spectral: 9A^2/2 + 25B^2/2; nothing varies in y, at the walls either.
  const double viscous = nu * (9.0 * A * A + 25.0 * B * B) / 2.0;
  EXPECT_NEAR(f.viscous_dissipation, viscous, tol * viscous);
  const double diffusive = kappa * 25.0 * D * D / 2.0;
  EXPECT_NEAR(f.density_dissipation, diffusive, tol * diffusive);
  EXPECT_EQ(f.bottom_wall_flux, 0.0);
  EXPECT_EQ(f.top_wall_flux, 0.0);
  EXPECT_EQ(f.mixing_width, 0.0);
}

TEST_F(Shaped, LinearProfilesWallFluxesAndBackgroundEnergy) {
  const double c = 0x1p-10, dy_ = dy, kappa = defaults::kappa, g_ = defaults::g;
  const std::vector<float> y = ygrid(ny);
  // The rows that the mixing width counts for a linear profile: more than 1 %
  // of the walls' difference from both walls' values.
  int mixed = 0;
  for (int gr = 1; gr <= ny; ++gr) mixed += 100 * (gr - 1) > ny - 1 && 100 * (ny - gr) > ny - 1;
  struct Case {
    const char* name;
    double slope;  // rho = offset + slope*c*g on row g
    double offset;
  };
  const Case cases[] = {{"heavy below, stable", -1.0, 2.0}, {"heavy above", 1.0, 1.0}};
  for (const Case& cs : cases) {
    uh->fill({}), vh->fill({}), rhoh->fill({});
    // And an imaginary part, which no figure may see.
    set_profile(
        *rhoh, [&](int gr) { return cf(static_cast<float>(cs.offset + cs.slope * c * gr), 0.5f); });
    const Figures f = diagnose(*uh, *vh, *rhoh, *ik, *work, Parameters{});
    for (int gr = 1; gr <= ny; ++gr)
      ASSERT_EQ(profile(mean_density_profile, gr), cs.offset + cs.slope * c * gr) << cs.name;
    const double flux = kappa * cs.slope * c / dy_;
    EXPECT_NEAR(f.bottom_wall_flux, flux, 1e-12 * std::abs(flux)) << cs.name;
    EXPECT_NEAR(f.top_wall_flux, flux, 1e-12 * std::abs(flux)) << cs.name;
    EXPECT_NEAR(f.bottom_nusselt, 1.0, 1e-12) << cs.name;
    EXPECT_NEAR(f.top_nusselt, 1.0, 1e-12) << cs.name;
    // d rho/dy = slope*c/dy everywhere, the walls' one-sided differences too.
    const double diffusive = kappa * (c / dy_) * (c / dy_);
    EXPECT_NEAR(f.density_dissipation, diffusive, 1e-9 * diffusive) << cs.name;
    EXPECT_NEAR(f.mixing_width, mixed * dy_, 1e-12) << cs.name;
    EXPECT_EQ(f.buoyancy_flux, 0.0) << cs.name;
    for (int k = 0; k < wavenumbers(); ++k)
      EXPECT_EQ(spectrum(kinetic_energy_spectrum, k), 0.0) << cs.name << " k " << k;
    // The background arrangement is the profile heaviest at the bottom: the
    // profile itself when stable, turned over when not.
    double background = 0.0;
    for (int gr = 1; gr <= ny; ++gr)
      background += (cs.offset + cs.slope * c * (cs.slope < 0 ? gr : ny + 1 - gr)) * y[gr - 1];
    background *= g_ / ny;
    EXPECT_NEAR(f.background_potential_energy, background, 1e-12 * background) << cs.name;
    if (cs.slope < 0)
      EXPECT_NEAR(f.available_potential_energy, 0.0, 1e-12 * f.potential_energy) << cs.name;
    else
      EXPECT_NEAR(f.available_potential_energy, f.potential_energy - background,
                  1e-12 * f.potential_energy)
          << cs.name;
    EXPECT_GT(f.available_potential_energy, -1e-12 * f.potential_energy) << cs.name;
  }
}

TEST_F(Shaped, ShearDissipatesAsItsFormulaSays) {
  // u = U sin(m*pi*(y - y0)/H): nu*<(du/dy)^2> = nu*(U*m*pi/H)^2 * <cos^2>, the
  // mean over the grid's rows; centred and one-sided differences are within
  // O(dy^2) of it.
  const double U = 0.5, m = 2.0, H = (ny - 1) * static_cast<double>(dy);
  set_profile(*uh, [&](int gr) {
    return cf(static_cast<float>(U * std::sin(m * std::numbers::pi * (gr - 1) / (ny - 1))), 0.0f);
  });
  Parameters run;
  const Figures f = diagnose(*uh, *vh, *rhoh, *ik, *work, run);
  double cos2 = 0.0;
  for (int gr = 1; gr <= ny; ++gr) {
    const double c = std::cos(m * std::numbers::pi * (gr - 1) / (ny - 1));
    cos2 += c * c;
  }
  const double slope = U * m * std::numbers::pi / H;
  const double want = static_cast<double>(run.ni) * slope * slope * cos2 / ny;
  // The centred difference of the sine falls short of its slope by (m·π·dy/H)²/6
  // in the square: a bound that coarse grids (the sizes table's) need.
  const double coarse = 2.0 * std::pow(m * std::numbers::pi / (ny - 1), 2);
  EXPECT_NEAR(f.viscous_dissipation, want, std::max(1e-4, coarse) * want);
  for (int gr : {1, ny / 3, ny}) {
    const double u = U * std::sin(m * std::numbers::pi * (gr - 1) / (ny - 1));
    EXPECT_NEAR(profile(u_variance_profile, gr), u * u, 1e-6 * U * U) << "row " << gr;
  }
  EXPECT_NEAR(spectrum(kinetic_energy_spectrum, 0), f.kinetic_energy, 1e-7 * f.kinetic_energy);
}

// Under the consistent scheme the dissipations are what its diffusion takes away
// (K^2 for d/dx, at nx/2 too; the differences across the faces between rows for
// d/dy) and the buoyancy acts on rho - 1; the standard scheme keeps its own
// forms. Each case gives both schemes' values.
TEST_F(Shaped, EachSchemeTakesItsOwnDissipationAndBuoyancy) {
  const double dy_ = dy, A = 0.5, V = 0x1p-6;
  Parameters run;
  const double nu = run.ni, kappa = run.kappa, g_ = run.g;
  // u = A sin(2*pi*(g - 1)/(ny - 1)), zero in both wall rows: the faces' sum,
  // formed plainly from the values the state holds.
  const auto shear = [&](int gr) {
    return static_cast<float>(A * std::sin(2.0 * std::numbers::pi * (gr - 1) / (ny - 1)));
  };
  double faces = 0.0;
  for (int gr = 1; gr < ny; ++gr) {
    const double d = static_cast<double>(shear(gr + 1)) - static_cast<double>(shear(gr));
    faces += d * d;
  }
  faces /= dy_ * dy_ * ny;
  const double nyquist = static_cast<double>(nx / 2) * (nx / 2);
  struct Case {
    const char* name;
    std::function<void()> make;
    double Figures::*figure;
    double standard, consistent;  // NaN: not checked
  };
  const Case cases[] = {
      // The standard scheme's differences are centred; the sum of the faces' is
      // checked whole, the centred one by ShearDissipatesAsItsFormulaSays.
      {"shear, faces", [&] { set_profile(*uh, [&](int gr) { return cf(shear(gr), 0.0f); }); },
       &Figures::viscous_dissipation, unchecked, nu * faces},
      {"shear of the density, faces",
       [&] { set_profile(*rhoh, [&](int gr) { return cf(shear(gr), 0.0f); }); },
       &Figures::density_dissipation, unchecked, kappa * faces},
      // u = A*(-1)^m along x: its derivative's real part is zero at the grid
      // points, while the diffusion damps it with K^2 = (nx/2)^2.
      {"the wavenumber n/2",
       [&] {
         for (int j = 0; j < rows; ++j)
           (*uh)[j * nx + nx / 2] = cf(static_cast<float>(nx * A), 0.0f);
       },
       &Figures::viscous_dissipation, 0.0, nu * nyquist * A * A},
      // v = V in the rows inside, rho = 1.25: the whole weight on every row
      // inside against its departure from 1 on the ny - 3 faces between them.
      {"uniform v",
       [&] {
         set_profile(*vh, [&](int gr) { return cf(gr == 1 || gr == ny ? 0.0f : float(V), 0.0f); });
         set_profile(*rhoh, [](int) { return cf(1.25f, 0.0f); });
       },
       &Figures::buoyancy_flux, -g_ * V * 1.25 * (ny - 2) / ny, -g_ * V * 0.25 * (ny - 3) / ny},
  };
  for (const Case& c : cases)
    for (const Scheme scheme : {Scheme::standard, Scheme::consistent}) {
      const bool consistent = scheme == Scheme::consistent;
      const double want = consistent ? c.consistent : c.standard;
      if (std::isnan(want)) continue;
      uh->fill({}), vh->fill({}), rhoh->fill({});
      c.make();
      run.scheme = scheme;
      const Figures f = diagnose(*uh, *vh, *rhoh, *ik, *work, run);
      EXPECT_NEAR(f.*c.figure, want, 1e-6 * std::abs(want) + 1e-300)
          << c.name << (consistent ? ", consistent" : ", standard");
    }
}

// On a random state of complex physical fields: the profiles against the
// physical values formed plainly, and the background energy against that of
// all values sorted, within the histogram's error.
TEST_F(Shaped, RandomStateGivesThePlainProfilesAndBackground) {
  for (int e = 0; e < bs; ++e) {
    (*uh)[e] = scrambled(global_row(e), e % nx, 1);
    (*vh)[e] = scrambled(global_row(e), e % nx, 2);
    (*rhoh)[e] = scrambled(global_row(e), e % nx, 3);
  }
  for (int j = 0; j < rows; ++j) (*rhoh)[j * nx] += cf(static_cast<float>(nx), 0.0f);
  const Figures f = diagnose(*uh, *vh, *rhoh, *ik, *work, Parameters{});
  auto pu = zero_block(), pv = zero_block(), pr = zero_block();
  ifft1(*uh, *pu);
  ifft1(*vh, *pv);
  ifft1(*rhoh, *pr);
  std::vector<float> mine(bs), all(static_cast<std::size_t>(nx) * ny);
  for (int j = 0; j < rows; ++j) {
    double s[5] = {};
    for (int i = 0; i < nx; ++i) {
      const double u = (*pu)[j * nx + i].real(), v = (*pv)[j * nx + i].real(),
                   r = (*pr)[j * nx + i].real();
      s[0] += r, s[1] += v * r, s[2] += u * u, s[3] += v * v;
      mine[j * nx + i] = (*pr)[j * nx + i].real();
    }
    const double mean = s[0] / nx;
    for (int i = 0; i < nx; ++i) {
      const double d = (*pr)[j * nx + i].real() - mean;
      s[4] += d * d;
    }
    const int gr = rank * rows + j + 1;
    for (int q = 0; q < profile_count; ++q)
      EXPECT_NEAR(profile(q, gr), s[q] / nx, 1e-5 * std::abs(s[q] / nx) + 1e-9)
          << "profile " << q << " row " << gr;
  }
  // Every value, sorted heaviest first, nx to a row from the bottom.
  MPI_Allgather(mine.data(), bs, MPI_FLOAT, all.data(), bs, MPI_FLOAT, MPI_COMM_WORLD);
  std::sort(all.begin(), all.end(), std::greater<>());
  const std::vector<float> y = ygrid(ny);
  double sorted = 0.0;
  for (std::size_t p = 0; p < all.size(); ++p) sorted += all[p] * static_cast<double>(y[p / nx]);
  sorted *= static_cast<double>(defaults::g) / (static_cast<double>(nx) * ny);
  // The histogram's 4*ny bins are coarser on grids of fewer rows.
  EXPECT_NEAR(f.background_potential_energy, sorted,
              1e-6 * std::max(1.0, (1024.0 / ny) * (1024.0 / ny)) * sorted);
  EXPECT_GT(f.available_potential_energy, 0.0);

  // A record without the profiles' cadence: every other figure the same, bit for
  // bit; the background and available energy left out.
  const Figures light = diagnose(*uh, *vh, *rhoh, *ik, *work, Parameters{}, false);
  constexpr double Figures::*energies[] = {&Figures::background_potential_energy,
                                           &Figures::available_potential_energy};
  for (double Figures::*x : energies) EXPECT_TRUE(std::isnan(light.*x));
  Figures same = light;
  for (double Figures::*x : energies) same.*x = f.*x;
  EXPECT_EQ(std::memcmp(&same, &f, sizeof f), 0);
}

namespace {

TEST_F(Shaped, NaNReachesWhatItTouches) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  using F = double Figures::*;
  struct Case {
    const char* name;
    Block* field;
    std::vector<F> nan_figures, finite_figures;
  };
  const Case cases[] = {
      {"velocity",
       vh.get(),
       {&Figures::viscous_dissipation, &Figures::buoyancy_flux},
       {&Figures::density_dissipation, &Figures::background_potential_energy,
        &Figures::bottom_wall_flux, &Figures::top_nusselt, &Figures::mixing_width}},
      {"density",
       rhoh.get(),
       {&Figures::density_dissipation, &Figures::buoyancy_flux,
        &Figures::background_potential_energy, &Figures::available_potential_energy},
       {&Figures::viscous_dissipation, &Figures::bottom_wall_flux, &Figures::top_wall_flux}},
  };
  for (const Case& c : cases) {
    uh->fill({}), vh->fill({}), rhoh->fill({});
    add_cos(*uh, 3, cf(0.75f, 0.0f), every);
    add_cos(*vh, 5, cf(0.5f, 0.0f), every);
    set_profile(*rhoh, [](int gr) { return cf(1.0f + 0x1p-10f * static_cast<float>(gr), 0.0f); });
    const int j = std::min(5, rows - 1);
    if (rank == nproc / 2) (*c.field)[j * nx + 7] = cf(nan, 0.0f);
    const Figures f = diagnose(*uh, *vh, *rhoh, *ik, *work, Parameters{});
    for (F x : c.nan_figures) EXPECT_TRUE(std::isnan(f.*x)) << c.name;
    for (F x : c.finite_figures) EXPECT_TRUE(std::isfinite(f.*x)) << c.name;
    // The row it is in, and only that row, loses its profiles.
    const int bad = nproc / 2 * rows + j + 1;
    const int q = c.field == rhoh.get() ? density_variance_profile : v_variance_profile;
    EXPECT_TRUE(std::isnan(profile(q, bad))) << c.name;
    EXPECT_TRUE(std::isfinite(profile(q, bad + 1))) << c.name;
  }
}

}  // namespace
