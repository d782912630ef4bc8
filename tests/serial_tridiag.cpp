// Tridiagonal solver: manufactured solutions, exact end rows and which entries it reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "common/def.hpp"
#include "parallel/solvers.hpp"

using namespace strat;
using namespace strat::defaults;  // the standard run's physics

namespace {

using Reals = RealColumn;
using Column = strat::Column;

constexpr double u = 0x1p-24;  // unit roundoff of single precision

// A system as the callers build it: one value for every interior off-diagonal,
// end rows set on their own. a(1) and c(1024) get values the solver must ignore.
struct System {
  const char* name;
  float c1, b1;      // row 1
  float ai, bi, ci;  // rows 2..1023
  float an, bn;      // row 1024
};

struct Coefficients {
  Reals a, b, c;
};

Coefficients build(const System& s) {
  Coefficients k;
  k.a.fill(s.ai);
  k.b.fill(s.bi);
  k.c.fill(s.ci);
  k.a[0] = 7.0f;  // never read
  k.c[0] = s.c1;
  k.b[0] = s.b1;
  k.a[ny - 1] = s.an;
  k.b[ny - 1] = s.bn;
  k.c[ny - 1] = -7.0f;  // never read
  return k;
}

// Row i of A applied to v, in double, with the interior off-diagonals taken
// from row 2 as the solver does; also the same row of |A|·|v| for error bounds.
struct RowProduct {
  std::complex<double> value;
  double magnitude;  // per part: the larger of the real and imaginary sums
};

RowProduct apply_row(const Coefficients& k, const Column& v, int i) {
  const double a = i == ny - 1 ? k.a[ny - 1] : k.a[1];
  const double c = i == 0 ? k.c[0] : k.c[1];
  const double b = k.b[i];
  std::complex<double> s = b * std::complex<double>(v[i]);
  double mre = std::abs(b * v[i].real()), mim = std::abs(b * v[i].imag());
  if (i > 0) {
    s += a * std::complex<double>(v[i - 1]);
    mre += std::abs(a * v[i - 1].real());
    mim += std::abs(a * v[i - 1].imag());
  }
  if (i < ny - 1) {
    s += c * std::complex<double>(v[i + 1]);
    mre += std::abs(c * v[i + 1].real());
    mim += std::abs(c * v[i + 1].imag());
  }
  return {s, std::max(mre, mim)};
}

// Elimination without pivoting on a tridiagonal matrix that is diagonally
// dominant by rows is backward stable: the computed x solves (A + dA)x = d with
// |dA| <= (4u + O(u^2))·|L||U| and |L||U| <= 3|A| (Higham, Accuracy and
// Stability of Numerical Algorithms, ch. 9). So every row's residual stays
// below 12u·(|A||x|)(i); 16u leaves room for the O(u^2) terms.
constexpr double backward_factor = 16.0;

// Largest residual of the solution, relative to the bound above (<= 1 passes).
double worst_residual(const Coefficients& k, const Column& d, const Column& x) {
  double worst = 0.0;
  for (int i = 0; i < ny; ++i) {
    const RowProduct r = apply_row(k, x, i);
    const std::complex<double> res = std::complex<double>(d[i]) - r.value;
    const double bound = backward_factor * u * r.magnitude;
    worst = std::max({worst, std::abs(res.real()) / bound, std::abs(res.imag()) / bound});
  }
  return worst;
}

Column random_column(std::mt19937& gen, float lo, float hi) {
  std::uniform_real_distribution<float> dist(lo, hi);
  Column v;
  for (cf& z : v) z = {dist(gen), dist(gen)};
  return v;
}

bool same_bits(const Column& p, const Column& q) {
  return std::memcmp(p.data(), q.data(), p.bytes()) == 0;
}

void solve(const Column& d, Column& x, const Coefficients& k) { tridiag(d, x, k.a, k.b, k.c); }

TEST(Tridiag, SolvesManufacturedSystemsWithinTheirConditioning) {
  // Coefficients formed in float as the implicit operators form them.
  const float alpha = dt * ni / dy2;                         // diffusion off-diagonal magnitude
  const float bd0 = (0.0f + 2.0f / dy2) * (dt * ni) + 1.0f;  // kw = 0
  const float bd512 = (262144.0f + 2.0f / dy2) * (dt * ni) + 1.0f;  // kw = -512
  const float q = 1.0f / dy2;
  const System systems[] = {
      {"diffusion kw=0", 0.0f, 1.0f, -alpha, bd0, -alpha, 0.0f, 1.0f},
      {"diffusion kw=-512", 0.0f, 1.0f, -alpha, bd512, -alpha, 0.0f, 1.0f},
      {"pressure kw=16", q, -q - 256.0f, q, -2.0f / dy2 - 256.0f, q, q, -q - 256.0f},
      {"pressure kw=1", q, -q - 1.0f, q, -2.0f / dy2 - 1.0f, q, q, -q - 1.0f},
      // Weakly dominant (no margin in the interior): only the residual bound applies.
      {"pressure kw=0", q, -2.0f / dy2, q, -2.0f / dy2, q, q, -q},
      // Unsymmetric, with end rows unlike the interior: a swap of a and c, or of
      // an end entry with an interior one, shows here.
      {"unsymmetric", -0.4f, 0.9f, -0.3f, 1.1f, -0.5f, -0.6f, 1.3f},
  };
  std::mt19937 gen(20240611);
  for (const System& s : systems) {
    SCOPED_TRACE(s.name);
    const Coefficients k = build(s);
    const Column xt = random_column(gen, -1.0f, 1.0f);
    Column d;
    for (int i = 0; i < ny; ++i) d[i] = cf(apply_row(k, xt, i).value);
    Column x;
    solve(d, x, k);

    EXPECT_LE(worst_residual(k, d, x), 1.0);

    // Forward error: with row-dominance margin delta, ||A^-1|| <= 1/delta, and
    // A(x - xt) is the residual above plus the rounding of d to float.
    double delta = std::numeric_limits<double>::infinity(), norm_a = 0.0;
    for (int i = 0; i < ny; ++i) {
      const double a = i == 0 ? 0.0 : std::abs(i == ny - 1 ? k.a[ny - 1] : k.a[1]);
      const double c = i == ny - 1 ? 0.0 : std::abs(i == 0 ? k.c[0] : k.c[1]);
      delta = std::min(delta, std::abs(double(k.b[i])) - a - c);
      norm_a = std::max(norm_a, std::abs(double(k.b[i])) + a + c);
    }
    if (delta <= 0.0) continue;
    double norm_x = 0.0, norm_xt = 0.0, err = 0.0;
    for (int i = 0; i < ny; ++i) {
      norm_x = std::max({norm_x, std::abs(double(x[i].real())), std::abs(double(x[i].imag()))});
      norm_xt = std::max({norm_xt, std::abs(double(xt[i].real())), std::abs(double(xt[i].imag()))});
      err = std::max({err, std::abs(double(x[i].real()) - xt[i].real()),
                      std::abs(double(x[i].imag()) - xt[i].imag())});
    }
    const double tol = u * norm_a / delta * (backward_factor * norm_x + norm_xt);
    EXPECT_LE(err, tol) << "condition bound " << norm_a / delta;
  }
}

TEST(Tridiag, EndRowWithoutNeighbourDividesEachPartByItsDiagonal) {
  // Row 1 with c(1) = 0 and row 1024 with a(1024) = 0 decouple: x = d/b, each part
  // divided on its own (not a complex division, not a product with 1/b). b = 1 is
  // the identity row of the implicit operators.
  const float diagonals[] = {1.0f, 3.0f, -0.7f, 1.1037529f};
  std::mt19937 gen(7);
  for (const float bend : diagonals) {
    SCOPED_TRACE(bend);
    const Coefficients k = build({"", 0.0f, bend, -0.2f, 1.0f, -0.3f, 0.0f, bend});
    for (int trial = 0; trial < 64; ++trial) {
      const Column d = random_column(gen, 0.5f, 2.0f);  // no zeros: -0 vs +0 stays out
      Column x;
      solve(d, x, k);
      const std::array<cf, 2> got{x[0], x[ny - 1]};
      const std::array<cf, 2> want{cf(d[0].real() / bend, d[0].imag() / bend),
                                   cf(d[ny - 1].real() / bend, d[ny - 1].imag() / bend)};
      ASSERT_EQ(std::memcmp(got.data(), want.data(), sizeof got), 0)
          << "trial " << trial << ": x(1) = " << got[0] << ", x(1024) = " << got[1];
    }
  }
}

TEST(Tridiag, DiagonalSystemDividesEachPartByItsDiagonal) {
  // With a = c = 0 every row decouples and x(i) = d(i)/b(i) exactly, each part
  // divided on its own: any product with a reciprocal shows in the last bit.
  // b = 1 returns d itself, signs and magnitudes untouched.
  std::mt19937 gen(11);
  std::uniform_real_distribution<float> spread(0.3f, 5.0f);
  struct Case {
    const char* name;
    bool unit;
  };
  for (const Case t : {Case{"b = 1", true}, Case{"b varies", false}}) {
    SCOPED_TRACE(t.name);
    Coefficients k;
    k.a.fill(0.0f);
    k.c.fill(0.0f);
    for (float& b : k.b) b = t.unit ? 1.0f : spread(gen);
    Column d = random_column(gen, 1e-30f, 1e30f);  // no zeros: -0 vs +0 stays out
    for (int i = 0; i < ny; i += 2) d[i] = -d[i];
    Column want;
    for (int i = 0; i < ny; ++i) want[i] = {d[i].real() / k.b[i], d[i].imag() / k.b[i]};
    Column x;
    solve(d, x, k);
    EXPECT_TRUE(same_bits(x, want));
    if (t.unit) {
      EXPECT_TRUE(same_bits(x, d));
    }
  }
}

TEST(Tridiag, ReadsInteriorOffDiagonalsFromRowTwoOnly) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  enum Which { A, C };
  struct Case {
    const char* name;
    Which which;
    int first, last;  // 0-based entries set, inclusive
    float value;      // NaN where the entry must not be read
    bool changes;
  };
  const Case cases[] = {
      {"a(1)", A, 0, 0, nan, false},
      {"c(1024)", C, ny - 1, ny - 1, nan, false},
      {"a(3)", A, 2, 2, nan, false},
      {"a(512)", A, 511, 511, nan, false},
      {"a(1023)", A, ny - 2, ny - 2, nan, false},
      {"c(3)", C, 2, 2, nan, false},
      {"c(512)", C, 511, 511, nan, false},
      {"c(1023)", C, ny - 2, ny - 2, nan, false},
      {"a(3..1023)", A, 2, ny - 2, nan, false},
      {"c(3..1023)", C, 2, ny - 2, nan, false},
      {"a(2)", A, 1, 1, -0.45f, true},
      {"c(2)", C, 1, 1, -0.25f, true},
      {"c(1)", C, 0, 0, -0.1f, true},
      {"a(1024)", A, ny - 1, ny - 1, -0.2f, true},
  };
  const Coefficients base = build({"", -0.4f, 0.9f, -0.3f, 1.1f, -0.5f, -0.6f, 1.3f});
  std::mt19937 gen(3);
  const Column d = random_column(gen, -1.0f, 1.0f);
  Column x0;
  solve(d, x0, base);
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    Coefficients k = base;
    Reals& entries = t.which == A ? k.a : k.c;
    std::fill(entries.begin() + t.first, entries.begin() + t.last + 1, t.value);
    Column x;
    solve(d, x, k);
    if (!t.changes) {
      EXPECT_TRUE(same_bits(x, x0));
      continue;
    }
    EXPECT_FALSE(same_bits(x, x0));
    // The changed value enters every row it belongs to: with a(2) or c(2) that
    // is every interior row, which the residual (interior values from row 2) sees.
    EXPECT_LE(worst_residual(k, d, x), 1.0);
  }
}

}  // namespace
