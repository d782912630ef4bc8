// The operators and the time step against their literal forms on four
// processes: random blocks in, every output compared bit for bit.
//
// The literal forms below are the operators written plainly, one whole-block
// loop per formula, one tridiag call per column, the transpose with its plain
// pack and unpack and std::complex arithmetic. The program's forms share
// transforms, fuse passes, pre-factor the solves and run columns side by side;
// none of that may change a bit.
#include <fftw3.h>
#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "numerics/advec.hpp"
#include "numerics/diff.hpp"
#include "numerics/init.hpp"
#include "numerics/press.hpp"
#include "numerics/scalar.hpp"
#include "numerics/standard/step.hpp"
#include "parallel/exchange.hpp"
#include "parallel/fft.hpp"
#include "parallel/solvers.hpp"
#include "parallel/transpose.hpp"
#include "support.hpp"

using namespace strat;
using namespace strat::testing;
using namespace strat::defaults;  // the standard run's physics, as workspace() has it

namespace literal {

// Divisor of the y differences below. The formulas divide by it, since multiplying by a rounded
// reciprocal could give other bits.
float two_dy() { return 2.0f * dy; }

// Row transforms with plans of their own, made like the program's.
struct Plans {
  // Declared before the plans because members are initialised in order and the planner takes these
  // addresses. The transforms themselves run on other arrays, which FFTW allows if those are
  // aligned like these and are also out of place.
  alignas(64) Row in{}, out{};
  fftwf_plan forward =
      fftwf_plan_dft_1d(nx, reinterpret_cast<fftwf_complex*>(in.data()),
                        reinterpret_cast<fftwf_complex*>(out.data()), FFTW_FORWARD, FFTW_ESTIMATE);
  fftwf_plan backward =
      fftwf_plan_dft_1d(nx, reinterpret_cast<fftwf_complex*>(in.data()),
                        reinterpret_cast<fftwf_complex*>(out.data()), FFTW_BACKWARD, FFTW_ESTIMATE);
};

// Planned on the first transform and then kept, so all the literal transforms share one pair of
// plans.
Plans& plans() {
  static Plans p;
  return p;
}

// Transforms each local row by itself, with no communication. The const_cast is there because FFTW
// takes a non-const input; in and out must be different blocks, as the plans were made out of
// place.
void rows_of(fftwf_plan plan, const Block& in, Block& out) {
  for (int r = 0; r < rows; ++r)
    fftwf_execute_dft(plan, reinterpret_cast<fftwf_complex*>(const_cast<cf*>(in.data() + r * nx)),
                      reinterpret_cast<fftwf_complex*>(out.data() + r * nx));
}

void fft1(const Block& in, Block& out) { rows_of(plans().forward, in, out); }

void ifft1(const Block& in, Block& out) {
  rows_of(plans().backward, in, out);
  // FFTW does not normalise: forward then backward returns nx times the input. The factor is a
  // full complex number with zero imaginary part, so each product also adds or subtracts a zero
  // term, which can flip the sign of a zero where a plain real factor would not.
  const cf scale{1.0f / nx, 0.0f};
  for (cf& z : out) z *= scale;
}

// Row layout (rows rows of nx values) to whole columns (cols columns of ny values, each
// column's values in turn), as mpitranspose does it, and back.
void mpitranspose(Block& f) {
  static Block scr1, scr2;
  const int piece = rows * cols;
  // Piece k gathers the columns that process k will own. With nx = ny = 8 on four processes, rows
  // = cols = 2 and piece = 4: on rank 1, row 1, x 5 has k = 2, m = 1 and goes to scr1[11]. Rank 2
  // receives it in scr2[7] and stores it in f[11], which is its column 1 (x 5), global row 3.
  for (int jl = 0; jl < rows; ++jl)
    for (int k = 0; k < nproc; ++k)
      for (int m = 0; m < cols; ++m) scr1[k * piece + jl * cols + m] = f[jl * nx + k * cols + m];
  MPI_Alltoall(scr1.data(), piece, MPI_COMPLEX, scr2.data(), piece, MPI_COMPLEX, MPI_COMM_WORLD);
  for (int il = 0; il < cols; ++il)
    for (int p = 0; p < nproc; ++p)
      for (int m = 0; m < rows; ++m) f[il * ny + p * rows + m] = scr2[p * piece + m * cols + il];
}
void back_to_rows(Block& f) {
  static Block scr1, scr2;
  const int piece = rows * cols;
  // Here the packing does the transposing: the piece for process k holds that process's rows, each
  // as cols neighbouring values, so the unpacking below only copies runs into place.
  for (int k = 0; k < nproc; ++k)
    for (int jl = 0; jl < rows; ++jl)
      for (int il = 0; il < cols; ++il)
        scr1[k * piece + jl * cols + il] = f[il * ny + k * rows + jl];
  MPI_Alltoall(scr1.data(), piece, MPI_COMPLEX, scr2.data(), piece, MPI_COMPLEX, MPI_COMM_WORLD);
  for (int p = 0; p < nproc; ++p)
    for (int jl = 0; jl < rows; ++jl)
      for (int il = 0; il < cols; ++il)
        f[jl * nx + p * cols + il] = scr2[p * piece + jl * cols + il];
}

// Columns are spread over the processes in order, so the global index needs the rank. With nx = 8,
// indices 0 to 3 give 0 to 3 and indices 4 to 7 give -4 to -1.
int wavenumber_of_column(int kc) {
  const int ix = rank * cols + kc;
  return ix < nx / 2 ? ix : ix - nx;
}

// j is a local row. On a single process both walls are local, so both halves of the test can
// apply.
bool wall_row(int j) { return (j == 0 && rank == 0) || (j == rows - 1 && rank == nproc - 1); }

// -d(fx)/dx - d(fy)/dy with the neighbours' edge rows of fy; zero in the wall rows.
void flux_divergence(const Block& fx, const Block& fy, const Row& lower, const Row& upper,
                     const Block& ik, Block& out) {
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < nx; ++i) {
      const int e = j * nx + i;
      // Tested before the neighbour rows are read: across a wall the exchange leaves the buffer
      // untouched, so lower on the first process and upper on the last hold nothing usable.
      if (wall_row(j)) {
        out[e] = cf{0.0f, 0.0f};
        continue;
      }
      const cf below = j == 0 ? lower[i] : fy[e - nx];
      const cf above = j == rows - 1 ? upper[i] : fy[e + nx];
      // The grouping is part of the result: rearranging the signs or the division can change the
      // last bit.
      out[e] = -(ik[e] * fx[e]) - (above - below) / two_dy();
    }
}

// Forward Euler when euler, Adams-Bashforth otherwise.
void advance(Block& f, const Block& c, Block& p, bool euler) {
  // p is read only in the Adams-Bashforth branch, so a first step may start with anything in it.
  if (euler)
    for (int e = 0; e < bs; ++e) f[e] = f[e] + dt * c[e];
  else
    for (int e = 0; e < bs; ++e) f[e] = f[e] + (dtl * c[e] - dts * p[e]);
  // Must follow the update, which still needs the previous tendency; the next step then finds this
  // one in p.
  p = c;
}

// Works on whole columns: transpose, an explicit update, an implicit tridiagonal solve for each
// wavenumber, then transpose back. The y coupling runs through all ny rows, so no process could
// solve it from its own rows alone.
void diffuse(Block& f) {
  Values<float> a(ny), b(ny), c(ny);
  Column col;
  literal::mpitranspose(f);
  const float off = -dt * ni / dy2;
  a.fill(off);
  c.fill(off);
  // With the ones set in b below, the first and last equations become x = right-hand side. The
  // explicit loop skips those rows too, so the wall values pass through unchanged.
  a[0] = a[ny - 1] = c[0] = c[ny - 1] = 0.0f;
  for (int kc = 0; kc < cols; ++kc) {
    const int kw = wavenumber_of_column(kc);
    const float kk = (kscale * static_cast<float>(kw)) * (kscale * static_cast<float>(kw));
    std::copy_n(f.data() + kc * ny, ny, col.begin());
    // The sweep is in place and upward: row j sees col[j - 1] already updated and col[j + 1] still
    // old. Reversing it or reading from a copy would change the values.
    for (int j = 1; j < ny - 1; ++j) {
      const cf d = ((col[j + 1] - 2.0f * col[j]) + col[j - 1]) / dy2;
      col[j] = col[j] - (theta * dt * ni) * (kk * col[j] - d);
    }
    // Refilled for each column because the diagonal carries that column's kk, while a and c are
    // the same for all of them.
    b.fill((kk + 2.0f / dy2) * (dt * ni) + 1.0f);
    b[0] = b[ny - 1] = 1.0f;
    tridiag(col, std::span<cf>(f.data() + kc * ny, ny), a, b, c);
  }
  literal::back_to_rows(f);
}

// Forms the products in physical space, transforms them back and advances rhoh by their flux
// divergence before diffusing it. uh and vh are only read, sc receives the new tendency and sp
// ends as a copy of it.
void density(const Block& uh, const Block& vh, Block& rhoh, Block& sc, Block& sp, const Block& ik,
             bool euler) {
  static Block ur, vr, rhor, urhor, vrhor, urhoh, vrhoh;
  static Row lower, upper;
  literal::ifft1(uh, ur);
  literal::ifft1(vh, vr);
  literal::ifft1(rhoh, rhor);
  for (int e = 0; e < bs; ++e) {
    urhor[e] = ur[e] * rhor[e];
    vrhor[e] = vr[e] * rhor[e];
  }
  literal::fft1(urhor, urhoh);
  literal::fft1(vrhor, vrhoh);
  // Only the y flux is exchanged; the x derivative is a product with ik inside each row.
  exchange_rows(vrhoh, lower, upper);
  flux_divergence(urhoh, vrhoh, lower, upper, ik, sc);
  advance(rhoh, sc, sp, euler);
  literal::diffuse(rhoh);
}

// All products are formed before uh or vh changes, so both tendencies come from the same velocity.
// uvh serves twice, as the y flux of u and as the x flux of v.
void advection(Block& uh, Block& vh, Block& uc, Block& up, Block& vc, Block& vp, const Block& ik,
               bool euler) {
  static Block ur, vr, uur, uvr, vvr, uuh, uvh, vvh;
  static Row lower1, upper1, lower2, upper2;
  literal::ifft1(uh, ur);
  literal::ifft1(vh, vr);
  for (int e = 0; e < bs; ++e) {
    uur[e] = ur[e] * ur[e];
    uvr[e] = ur[e] * vr[e];
    vvr[e] = vr[e] * vr[e];
  }
  literal::fft1(uur, uuh);
  literal::fft1(uvr, uvh);
  literal::fft1(vvr, vvh);
  // Two pairs of buffers, because both exchanges finish before either divergence reads its rows.
  exchange_rows(uvh, lower1, upper1);
  exchange_rows(vvh, lower2, upper2);
  flux_divergence(uuh, uvh, lower1, upper1, ik, uc);
  flux_divergence(uvh, vvh, lower2, upper2, ik, vc);
  advance(uh, uc, up, euler);
  advance(vh, vc, vp, euler);
}

void diffusion(Block& uh, Block& vh) {
  literal::diffuse(uh);
  literal::diffuse(vh);
}

void pressure(const Block& uh, const Block& vh, Block& ph, const Block& ik) {
  static Block div;
  static Row lower, upper;
  exchange_rows(vh, lower, upper);
  for (int e = 0; e < bs; ++e) {
    // Only the numerator of the derivative; the division by two_dy comes after. The walls use
    // one-sided three-point differences: for v = j * j at the lower wall, 4 * 1 - 4 - 3 * 0 = 0,
    // the exact slope. A process at a wall therefore needs at least three rows.
    cf dvy;
    if (e < nx)
      dvy = rank == 0 ? (4.0f * vh[e + nx] - vh[e + 2 * nx]) - 3.0f * vh[e] : vh[e + nx] - lower[e];
    else if (e + nx >= bs)
      dvy = rank == nproc - 1 ? (3.0f * vh[e] - 4.0f * vh[e - nx]) + vh[e - 2 * nx]
                              : upper[e - (bs - nx)] - vh[e - nx];
    else
      dvy = vh[e + nx] - vh[e - nx];
    div[e] = ik[e] * uh[e] + dvy / two_dy();
  }
  // Kept as a pass of its own: folding the factor into the sum above would round differently.
  for (cf& z : div) z *= 1.0f / dt;
  Values<float> a(ny), b(ny), c(ny);
  a.fill(1.0f / dy2);
  c.fill(1.0f / dy2);
  a[0] = 0.0f;
  c[ny - 1] = 0.0f;
  literal::mpitranspose(div);
  for (int kc = 0; kc < cols; ++kc) {
    const int kw = wavenumber_of_column(kc);
    const float kk = (kscale * static_cast<float>(kw)) * (kscale * static_cast<float>(kw));
    b.fill(-2.0f / dy2 - kk);
    // The end rows have one neighbour, so their diagonal has one 1 / dy2 less. For wavenumber 0
    // that would make every row sum to zero, leaving the pressure level undetermined and the
    // matrix singular; -2 / dy2 in the first row makes that sum -1 / dy2 and fixes the level.
    b[ny - 1] = -1.0f / dy2 - kk;
    b[0] = kw != 0 ? -1.0f / dy2 - kk : -2.0f / dy2;
    // ph is in column layout from here until back_to_rows.
    tridiag(std::span<const cf>(div.data() + kc * ny, ny), std::span<cf>(ph.data() + kc * ny, ny),
            a, b, c);
  }
  literal::back_to_rows(ph);
}

void update_pressure(Block& uh, Block& vh, const Block& ph, const Block& ik) {
  static Block dpdy;
  static Row lower, upper;
  exchange_rows(ph, lower, upper);
  for (int e = 0; e < bs; ++e) {
    if (e < nx)
      dpdy[e] = rank == 0 ? cf{0.0f, 0.0f} : (ph[e + nx] - lower[e]) / two_dy();
    else if (e + nx >= bs)
      dpdy[e] = rank == nproc - 1 ? cf{0.0f, 0.0f} : (upper[e - (bs - nx)] - ph[e - nx]) / two_dy();
    else
      dpdy[e] = (ph[e + nx] - ph[e - nx]) / two_dy();
  }
  // uh keeps its wall rows by leaving them out of the loop. vh runs over the whole block instead,
  // and keeps its own because dpdy is zero there.
  const int first = rank == 0 ? nx : 0;
  const int last = rank == nproc - 1 ? bs - nx : bs;
  for (int e = first; e < last; ++e) uh[e] = uh[e] - (dt * ik[e]) * ph[e];
  for (int e = 0; e < bs; ++e) vh[e] = vh[e] - dt * dpdy[e];
}

// Local to each row, so it needs no exchange; the wall rows of vh are left alone.
void update_density(Block& vh, const Block& rhoh) {
  const int first = rank == 0 ? nx : 0;
  const int last = rank == nproc - 1 ? bs - nx : bs;
  for (int e = first; e < last; ++e) vh[e] = vh[e] - (g * dt) * rhoh[e];
}

}  // namespace literal

namespace {

// Two copies of every block an operator touches: one for each form.
struct Blocks {
  // fast[k] and plain[k] are the same field. Tests need to fill only fast, since expect_same
  // copies it over plain first.
  std::vector<std::unique_ptr<Block>> fast, plain;
  explicit Blocks(int count) {
    for (int k = 0; k < count; ++k) {
      fast.push_back(std::make_unique<Block>());
      plain.push_back(std::make_unique<Block>());
    }
  }
};

// Values of every size from 1e-3 to 1e3 and both signs, different on every
// rank, so that no two neighbouring rows or processes look alike.
void fill_random(Block& f, unsigned seed) {
  // The rank is added to a multiple of the seed, so processes draw different streams and different
  // seeds do not collide while there are fewer than 7919 ranks.
  std::mt19937 gen(seed * 7919u + static_cast<unsigned>(rank));
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f), decade(-3.0f, 3.0f);
  for (cf& z : f)
    z = {unit(gen) * std::pow(10.0f, decade(gen)), unit(gen) * std::pow(10.0f, decade(gen))};
}

// A random state in row-Fourier space: smooth enough that the transport stays
// finite, with every wavenumber present.
void fill_spectral(Block& f, unsigned seed, float level) {
  std::mt19937 gen(seed * 104729u + static_cast<unsigned>(rank));
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  for (int e = 0; e < bs; ++e) {
    const int i = e % nx;
    // Size of the wavenumber: for nx = 8 the row gives 0, 1, 2, 3, 4, 3, 2, 1. At k = 10 damp is 1
    // / 6, so high wavenumbers are weak but present.
    const int k = i < nx / 2 ? i : nx - i;
    const float damp = 1.0f / (1.0f + 0.05f * static_cast<float>(k * k));
    f[e] = {unit(gen) * damp * 64.0f, unit(gen) * damp * 64.0f};
    // ifft1 divides by nx, so this term adds level to the row's mean in physical space.
    if (i == 0) f[e] += cf{static_cast<float>(nx) * level, 0.0f};
  }
}

// Compares bits, so +0 and -0 differ while identical NaNs agree. The count rises only on a
// mismatch, and its old value of 0 marks the first one. An empty string means equal, which the
// callers rely on.
std::string differing(const char* what, const Block& a, const Block& b) {
  long count = 0;
  int first = -1;
  for (int e = 0; e < bs; ++e)
    if (std::memcmp(&a[e], &b[e], sizeof(cf)) != 0 && count++ == 0) first = e;
  if (count == 0) return "";
  return std::string(what) + ": " + std::to_string(count) + " values differ, first at element " +
         std::to_string(first) + "; ";
}

class FastForms : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { init_fftw_plans(); }
  static void TearDownTestSuite() { dest_fftw_plans(); }
  void SetUp() override {
    // These fields are dropped when SetUp returns; the tests fill blocks of their own.
    auto u0 = std::make_unique<Block>(), v0 = std::make_unique<Block>(),
         rho0 = std::make_unique<Block>();
    initialization(*u0, *v0, *rho0, ik, x, y, Parameters{});  // for ik
  }

  // Runs both forms on equal copies and compares every block bit for bit.
  void expect_same(const char* name, Blocks& b, const std::vector<const char*>& names,
                   const std::function<void(std::vector<std::unique_ptr<Block>>&)>& fast,
                   const std::function<void(std::vector<std::unique_ptr<Block>>&)>& plain) {
    // Also brings the two sets together again between calls, so a mismatch in one operator is not
    // carried into the next.
    for (std::size_t k = 0; k < b.fast.size(); ++k) *b.plain[k] = *b.fast[k];
    fast(b.fast);
    plain(b.plain);
    std::string report;
    for (std::size_t k = 0; k < b.fast.size(); ++k)
      report += differing(names[k], *b.fast[k], *b.plain[k]);
    EXPECT_TRUE(all_ranks(report.empty())) << name << " on rank " << rank << ": " << report;
  }
};

// The input block is compared along with the output, so a form that alters its input when the
// other does not is caught.
TEST_F(FastForms, RowTransformsAndTranspose) {
  Blocks b(2);
  fill_random(*b.fast[0], 1);
  expect_same(
      "ifft1", b, {"in", "out"}, [](auto& f) { ifft1(*f[0], *f[1]); },
      [](auto& f) { literal::ifft1(*f[0], *f[1]); });
  expect_same(
      "fft1", b, {"in", "out"}, [](auto& f) { fft1(*f[0], *f[1]); },
      [](auto& f) { literal::fft1(*f[0], *f[1]); });
  expect_same(
      "mpitranspose", b, {"block", "unused"}, [](auto& f) { mpitranspose(*f[0]); },
      [](auto& f) { literal::mpitranspose(*f[0]); });
}

// All ten blocks are compared after each operator, so a stray write into a block it should not
// touch is reported by name. The operators run in sequence, each on what the last one left.
TEST_F(FastForms, EachOperatorAloneOnRandomBlocks) {
  // uh, vh, rhoh, ph, then the six tendency blocks.
  Blocks b(10);
  const std::vector<const char*> names = {"uh", "vh", "rhoh", "ph", "sc",
                                          "sp", "uc", "up",   "vc", "vp"};
  // Seeds are 10 to 19 for the Euler pass and 20 to 29 for the Adams-Bashforth pass, so no block
  // repeats its data.
  for (int first_step : {1, 2}) {
    const bool euler = first_step == 1;
    for (int k = 0; k < 10; ++k) fill_random(*b.fast[k], 10 * first_step + k);
    const auto op = [&](const char* name, auto fast, auto plain) {
      expect_same(
          name, b, names, [&](auto& f) { fast(f); }, [&](auto& f) { plain(f); });
    };
    Workspace& w = workspace();
    op(
        "density",
        [&](auto& f) {
          density(*f[0], *f[1], *f[2], *f[4], *f[5], ik, euler, w.transport, w.diffusion);
        },
        [&](auto& f) { literal::density(*f[0], *f[1], *f[2], *f[4], *f[5], ik, euler); });
    op(
        "advection",
        [&](auto& f) {
          advection(*f[0], *f[1], *f[6], *f[7], *f[8], *f[9], ik, euler, w.transport);
        },
        [&](auto& f) { literal::advection(*f[0], *f[1], *f[6], *f[7], *f[8], *f[9], ik, euler); });
    op(
        "diffusion", [&](auto& f) { diffusion(*f[0], *f[1], w.diffusion); },
        [](auto& f) { literal::diffusion(*f[0], *f[1]); });
    op(
        "pressure", [&](auto& f) { pressure(*f[0], *f[1], *f[3], ik, w.pressure); },
        [](auto& f) { literal::pressure(*f[0], *f[1], *f[3], ik); });
    op(
        "update_pressure", [&](auto& f) { update_pressure(*f[0], *f[1], *f[3], ik, w.pressure); },
        [](auto& f) { literal::update_pressure(*f[0], *f[1], *f[3], ik); });
    op(
        "update_density", [&](auto& f) { update_density(*f[1], *f[2], w.pressure.gdt); },
        [](auto& f) { literal::update_density(*f[1], *f[2]); });
    // The fused form must equal the two updates in this order: both subtract from vh, and swapping
    // them could round differently.
    op(
        "update_pressure_and_density",
        [&](auto& f) { update_pressure_and_density(*f[0], *f[1], *f[3], ik, *f[2], w.pressure); },
        [](auto& f) {
          literal::update_pressure(*f[0], *f[1], *f[3], ik);
          literal::update_density(*f[1], *f[2]);
        });
  }
}

TEST_F(FastForms, TimeStepIsTheOperatorsInTurn) {
  // A state the step can carry for a few steps, with the kept tendencies.
  Blocks b(4);
  fill_spectral(*b.fast[0], 1, 0.0f);
  fill_spectral(*b.fast[1], 2, 0.0f);
  fill_spectral(*b.fast[2], 3, 1.0f);
  // Random values will do, because the pressure solve overwrites ph before the velocity update
  // reads it.
  fill_random(*b.fast[3], 4);
  const auto state = std::make_unique<State>();
  // The same order as plain_scratch: 0 to 3 are advection's tendencies, 4 and 5 the density's.
  Block* scratch[] = {&state->uc, &state->up, &state->vc, &state->vp, &state->sc, &state->sp};
  const Tendencies kept = state->kept();
  std::array<std::unique_ptr<Block>, 6> plain_scratch;
  for (int k = 0; k < 6; ++k) {
    fill_random(*scratch[k], 40 + k);
    plain_scratch[k] = std::make_unique<Block>(*scratch[k]);
  }
  // Step 1 is Euler; steps 2 and 3 are Adams-Bashforth and use the tendencies that the step before
  // left behind.
  for (int step = 1; step <= 3; ++step) {
    expect_same(
        ("step " + std::to_string(step)).c_str(), b, {"uh", "vh", "rhoh", "ph"},
        [&](auto& f) { time_step(*f[0], *f[1], *f[2], *f[3], ik, kept, step == 1, workspace()); },
        [&](auto& f) {
          auto& s = plain_scratch;
          // Density goes first because it must see the velocity before advection changes it;
          // update_density comes last and uses the new rhoh.
          literal::density(*f[0], *f[1], *f[2], *s[4], *s[5], ik, step == 1);
          literal::advection(*f[0], *f[1], *s[0], *s[1], *s[2], *s[3], ik, step == 1);
          literal::diffusion(*f[0], *f[1]);
          literal::pressure(*f[0], *f[1], *f[3], ik);
          literal::update_pressure(*f[0], *f[1], *f[3], ik);
          literal::update_density(*f[1], *f[2]);
        });
    // The tendencies are not part of b, so expect_same does not see them and they are compared
    // here.
    std::string report;
    const char* names[] = {"uc", "up", "vc", "vp", "sc", "sp"};
    for (int k = 0; k < 6; ++k) report += differing(names[k], *scratch[k], *plain_scratch[k]);
    EXPECT_TRUE(all_ranks(report.empty()))
        << "step " << step << " on rank " << rank << ": " << report;
    // Both forms carry on from the program's state.
    for (int k = 0; k < 4; ++k) *b.fast[k] = *b.plain[k];
  }
}

}  // namespace
