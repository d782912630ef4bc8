// All columns solved side by side against one tridiag call per column, bit for bit.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "common/def.hpp"
#include "common/parameters.hpp"
#include "numerics/diff.hpp"
#include "parallel/solvers.hpp"

using namespace strat;
using namespace strat::defaults;  // the standard run's physics

namespace {

const int width = cols;  // local columns (the build's grid: these tests never set another)
using Reals = RealColumn;
using Column = strat::Column;

struct Coefficients {
  Reals a, b, c;
};

// The coefficient families the operators build, plus one with every end entry
// in play, each given per column.
using Family = Coefficients (*)(int k);

Coefficients diffusion_like(int k) {
  Coefficients s;
  const float off = -dt * ni / dy2;
  s.a.fill(off);
  s.c.fill(off);
  s.a[0] = s.a[ny - 1] = s.c[0] = s.c[ny - 1] = 0.0f;
  const float kk = static_cast<float>(k * k);
  s.b.fill(diffusion_diagonal(kk, coefficients(Parameters{}).velocity));
  s.b[0] = s.b[ny - 1] = 1.0f;
  return s;
}

Coefficients pressure_like(int k) {
  Coefficients s;
  const float inv = 1.0f / dy2;
  s.a.fill(inv);
  s.c.fill(inv);
  s.a[0] = 0.0f;
  s.c[ny - 1] = 0.0f;
  const float kk = static_cast<float>(k * k);
  s.b.fill(-2.0f / dy2 - kk);
  s.b[ny - 1] = -inv - kk;
  s.b[0] = k != 0 ? -inv - kk : -2.0f / dy2;
  return s;
}

Coefficients uneven_ends(int k) {
  Coefficients s;
  s.a.fill(-0.75f);
  s.c.fill(-1.25f);
  s.b.fill(3.5f + 0.01f * static_cast<float>(k));
  s.a[0] = 9.0f;  // never read
  s.c[0] = 0.4f;
  s.b[0] = 1.7f;
  s.a[ny - 1] = -0.3f;
  s.b[ny - 1] = 2.2f;
  s.c[ny - 1] = 9.0f;  // never read
  return s;
}

struct Case {
  const char* name;
  Family family;
};
const Case cases[] = {
    {"diffusion", diffusion_like}, {"pressure", pressure_like}, {"uneven ends", uneven_ends}};

// Right-hand sides of every magnitude the run meets, one column after another.
std::unique_ptr<Block> random_columns(unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  auto cols = std::make_unique<Block>();
  for (int g = 0; g < ny; ++g)
    for (int k = 0; k < width; ++k) {
      const float scale = k % 3 == 0 ? 1.0f : k % 3 == 1 ? 1e-3f : 1e4f;
      (*cols)[g * width + k] = {scale * unit(gen), scale * unit(gen)};
    }
  return cols;
}

Column column_of(const Block& cols, int k) {
  Column c;
  for (int g = 0; g < ny; ++g) c[g] = cols[g * width + k];
  return c;
}

bool same_bits(cf p, cf q) { return std::memcmp(&p, &q, sizeof p) == 0; }

// Counts the values of column k that differ in any bit from want; at(g) gives
// the solved value of global row g.
template <class At>
int differences(const Column& want, At at) {
  int wrong = 0;
  for (int g = 0; g < ny; ++g) wrong += !same_bits(at(g), want[g]);
  return wrong;
}

TEST(Columns, SolveAsOneColumnAtATime) {
  for (const Case& c : cases) {
    auto f = std::make_unique<ColumnSystems>();
    std::vector<Coefficients> coef;
    for (int k = 0; k < width; ++k) {
      coef.push_back(c.family(k));
      set_column(coef[k].a, coef[k].b, coef[k].c, k, *f);
    }
    const auto rhs = random_columns(7);
    auto solved = std::make_unique<Block>(*rhs);
    tridiag_columns(*f, *solved);

    int wrong = 0;
    for (int k = 0; k < width; ++k) {
      const Column d = column_of(*rhs, k);
      Column want;
      tridiag(d, want, coef[k].a, coef[k].b, coef[k].c);
      wrong += differences(want, [&](int g) { return (*solved)[g * width + k]; });
    }
    EXPECT_EQ(wrong, 0) << c.name;
  }
}

TEST(Columns, SweepThenSolveAsOneColumnAtATime) {
  // Columns of the diffusion family, each with its own squared wavenumber,
  // among them the zero and the Nyquist one.
  auto f = std::make_unique<ColumnSystems>();
  std::vector<Coefficients> coef;
  std::vector<float> kk(width);
  for (int k = 0; k < width; ++k) {
    const int kw = k == width - 1 ? -nx / 2 : k;
    coef.push_back(diffusion_like(kw));
    kk[k] = static_cast<float>(kw * kw);
    set_column(coef[k].a, coef[k].b, coef[k].c, k, *f);
  }
  const auto rhs = random_columns(11);
  const float weight = theta * dt * ni;
  // The explicit half of each kind, one column at a time: in place and upward
  // (diffusion_sweep), or on the values before the sweep (Crank-Nicolson).
  const auto on_old_values = [&](Column& d, float k2) {
    const Column old = d;
    for (int j = 1; j < ny - 1; ++j) {
      const cf second = ((old[j + 1] - 2.0f * old[j]) + old[j - 1]) / dy2;
      d[j] = old[j] - weight * (k2 * old[j] - second);
    }
  };
  for (const ExplicitHalf half : {ExplicitHalf::in_place, ExplicitHalf::on_old_values}) {
    auto solved = std::make_unique<Block>(*rhs);
    diffuse_columns(*f, weight, kk, *solved, half);
    int wrong = 0;
    for (int k = 0; k < width; ++k) {
      Column d = column_of(*rhs, k);
      if (half == ExplicitHalf::in_place)
        diffusion_sweep(d, kk[k], weight);
      else
        on_old_values(d, kk[k]);
      Column want;
      tridiag(d, want, coef[k].a, coef[k].b, coef[k].c);
      wrong += differences(want, [&](int g) { return (*solved)[g * width + k]; });
    }
    EXPECT_EQ(wrong, 0) << (half == ExplicitHalf::in_place ? "in place" : "on old values");
  }
}

}  // namespace
