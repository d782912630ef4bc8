// decay: single modes under the diffusion step, each scheme's, against the exact factor, and a
// shear flow under the whole time step.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "measure.hpp"
#include "numerics/consistent/consistent.hpp"
#include "numerics/diff.hpp"
#include "numerics/init.hpp"
#include "numerics/standard/step.hpp"
#include "parallel/transpose.hpp"

using namespace strat;
using namespace strat::defaults;  // the standard run's physics, which it measures

namespace measure {
namespace {

// The amplitude of the mode exp(i k x) half_waves(m, y) after the given diffusion
// steps taken in double precision with the program's formulas: the explicit half
// swept upward in place, then the implicit solve with identity wall rows. It
// tells the scheme's own damping from single precision's rounding.
double in_double(int k, int m, int steps) {
  const double h2 = static_cast<double>(dy) * dy, nu_dt = static_cast<double>(dt) * ni;
  const double w = static_cast<double>(theta) * nu_dt, kk = static_cast<double>(k) * k;
  const double off = -nu_dt / h2, diag = (kk + 2.0 / h2) * nu_dt + 1.0;
  std::vector<double> f(nx), shape(nx), cp(nx), dp(nx);
  for (int g = 0; g < nx; ++g) f[g] = shape[g] = half_waves(m, g + 1);
  for (int s = 0; s < steps; ++s) {
    for (int j = 1; j < nx - 1; ++j)
      f[j] -= w * (kk * f[j] - ((f[j + 1] - 2.0 * f[j]) + f[j - 1]) / h2);
    cp[0] = 0.0, dp[0] = f[0];
    for (int j = 1; j < nx - 1; ++j) {
      const double pivot = diag - off * cp[j - 1];
      cp[j] = off / pivot;
      dp[j] = (f[j] - off * dp[j - 1]) / pivot;
    }
    for (int j = nx - 2; j >= 1; --j) f[j] = dp[j] - cp[j] * f[j + 1];
  }
  double along = 0.0, norm = 0.0;
  for (int g = 0; g < nx; ++g) along += f[g] * shape[g], norm += shape[g] * shape[g];
  return along / norm;
}

void modes(Workspace& ws, Workspace& cws, const ConsistentWork& cwork, Block& uh, Block& vh,
           const Tendencies& kept, Block& rhoh, Block& ph) {
  const double nu = ni, step = dt;
  const double q1 = pi_d / ((nx - 1) * static_cast<double>(dy));  // one half wave between the walls
  say("\n== Decay of one mode under the diffusion step (the velocity's; the density's is the same)\n"
      "   u = exp(i k x) * sin(m pi (y - y_1)/(y_n - y_1)), zero in the wall rows;\n"
      "   rate = -ln(amplitude)/time over the steps shown, nu_eff = rate / (k^2 + q^2),\n"
      "   q = m pi/(y_n - y_1); nu_eff/nu also for the same steps in double precision, and for the\n"
      "   split with its explicit half on the old values (no in-place sweep):\n"
      "   (1 - theta dt nu L)/(1 + dt nu L), L the discrete k^2 + q^2; and nu_eff/nu under the\n"
      "   consistent scheme's Crank-Nicolson step\n\n");
  say("     k    m   steps   factor/step   exp(-nu(k^2+q^2)dt)   nu_eff/nu   in double   old values"
      "   consistent\n");
  struct Mode {
    int k, m;
  };
  const Mode modes[] = {{1, 1}, {4, 1}, {16, 1}, {64, 1}, {256, 1}, {0, 2}, {0, 16}, {0, 128}};
  for (const Mode& mode : modes) {
    if (mode.k >= nx / 2) continue;
    uh.fill(cf{});
    vh.fill(cf{});
    for (int j = 0; j < rows; ++j)
      uh[j * nx + mode.k] = cf{static_cast<float>(half_waves(mode.m, global_row(j))), 0.0f};
    const double q = mode.m * q1, kq = static_cast<double>(mode.k) * mode.k + q * q;
    const int steps = static_cast<int>(std::clamp(std::lround(1.0 / (nu * kq * step)), 1L, 500L));
    for (int s = 0; s < steps; ++s) diffusion(uh, vh, ws.diffusion);
    double along = 0.0, norm = 0.0;
    for (int j = 0; j < rows; ++j) {
      const double s = half_waves(mode.m, global_row(j));
      along += s * uh[j * nx + mode.k].real();
      norm += s * s;
    }
    const double amplitude = sum_all(along) / sum_all(norm);
    const double rate = -std::log(amplitude) / (steps * step);
    const double lambda = static_cast<double>(mode.k) * mode.k +
                          4.0 / (static_cast<double>(dy) * dy) *
                              std::pow(std::sin(pi_d * mode.m / (2.0 * (nx - 1))), 2);
    const double old = (1.0 - 0.5 * step * nu * lambda) / (1.0 + step * nu * lambda);
    const double exact = in_double(mode.k, mode.m, steps);
    // The same mode under the consistent scheme's diffusion.
    uh.fill(cf{});
    for (int j = 0; j < rows; ++j)
      uh[j * nx + mode.k] = cf{static_cast<float>(half_waves(mode.m, global_row(j))), 0.0f};
    for (int s = 0; s < steps; ++s) {
      pack_rows(uh, cws.u_packed);
      diffuse_packed(cws.u_packed, cws.u_there, uh, cwork.velocity, cwork.explicit_half);
    }
    double cn_along = 0.0;
    for (int j = 0; j < rows; ++j)
      cn_along += half_waves(mode.m, global_row(j)) * uh[j * nx + mode.k].real();
    const double cn = sum_all(cn_along) / sum_all(norm);
    say("  %4d %4d %7d   %.9f   %.9f           %6.3f      %6.3f      %6.3f       %6.4f\n", mode.k,
        mode.m, steps, std::pow(amplitude, 1.0 / steps), std::exp(-nu * kq * step),
        rate / (nu * kq), -std::log(exact) / (steps * step * nu * kq),
        -std::log(old) / (step * nu * kq), -std::log(cn) / (steps * step * nu * kq));
  }

  // A shear flow u(y) under the whole time step: its advective terms and its
  // divergence are zero, so it decays by the diffusion step alone.
  const int m = 2, steps = 500;
  uh.fill(cf{});
  vh.fill(cf{});
  rhoh.fill(cf{});
  for (int j = 0; j < rows; ++j)
    uh[j * nx] = cf{static_cast<float>(half_waves(m, global_row(j))), 0.0f};
  Block* kept_blocks[] = {&kept.uc, &kept.up, &kept.vc, &kept.vp, &kept.sc, &kept.sp};
  for (Block* b : kept_blocks) b->fill(cf{});
  for (int s = 1; s <= steps; ++s) time_step(uh, vh, rhoh, ph, ik, kept, s == 1, ws);
  double along = 0.0, norm = 0.0;
  for (int j = 0; j < rows; ++j) {
    const double w = half_waves(m, global_row(j));
    along += w * uh[j * nx].real();
    norm += w * w;
  }
  const double amplitude = sum_all(along) / sum_all(norm);
  const double q = m * q1;
  say("\n   the shear flow u = sin(2 pi (y - y_1)/(y_n - y_1)) under the whole time step, %d steps:\n"
      "   factor/step %.9f, nu_eff/nu %.3f\n",
      steps, std::pow(amplitude, 1.0 / steps), -std::log(amplitude) / (steps * step * nu * q * q));
  for (Block* b : kept_blocks) b->fill(cf{});
}

}  // namespace

void decay(const Settings&) {
  auto ws = std::make_unique<Workspace>(rank, standard);
  Parameters c;
  c.scheme = Scheme::consistent;
  auto cws = std::make_unique<Workspace>(rank, coefficients(c));
  const auto cwork = make_scheme_work(rank, *cws);
  auto state = std::make_unique<State>();
  modes(*ws, *cws, static_cast<const ConsistentWork&>(*cwork), state->uh, state->vh, state->kept(),
        state->rhoh, state->ph);
}

}  // namespace measure
