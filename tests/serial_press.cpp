// The per-wavenumber pressure systems: wall rows and the level of the mean.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "numerics/press.hpp"
#include "parallel/solvers.hpp"
#include "support.hpp"

using namespace strat;
using namespace strat::testing;

namespace {

using Column = strat::Column;
using Diagonal = RealColumn;

struct System {
  std::unique_ptr<Diagonal> a = std::make_unique<Diagonal>();
  std::unique_ptr<Diagonal> b = std::make_unique<Diagonal>();
  std::unique_ptr<Diagonal> c = std::make_unique<Diagonal>();
  explicit System(int kw) {
    pressure_off_diagonals(*a, *c);
    pressure_diagonal(kw, *b);
  }
  void solve(const Column& f, Column& p) const { tridiag(f, p, *a, *b, *c); }
};

TEST(PressureSystem, ConstantIsTheSolutionWithZeroGradientWalls) {
  // Right-hand side -k^2*s in every row: p = s everywhere, walls included.
  const cf s{1.5f, -0.75f};
  for (const int kw : {1, -1, 2, 17, 255, -256, 511, -512}) {
    const System sys(kw);
    auto f = std::make_unique<Column>();
    auto p = std::make_unique<Column>();
    const float kk = static_cast<float>(kw * kw);
    f->fill(-kk * s);
    sys.solve(*f, *p);
    const double tol = pressure_tolerance(kw, std::abs(s));
    double worst = 0.0;
    for (int j = 0; j < ny; ++j)
      worst = std::max(worst, static_cast<double>(std::abs((*p)[j] - s)));
    EXPECT_LE(worst, tol) << "kw=" << kw;
  }
}

TEST(PressureSystem, ZeroWavenumberIsFixedBelowTheBottomWall) {
  const System sys(0);
  auto f = std::make_unique<Column>();
  auto p = std::make_unique<Column>();
  // Without the special bottom row this system would be singular.
  sys.solve(*f, *p);
  for (int j = 0; j < ny; ++j) ASSERT_EQ((*p)[j], cf(0.0f, 0.0f)) << "row " << j + 1;

  // -1/dy2 in row 1 alone: p = 1 everywhere (zero below the wall, flat above).
  (*f)[0] = cf{-1.0f / dy2, 0.0f};
  sys.solve(*f, *p);
  const double tol = pressure_tolerance(0, 1.0);
  double worst = 0.0;
  for (int j = 0; j < ny; ++j)
    worst = std::max(worst, static_cast<double>(std::abs((*p)[j] - 1.0f)));
  EXPECT_LE(worst, tol);
}

}  // namespace
