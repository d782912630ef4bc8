// The snapshot's other fields on the build's processes: the vorticity of known modes, the
// velocity and pressure as the state holds them, the hydrostatic pressure of fluid at rest,
// and the state left alone.
#include <gtest/gtest.h>
#include <mpi.h>
#include <netcdf.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "fields.hpp"
#include "output.hpp"
#include "parallel/exchange.hpp"
#include "parallel/fft.hpp"
#include "run.hpp"
#include "support.hpp"

using namespace strat;
using namespace strat::testing;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t all_fields = 0b11111;

// Physical x at position m of a row, as the row transforms see it.
double x_at(int m) { return 2.0 * std::numbers::pi * m / nx; }

class Fields : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { init_fftw_plans(); }
  static void TearDownTestSuite() { dest_fftw_plans(); }

  // Every process works in one fresh directory, as a run does.
  void SetUp() override {
    old_ = fs::current_path();
    char name[64];
    if (rank == 0)
      std::snprintf(name, sizeof name, "stratflow-fields-%d", static_cast<int>(getpid()));
    MPI_Bcast(name, sizeof name, MPI_CHAR, 0, MPI_COMM_WORLD);
    dir_ = fs::temp_directory_path() / name;
    if (rank == 0) {
      fs::remove_all(dir_);
      fs::create_directories(dir_);
    }
    MPI_Barrier(MPI_COMM_WORLD);
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_);
    MPI_Barrier(MPI_COMM_WORLD);
    if (rank == 0) fs::remove_all(dir_);
  }

  // Adds to f, in every local row, the row spectrum of the physical row c*cos(k*x), k > 0.
  static void add_cos(Block& f, int k, cf c) {
    for (int j = 0; j < rows; ++j) {
      f[j * nx + k] += static_cast<float>(nx / 2) * c;
      f[j * nx + nx - k] += static_cast<float>(nx / 2) * c;
    }
  }
  // Adds the physical value a(g) to every point of global row g.
  template <class Profile>
  static void add_profile(Block& f, Profile a) {
    for (int j = 0; j < rows; ++j) f[j * nx] += static_cast<float>(nx) * a(rank * rows + j + 1);
  }

  // Record q of this process's variable, as [x][local row].
  static std::vector<float> read_record(const char* variable, int q) {
    int id = 0, var = 0;
    EXPECT_EQ(nc_open(netcdf_file_name(rank).c_str(), NC_NOWRITE, &id), NC_NOERR);
    EXPECT_EQ(nc_inq_varid(id, variable, &var), NC_NOERR);
    std::vector<float> values(static_cast<std::size_t>(nx) * rows);
    const std::size_t start[3] = {static_cast<std::size_t>(q - 1), 0, 0};
    const std::size_t count[3] = {1, static_cast<std::size_t>(nx), static_cast<std::size_t>(rows)};
    EXPECT_EQ(nc_get_vara_float(id, var, start, count, values.data()), NC_NOERR);
    nc_close(id);
    return values;
  }

  // The largest difference between a record and want(g, m) over this process's points,
  // g the global row and m the x position; the largest of all processes.
  template <class Want>
  static double largest_error(const std::vector<float>& record, Want want) {
    double worst = 0.0;
    for (int m = 0; m < nx; ++m)
      for (int r = 0; r < rows; ++r) {
        const double d = std::fabs(record[m * rows + r] - want(rank * rows + r + 1, m));
        worst = std::isnan(d) ? INFINITY : std::max(worst, d);
      }
    MPI_Allreduce(MPI_IN_PLACE, &worst, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
    return worst;
  }

  std::unique_ptr<State> state = std::make_unique<State>();
  std::unique_ptr<FieldWork> work = std::make_unique<FieldWork>();
  std::unique_ptr<Block> ik = make_ik();

 private:
  fs::path old_, dir_;
};

// u = 2^-20 g^2 (plus A cos(3x)) and v = B cos(5x) + i C cos(7x): ω = −5B sin(5x) − 2^-19 g/dy,
// which the centred difference inside and the one-sided ones in both wall rows give exactly;
// u, v and the pressure p = 1 + 2^-10 g + P cos(2x) are the real parts the state holds, the
// imaginary parts left out. The state keeps every bit.
TEST_F(Fields, KnownModesGiveTheirFieldsAndTheStateStaysUntouched) {
  const double A = 0.75, B = 0.5, P = 0.25, dy_ = dy;
  add_profile(state->uh, [](int g) { return cf(0x1p-20f * static_cast<float>(g * g), 0.0f); });
  add_cos(state->uh, 3, cf(0.75f, 0.0f));
  add_cos(state->vh, 5, cf(0.5f, 0.0f));
  add_cos(state->vh, 7, cf(0.0f, 0.125f));
  add_profile(state->ph, [](int g) { return cf(1.0f + 0x1p-10f * static_cast<float>(g), 0.5f); });
  add_cos(state->ph, 2, cf(0.25f, 0.0f));
  const std::unique_ptr<State> before = std::make_unique<State>(*state);

  create_netcdf_file(1, all_fields);
  write_other_fields(*state, *ik, all_fields, *work, 1);

  for (int b = 0; b < state_block_count; ++b)
    EXPECT_TRUE(all_ranks(same_bits(*state->blocks()[b], *before->blocks()[b]))) << "block " << b;
  const double u_error = largest_error(read_record("u", 1), [&](int g, int m) {
    return std::ldexp(static_cast<double>(g) * g, -20) + A * std::cos(3 * x_at(m));
  });
  EXPECT_LT(u_error, 1e-6);
  EXPECT_LT(
      largest_error(read_record("v", 1), [&](int, int m) { return B * std::cos(5 * x_at(m)); }),
      1e-6);
  EXPECT_LT(largest_error(read_record("omega", 1),
                          [&](int g, int m) {
                            return -5.0 * B * std::sin(5 * x_at(m)) - std::ldexp(g, -19) / dy_;
                          }),
            2e-5);
  EXPECT_LT(largest_error(
                read_record("pressure", 1),
                [&](int g, int m) { return 1.0 + std::ldexp(g, -10) + P * std::cos(2 * x_at(m)); }),
            2e-6);
  // The density's variable is the snapshot's own: none of this touches it.
  EXPECT_EQ(largest_error(read_record("vorticity", 1), [](int, int) { return 0.0; }), 0.0);
}

// The vorticity's row spectra alone: ik·v in full and the y-differences of uh's spectra, the
// neighbours' rows exchanged; a NaN in one row of u reaches the rows next to it and no further.
TEST_F(Fields, VorticityTakesTheNeighboursRows) {
  // u = 2^-20 g^2 only: ω = −2^-19 g/dy in every row spectrum's zero wavenumber.
  add_profile(state->uh, [](int g) { return cf(0x1p-20f * static_cast<float>(g * g), 0.0f); });
  // The first row of the upper half's first process, whose neighbour below is another's (on
  // one process, the row above the middle).
  const int poisoned = nproc > 1 ? nproc / 2 * rows + 1 : ny / 2 + 1;
  const int local = poisoned - 1 - rank * rows;
  if (local >= 0 && local < rows) state->uh[local * nx] = cf(NAN, 0.0f);
  write_other_fields(*state, *ik, 0, *work, 1);  // the density alone: nothing formed
  exchange_rows(state->uh, work->lower, work->upper);
  vorticity_spectra(state->uh, state->vh, *ik, work->lower, work->upper, work->spectra);
  bool ok = true;
  for (int j = 0; j < rows; ++j) {
    const int g = rank * rows + j + 1;
    const cf w = work->spectra[j * nx];
    const bool near = g == poisoned - 1 || g == poisoned + 1;
    if (near) {
      ok = ok && std::isnan(w.real());
    } else if (g != poisoned) {
      const double want = -static_cast<double>(nx) * std::ldexp(g, -19) / dy;
      ok = ok && std::fabs(w.real() - want) <= 1e-5 * std::fabs(want) && w.imag() == 0.0f;
    }
  }
  EXPECT_TRUE(all_ranks(ok));
}

// Fluid at rest with density 1, twenty steps on: the projection has come to the pressure that
// holds the fluid's weight, ∂p/∂y = −g·ρ (p in m2 s-2, the pressure over the density; after three
// steps it is still half of that), the same in every column, away from the rows next to the
// walls; the velocity at rest.
TEST_F(Fields, FluidAtRestHasTheHydrostaticPressure) {
  add_profile(state->rhoh, [](int) { return cf(1.0f, 0.0f); });
  Clock clock(Parameters{}.dt);
  for (int step = 1; step <= 20; ++step) {
    clock.advance();
    program_step(*state, *ik, clock, workspace(), scheme_work());
  }
  create_netcdf_file(1, all_fields);
  write_other_fields(*state, *ik, all_fields, *work, 1);
  const std::vector<float> p = read_record("pressure", 1);
  // Between neighbouring rows of this process, away from the walls.
  bool ok = true;
  double worst = 0.0;
  for (int m = 0; m < nx; ++m)
    for (int r = 0; r + 1 < rows; ++r) {
      const int g = rank * rows + r + 1;
      if (g < 16 || g > ny - 16) continue;
      const double step = p[m * rows + r + 1] - p[m * rows + r];
      worst = std::max(worst, std::fabs(step + defaults::g * static_cast<double>(dy)));
      ok = ok && p[m * rows + r] == p[r];  // the same in every column
    }
  MPI_Allreduce(MPI_IN_PLACE, &worst, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  // Coarse grids (the sizes table's) settle less closely in the same steps.
  EXPECT_LT(worst, (ny < 512 ? 4e-3 : 1e-3) * defaults::g * dy);
  EXPECT_TRUE(all_ranks(ok));
  EXPECT_LT(largest_error(read_record("u", 1), [](int, int) { return 0.0; }), 1e-6);
}

}  // namespace
