// Pressure solve and pressure-gradient correction on the build's processes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "numerics/press.hpp"
#include "parallel/exchange.hpp"
#include "support.hpp"

using namespace strat;
using namespace strat::testing;
using namespace strat::defaults;  // the standard run's physics, as workspace() has it

namespace {

TEST(PressureDivergence, ExactYDerivativeInEveryRowTimesOneOverDt) {
  // Polynomials in the global row g with integer values: every difference of
  // them is exact in single precision, so each row, walls and process
  // boundaries included, must give the exact derivative divided by 2*dy and
  // then multiplied by 1/dt.
  struct Case {
    const char* name;
    cf (*v)(double g);         // vh in row g, the same at every x index
    cf (*twice_dv)(double g);  // 2*dy times its derivative
  };
  const Case cases[] = {
      {"linear", [](double g) { return cf(3.0 * g - 700.0, -5.0 * g + 2.0); },
       [](double) { return cf(6.0f, -10.0f); }},
      {"quadratic", [](double g) { return cf(g * g - 1000.0 * g, -(g * g) + 3.0 * g + 1.0); },
       [](double g) { return cf(4.0 * g - 2000.0, -4.0 * g + 6.0); }},
  };
  auto uh = zero_block(), vh = zero_block(), div = zero_block(), ik = make_ik();
  auto lower_bc = std::make_unique<Row>(), upper_bc = std::make_unique<Row>();
  const float inv_dt = 1.0f / dt;
  // Elements where dividing by dt would give other bits; on some grids the
  // constant derivative of the linear case happens to give none.
  int by_division = 0;
  for (const Case& c : cases) {
    for (int e = 0; e < bs; ++e) (*vh)[e] = c.v(global_row(e));
    exchange_rows(*vh, *lower_bc, *upper_bc);
    scaled_divergence(*uh, *vh, *ik, *lower_bc, *upper_bc, inv_dt, *div);
    bool ok = true;
    for (int e = 0; e < bs; ++e) {
      const cf dv = c.twice_dv(global_row(e)) / (2.0f * dy);
      ok &= same_bits((*div)[e], dv * inv_dt);
      by_division += dv * inv_dt != dv / dt;
    }
    EXPECT_TRUE(ok) << c.name << " on rank " << rank;
    EXPECT_TRUE(all_ranks(ok)) << c.name;
  }
  EXPECT_GT(by_division, 0) << "the cases cannot tell 1/dt from /dt";
}

TEST(Pressure, SolvesEveryWavenumberFromTheDivergence) {
  // uh = i*kw*dt*s(kw) in every row makes the right-hand side -k^2*s, whose
  // solution with zero-gradient walls is p = s; every column gets its own s.
  // vh = h*g at the zero wavenumber alone gives the right-hand side f in
  // every row, with the solution p(g) = (f*dy2/2)*(g^2 - (2ny+1)*g) of zero
  // below the bottom wall and zero gradient at the top.
  const auto s = [](int kw) { return cf{1.0f + static_cast<float>(kw) / 1024.0f, 0.5f}; };
  const float h = 0x1p-20f;
  auto uh = zero_block(), vh = zero_block(), ik = make_ik();
  for (int e = 0; e < bs; ++e) {
    const int i = e % nx, kw = wavenumber(i);
    (*uh)[e] = cf{0.0f, dt * static_cast<float>(kw)} * s(kw);
    if (i == 0) (*vh)[e] = cf{h * static_cast<float>(global_row(e)), 0.0f};
  }
  const double f = static_cast<double>(h / dy * (1.0f / dt));  // 2h/(2*dy) is h/dy
  const auto level = [f](double g) { return f * dy2 / 2.0 * (g * g - (2.0 * ny + 1.0) * g); };
  const double level_scale = std::abs(level(ny + 0.5));

  // Whatever ph held before must not matter.
  auto ph = zero_block();
  ph->fill(cf{std::numeric_limits<float>::quiet_NaN(), 1e30f});
  pressure(*uh, *vh, *ph, *ik, workspace().pressure);

  bool ok = true;
  double worst_ratio = 0.0;
  for (int e = 0; e < bs; ++e) {
    const int i = e % nx, kw = wavenumber(i);
    const std::complex<double> want =
        kw != 0 ? std::complex<double>(s(kw)) : std::complex<double>(level(global_row(e)), 0.0);
    const double tol = pressure_tolerance(kw, kw != 0 ? std::abs(s(kw)) : level_scale);
    const double err = std::abs(std::complex<double>((*ph)[e]) - want);
    ok &= err <= tol;
    worst_ratio = std::max(worst_ratio, err / tol);
  }
  EXPECT_TRUE(ok) << "rank " << rank << ", worst error/tolerance " << worst_ratio;
  EXPECT_TRUE(all_ranks(ok));

  auto again = zero_block();
  again->fill(cf{-7.0f, 0.0f});
  pressure(*uh, *vh, *again, *ik, workspace().pressure);
  EXPECT_TRUE(all_ranks(*again == *ph)) << "previous contents of ph changed the result";
}

TEST(UpdatePressure, CorrectsAllButTheWallRows) {
  // A pressure that varies only along x changes only uh, and not in the wall
  // rows; one that varies only in y (the zero wavenumber, where ik is zero)
  // changes only vh, by dt times the exact central difference, with the rows
  // of the neighbours across process boundaries.
  struct Case {
    const char* name;
    bool along_x;
    cf (*p)(int g, int i);
  };
  const Case cases[] = {
      {"along x", true, [](int, int i) { return scrambled(0, i, 3); }},
      {"along y", false,
       [](int g, int i) {
         return i == 0 ? cf(static_cast<float>(g * g - 900 * g), static_cast<float>(5 * g))
                       : cf(0.0f, 0.0f);
       }},
  };
  auto uh = zero_block(), vh = zero_block(), ph = zero_block(), ik = make_ik();
  for (const Case& c : cases) {
    for (int e = 0; e < bs; ++e) {
      const int g = global_row(e), i = e % nx;
      (*uh)[e] = scrambled(g, i, 1);
      (*vh)[e] = scrambled(g, i, 2);
      (*ph)[e] = c.p(g, i);
    }
    update_pressure(*uh, *vh, *ph, *ik, workspace().pressure);

    bool ok = true;
    int reordered = 0;  // elements where dt*(ik*ph) would give other bits
    for (int e = 0; e < bs; ++e) {
      const int g = global_row(e), i = e % nx;
      const cf u0 = scrambled(g, i, 1), v0 = scrambled(g, i, 2);
      const bool wall = g == 1 || g == ny;
      cf u_want = u0, v_want = v0;
      if (!wall) {
        const cf p = c.p(g, i);
        u_want = u0 - (dt * (*ik)[e]) * p;
        reordered += u_want != u0 - dt * ((*ik)[e] * p);
        // The differences of these integer-valued pressures are exact.
        v_want = v0 - dt * ((c.p(g + 1, i) - c.p(g - 1, i)) / (2.0f * dy));
      }
      ok &= same_bits((*uh)[e], u_want) && same_bits((*vh)[e], v_want);
    }
    if (c.along_x) {
      EXPECT_TRUE(all_ranks(reordered > 0)) << "the case cannot tell the order of the x product";
    }
    EXPECT_TRUE(ok) << c.name << " on rank " << rank;
    EXPECT_TRUE(all_ranks(ok)) << c.name;
  }
}

}  // namespace
