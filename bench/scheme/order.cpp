// order: the order in dt of a smooth flow under each scheme, from the differences between
// successive halvings of dt.
#include <array>
#include <cmath>
#include <memory>

#include "measure.hpp"
#include "parallel/fft.hpp"

using namespace strat;
using namespace strat::defaults;  // the standard run's physics, which it measures

namespace measure {
namespace {

// Self-convergence in dt: the same smooth flow to the same time with dt, dt/2,
// ..., and the observed order log2(|f(dt) - f(dt/2)| / |f(dt/2) - f(dt/4)|).
void order_part() {
  // Five runs give four successive differences and so three observed orders; the table headings
  // and the printed arguments are written out for this count.
  constexpr int levels = 5;
  const double end = 0.064;
  say("\n== Order in dt: nu = kappa = 0.1 (--re 10), g = 9.81; the streamfunction\n"
      "   0.01 sin^4(pi s) cos(16x) and rho = 1 + 0.01 cos(16x) sin(pi s), s = (y - y_1)/(y_n - y_1),\n"
      "   to t = %.3f with dt = 0.016, 0.008, ..., 0.001; e = the root mean square over the grid\n"
      "   of the difference of u and v between successive dt; order = log2(e(dt) / e(dt/2))\n\n"
      "      scheme     e(0.016)   e(0.008)   e(0.004)   e(0.002)  |  orders\n",
      end);
  // Fifteen blocks, three fields for each level, kept on the heap; the second scheme overwrites
  // the first one's after they are printed.
  auto results = std::make_unique<std::array<std::array<Block, 3>, levels>>();
  auto scratch = std::make_unique<Block>();
  for (Scheme sc : schemes) {
    for (int l = 0; l < levels; ++l) {
      // Everything in p is set before Flow is built, since its constructor forms the coefficients
      // from p and copies p.dt.
      Parameters p;
      p.scheme = sc;
      p.dt = static_cast<float>(0.016 / (1 << l));
      p.re = 10.0f;
      p.ni = 1.0f / p.re;
      p.kappa = p.ni;
      Flow f(p);
      channel_state(*f.state, p, 16, 0.01, 0.01);
      // The step count doubles as dt halves (4, 8, 16, 32, 64), so each level ends at the same
      // time; rounding keeps float error in p.dt from dropping a step.
      f.steps(1, static_cast<int>(std::lround(end / p.dt)));
      ifft1(f.state->uh, (*results)[l][0]);
      ifft1(f.state->vh, (*results)[l][1]);
      ifft1(f.state->rhoh, (*results)[l][2]);
    }
    double e[levels - 1] = {};
    double per_field[levels - 1][3] = {}, to_finest[levels - 1] = {};
    for (int l = 0; l + 1 < levels; ++l) {
      for (int f = 0; f < 3; ++f)
        for (int i = 0; i < bs; ++i) {
          const double d = (*results)[l][f][i].real() - (*results)[l + 1][f][i].real();
          // At the last l the finest level is also the next one, so z equals d there.
          const double z = (*results)[l][f][i].real() - (*results)[levels - 1][f][i].real();
          per_field[l][f] += d * d;
          to_finest[l] += z * z;
        }
      for (int f = 0; f < 3; ++f) per_field[l][f] = sum_all(per_field[l][f]);
      // Needs the global sums of squares, so it comes before the next loop turns per_field into
      // root mean squares.
      e[l] = std::sqrt((per_field[l][0] + per_field[l][1]) / (2.0 * nx * nx));
      for (int f = 0; f < 3; ++f) per_field[l][f] = std::sqrt(per_field[l][f] / (1.0 * nx * nx));
      to_finest[l] = std::sqrt(sum_all(to_finest[l]) / (3.0 * nx * nx));
    }
    // Halving dt divides e by 2 at first order (log2 gives 1) and by 4 at second order (log2 gives
    // 2).
    say("  %10s   %.3e  %.3e  %.3e  %.3e |  %.2f  %.2f  %.2f\n", scheme_label(sc), e[0], e[1], e[2],
        e[3], std::log2(e[0] / e[1]), std::log2(e[1] / e[2]), std::log2(e[2] / e[3]));
    for (int f = 0; f < 3; ++f)
      say("  %10s   %.3e  %.3e  %.3e  %.3e\n",
          f == 0   ? "u"
          : f == 1 ? "v"
                   : "rho",
          per_field[0][f], per_field[1][f], per_field[2][f], per_field[3][f]);
    say("  %10s   %.3e  %.3e  %.3e  %.3e\n", "to finest", to_finest[0], to_finest[1], to_finest[2],
        to_finest[3]);
  }
}

}  // namespace

// The settings are ignored: both schemes run, with step counts fixed by end and dt.
void order(const Settings&) { order_part(); }

}  // namespace measure
