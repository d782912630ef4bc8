// sweep: a spike under the upward in-place sweep of the diffusion's explicit half, against the
// same half on the old values and a whole diffusion step, and mirrored wall layers at rest.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "measure.hpp"
#include "numerics/diff.hpp"
#include "numerics/init.hpp"
#include "numerics/scalar.hpp"
#include "parallel/fft.hpp"

using namespace strat;
using namespace strat::defaults;  // the standard run's physics, which it measures

namespace measure {
namespace {

struct Moments {
  double shift, spread, skew;  // first, second and third moment about the start row, in rows
};

template <class C>
Moments moments(const C& col, int j0) {
  Moments m{0.0, 0.0, 0.0};
  for (int j = 0; j < nx; ++j) {
    const double d = j - j0, v = std::real(col[j]);
    m.shift += d * v;
    m.spread += d * d * v;
    m.skew += d * d * d * v;
  }
  return m;
}

void spike(Workspace& ws, Block& rhoh) {
  say("\n== The explicit half of the diffusion step runs upward in place\n"
      "   a unit spike in the wavenumber-0 column at global row %d (0-based j0 = %d)\n\n",
      nx / 2 + 1, nx / 2);
  const int j0 = nx / 2;
  Row in_place{}, old_values{};
  in_place[j0] = cf{1.0f, 0.0f};
  diffusion_sweep(in_place, 0.0f, standard.velocity.explicit_half);
  // The same half on the values the sweep started from, for comparison.
  Row start{};
  start[j0] = cf{1.0f, 0.0f};
  old_values = start;
  for (int j = 1; j < nx - 1; ++j) {
    const cf d = ((start[j + 1] - 2.0f * start[j]) + start[j - 1]) / dy2;
    old_values[j] = start[j] - standard.velocity.explicit_half * (0.0f * start[j] - d);
  }
  int last = j0;
  for (int j = j0; j < nx; ++j)
    if (in_place[j] != cf{}) last = j;
  say("   explicit half      j0-2        j0-1        j0          j0+1        j0+2        j0+3\n");
  for (const auto* col : {&in_place, &old_values}) {
    say("   %-12s", col == &in_place ? "in place" : "old values");
    for (int j = j0 - 2; j <= j0 + 3; ++j) say("  %.4e", static_cast<double>((*col)[j].real()));
    say("\n");
  }
  say("   in place, the last row reached: j0+%d (values shrink by about %.3f per row)\n", last - j0,
      static_cast<double>(in_place[j0 + 3].real() / in_place[j0 + 2].real()));
  const Moments a = moments(in_place, j0), b = moments(old_values, j0);
  say("   moments about j0 (rows):   shift        spread       skew\n"
      "   in place                  %+.3e   %.6f     %+.3e\n"
      "   old values                %+.3e   %.6f     %+.3e\n",
      a.shift, a.spread, a.skew, b.shift, b.spread, b.skew);

  // One whole diffusion step of the spike: the explicit half and the solve.
  rhoh.fill(cf{});
  if (rank == j0 / rows) rhoh[(j0 % rows) * nx] = cf{1.0f, 0.0f};
  diffuse_density(rhoh, ws.diffusion);
  const std::vector<cd> col = column(rhoh, 0);
  const Moments w = moments(col, j0);
  const double nu_dt_dy2 = static_cast<double>(dt) * ni / (static_cast<double>(dy) * dy);
  say("   whole step (explicit half, then the solve): spread %.6f rows^2 = 2 x %.3f x nu dt/dy^2,"
      " shift %+.2e, skew %+.3e\n",
      w.spread, w.spread / (2.0 * nu_dt_dy2), w.shift, w.skew);

  // Wall layers of opposite sign and the same strength, the fluid at rest: the
  // program's initial state with the top wall row made the mirror of the bottom
  // one, diffused for the build's number of steps.
  initialization(u, v, rho, ik, x, y, Parameters{});
  if (rank == nproc - 1) {
    Perturbation bottom(0, defaults::seed);  // rank 0's draws
    for (int i = 0; i < nx; ++i) rho[bs - nx + i] = cf{1.0f + 0.5f * bottom.draw(), 0.0f};
  }
  fft1(rho, rhoh);
  const double mean0 = domain_mean(row_means(rhoh));
  for (int s = 0; s < nt; ++s) diffuse_density(rhoh, ws.diffusion);
  const std::vector<double> p = row_means(rhoh);
  const double h = dy;
  double deficit = 0.0, excess = 0.0, mirror = 0.0, largest = 0.0;
  int bottom_depth = 0, top_depth = 0;
  for (int g = 2; g <= nx / 2; ++g) {
    const double lo = p[g - 1] - 1.0, hi = p[nx - g] - 1.0;  // rows g and n+1-g
    deficit -= lo * h;
    excess += hi * h;
    mirror = std::max(mirror, std::abs(lo + hi));
    largest = std::max({largest, std::abs(lo), std::abs(hi)});
    if (std::abs(lo) > 0.01) bottom_depth = g - 1;
    if (std::abs(hi) > 0.01) top_depth = g - 1;
  }
  say("\n   mirrored wall rows (top = 2 - bottom), fluid at rest, %d steps (t = %g):\n"
      "   light layer over the bottom wall: content %.6f, depth %.4f; heavy layer under the top wall:"
      " content %.6f, depth %.4f\n"
      "   (content: the integral of |mean density - 1| over the half; depth: to the last row whose"
      " mean departs from 1 by more than 0.01)\n"
      "   largest |(rho(y_g) - 1) + (rho(y_{n+1-g}) - 1)| = %.2e of a largest departure %.4f;"
      " mean density %.7f -> %.7f\n",
      nt, static_cast<double>(nt) * dt, deficit, bottom_depth * h, excess, top_depth * h, mirror,
      largest, mean0, domain_mean(p));
}

}  // namespace

void sweep(const Settings&) {
  auto ws = std::make_unique<Workspace>(rank, standard);
  auto state = std::make_unique<State>();
  spike(*ws, state->rhoh);
}

}  // namespace measure
