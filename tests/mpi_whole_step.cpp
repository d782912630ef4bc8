// The distributed time step against the serial whole-grid step, value for value.
#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "common/parameters.hpp"
#include "common/state.hpp"
#include "numerics/init.hpp"
#include "numerics/scheme.hpp"
#include "numerics/standard/step.hpp"
#include "numerics/workspace.hpp"
#include "parallel/fft.hpp"
#include "reference_step.hpp"
#include "support.hpp"

using namespace strat;
using namespace strat::testing;
using strat::reference::Field;

namespace {

// A smooth flow in which every term of the step acts: a few random low x-modes,
// each times a random wave in y that does not vanish at the walls, and a weak
// shorter wave so that columns away from the lowest wavenumbers carry more than
// rounding noise. The spectrum is Hermitian, so the fields are real on the grid.
// The shorter wave sits at the same fraction of the grid's wavenumbers on every
// grid (300 of 512 on the standard one).
void smooth_random_state(reference::State& s) {
  std::mt19937 gen(20240611u);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  struct Mode {
    int k;     // x wavenumber
    double m;  // y wavenumber
    double phase;
    double re, im;  // complex amplitude in x
  };
  const auto add_field = [&](Field& f, double amplitude, double mean) {
    std::vector<Mode> modes;
    for (int k : {0, 1, 2, 3, 5})
      modes.push_back({k, 0.5 * (1 + static_cast<int>(gen() % 4)), 3.14 * unit(gen),
                       amplitude * unit(gen), k == 0 ? 0.0 : amplitude * unit(gen)});
    modes.push_back({300 * nx / 1024, 2.0, 3.14 * unit(gen), 1e-3 * amplitude, 1e-3 * amplitude});
    for (int g = 1; g <= ny; ++g) {
      const double yg = g * (2.0 * 3.141592653589793 / ny);
      std::vector<std::complex<double>> row(nx);
      row[0] = nx * mean;
      for (const Mode& mode : modes) {
        const double prof = std::cos(mode.m * yg + mode.phase);
        const std::complex<double> a{mode.re, mode.im};
        if (mode.k == 0) {
          row[0] += static_cast<double>(nx) * a.real() * prof;
        } else {
          // 1-based positions k+1 and n+1-k hold wavenumbers k and -k.
          row[mode.k] += nx / 2.0 * a * prof;
          row[nx - mode.k] += nx / 2.0 * std::conj(a) * prof;
        }
      }
      for (int i = 0; i < nx; ++i)
        f[(g - 1) * nx + i] =
            cf{static_cast<float>(row[i].real()), static_cast<float>(row[i].imag())};
    }
  };
  add_field(*s.uh, 0.5, 0.0);
  add_field(*s.vh, 0.5, 0.0);
  add_field(*s.rhoh, 0.05, 1.0);
}

// The process blocks in rank order are the whole field's rows in order.
void gather(const Block& part, Field* whole) {
  ierr = MPI_Gather(part.data(), bs, MPI_COMPLEX, whole ? whole->data() : nullptr, bs, MPI_COMPLEX,
                    0, MPI_COMM_WORLD);
}

void scatter(const Field* whole, Block& part) {
  ierr = MPI_Scatter(whole ? whole->data() : nullptr, bs, MPI_COMPLEX, part.data(), bs, MPI_COMPLEX,
                     0, MPI_COMM_WORLD);
}

struct Difference {
  double largest = 0.0;  // largest difference of a real or imaginary part
  double scale = 0.0;    // largest real or imaginary part of the reference
  long beyond = 0;       // values outside the tolerance, NaN included
  int row = 0, x = 0;    // global row and x index (1-based) of the largest difference
};

Difference compare(const Field& got, const Field& want, double tolerance) {
  Difference d;
  for (int e = 0; e < nx * ny; ++e) {
    const double dr = std::abs(double(got[e].real()) - double(want[e].real()));
    const double di = std::abs(double(got[e].imag()) - double(want[e].imag()));
    const double diff = std::max(dr, di);
    d.scale =
        std::max({d.scale, std::abs(double(want[e].real())), std::abs(double(want[e].imag()))});
    if (!(diff <= tolerance)) ++d.beyond;
    if (diff > d.largest || std::isnan(diff)) {
      d.largest = std::isnan(diff) ? INFINITY : diff;
      d.row = e / nx + 1;
      d.x = e % nx + 1;
    }
  }
  return d;
}

class WholeStep : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { init_fftw_plans(); }
  static void TearDownTestSuite() { dest_fftw_plans(); }
};

// Four steps of the workspace's scheme against four of the serial step of that
// scheme with the physics physics, from the same smooth state: every field and
// kept tendency, bit for bit.
void expect_steps_match(Workspace& ws, const reference::Physics& physics) {
  initialization(u, v, rho, ik, x, y, Parameters{});  // for ik
  const auto state = std::make_unique<State>();       // everything starts at zero
  const Tendencies kept = state->kept();
  Block *uh = &state->uh, *vh = &state->vh, *rhoh = &state->rhoh, *ph = &state->ph;
  const bool consistent = ws.coefficients.scheme == Scheme::consistent;
  // The step through the table of schemes, as the run makes it, with the
  // scheme's own work.
  const std::unique_ptr<SchemeWork> work = make_scheme_work(rank, ws);
  Clock clock(ws.coefficients.dt);

  // The serial side lives on rank 0 only.
  std::unique_ptr<reference::State> ref;
  std::unique_ptr<Field> got;
  if (rank == 0) {
    ref = std::make_unique<reference::State>();
    got = reference::zero_field();
    smooth_random_state(*ref);
    // Insulating walls never read the wall rows' density: make it far from
    // the neighbours', which fixed walls would let through.
    if (physics.insulating)
      for (int g : {1, ny}) (*ref->rhoh)[(g - 1) * nx] = cf{2.0f * nx, 0.0f};
  }
  scatter(ref ? ref->uh.get() : nullptr, *uh);
  scatter(ref ? ref->vh.get() : nullptr, *vh);
  scatter(ref ? ref->rhoh.get() : nullptr, *rhoh);
  // The density held between the walls: the real parts of the rows' means.
  const auto between_walls = [&] {
    double sum = 0.0;
    for (int g = 2; g < ny; ++g) sum += (*ref->rhoh)[(g - 1) * nx].real();
    return sum;
  };
  const double held = ref ? between_walls() : 0.0;

  // Both sides should agree to the last bit, so the tolerance is zero (a signed
  // zero equals its opposite). They perform the same single-precision operations
  // in the same order on the same values: the transposes, edge-row exchanges,
  // gathers and scatters only move values; the serial step writes each element's
  // arithmetic in the order the operators use (the bracket of the Adams-Bashforth
  // update first, divisions kept as divisions, full complex products), and the
  // build fuses nothing (-ffp-contract=off); the row transforms are FFTW estimate
  // plans of the same length, sign and placement on rows aligned alike, so they
  // run the same codelets; the tridiagonal solves eliminate in the same order.
  // Any difference therefore means the program's step does other arithmetic than
  // the serial one: an operation reordered, fused or replaced.
  // Differences of a few units in the last place in every field at once would
  // point at the transforms (a plan that differs); anything else at an operator,
  // and the first step and field that differ say which.
  constexpr double tolerance = 0.0;

  // Step 1 starts with forward Euler; steps 2 to 4 use the kept tendencies.
  for (int step = 1; step <= 4; ++step) {
    clock.advance();
    scheme_step(*state, ik, clock, ws, *work);
    if (ref) {
      if (consistent)
        reference::consistent_step(*ref, step, physics);
      else
        reference::step(*ref, step, physics);
    }

    struct Compared {
      const char* name;
      const Block& program;
      const Field* reference;
    };
    const Compared fields[] = {
        {"uh", *uh, ref ? ref->uh.get() : nullptr},
        {"vh", *vh, ref ? ref->vh.get() : nullptr},
        {"rhoh", *rhoh, ref ? ref->rhoh.get() : nullptr},
        {"ph", *ph, ref ? ref->ph.get() : nullptr},
        // The tendencies carried into the next step's Adams-Bashforth update.
        {"up", kept.up, ref ? ref->up.get() : nullptr},
        {"vp", kept.vp, ref ? ref->vp.get() : nullptr},
        {"sp", kept.sp, ref ? ref->sp.get() : nullptr},
    };
    bool ok = true;
    std::ostringstream report;
    for (const Compared& f : fields) {
      gather(f.program, got.get());
      if (!ref) continue;
      const Difference d = compare(*got, *f.reference, tolerance);
      ok &= d.beyond == 0;
      report << "  " << f.name << ": largest difference " << d.largest;
      if (d.largest > 0.0) report << " at row " << d.row << " x " << d.x;
      report << " (largest value " << d.scale << "), " << d.beyond << " values beyond tolerance\n";
    }
    if (rank == 0) std::printf("step %d\n%s", step, report.str().c_str());
    EXPECT_TRUE(all_ranks(ok)) << "step " << step << "\n" << report.str();
  }
  // Insulating walls: nothing crossed them, so the rows between them hold what
  // they held, to rounding, and each wall row repeats its neighbour.
  if (ref && physics.insulating) {
    EXPECT_NEAR(between_walls(), held, 1e-8 * std::abs(held));
    const Field& r = *ref->rhoh;
    for (const auto& [wall, beside] : {std::pair{0, 1}, std::pair{ny - 1, ny - 2}}) {
      float largest = 0.0f;
      for (int i = 0; i < nx; ++i) largest = std::max(largest, std::abs(r[beside * nx + i]));
      for (int i = 0; i < nx; ++i)
        ASSERT_LE(std::abs(r[wall * nx + i] - r[beside * nx + i]), 1e-6f * largest)
            << "wall row " << wall + 1 << ", x " << i + 1;
    }
  }
}

TEST_F(WholeStep, MatchesTheSerialStepOverEulerAndAdamsBashforthSteps) {
  expect_steps_match(strat::testing::workspace(), reference::Physics{});
}

// Every parameter a run may choose away from the standard run's: a higher
// Reynolds number, Prandtl number 7 (κ = ν/7, so the density diffuses with
// systems of its own), weaker gravity and a shorter time step. An operator that
// took a standard value instead of the run's would differ here.
Parameters other_physics(Scheme scheme) {
  Parameters p;
  p.scheme = scheme;
  p.re = 2048.0f;
  p.ni = 1.0f / p.re;
  p.kappa = p.ni / 7.0f;
  p.g = 4.905f;
  p.dt = 0.001f;
  return p;
}

TEST_F(WholeStep, MatchesTheSerialStepWithOtherPhysics) {
  const Parameters p = other_physics(Scheme::standard);
  Workspace ws(rank, coefficients(p));
  ASSERT_FALSE(ws.diffusion.density_shares);
  expect_steps_match(ws, reference::Physics{p.dt, p.g, p.ni, p.kappa});
}

// The consistent scheme, with the standard physics and with other physics.
TEST_F(WholeStep, ConsistentSchemeMatchesItsSerialStep) {
  Parameters p;
  p.scheme = Scheme::consistent;
  Workspace ws(rank, coefficients(p));
  expect_steps_match(ws, reference::Physics{});
}

TEST_F(WholeStep, ConsistentSchemeMatchesItsSerialStepWithOtherPhysics) {
  const Parameters p = other_physics(Scheme::consistent);
  Workspace ws(rank, coefficients(p));
  expect_steps_match(ws, reference::Physics{p.dt, p.g, p.ni, p.kappa});
}

TEST_F(WholeStep, ConsistentSchemeWithInsulatingWallsMatchesItsSerialStep) {
  Parameters p = other_physics(Scheme::consistent);
  p.density_walls = DensityWalls::insulating;
  Workspace ws(rank, coefficients(p));
  expect_steps_match(ws, reference::Physics{p.dt, p.g, p.ni, p.kappa, true});
}

}  // namespace
