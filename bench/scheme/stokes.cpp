// stokes: the decay rate of the least-damped no-slip mode of wavenumber 1, for bench/grid-order.
#include <cmath>
#include <complex>

#include "measure.hpp"

using namespace strat;
using namespace strat::defaults;  // the standard run's physics, which it measures

namespace measure {
namespace {

// The least-damped no-slip mode of x-wavenumber 1, without gravity and with
// nu = 0.1 (--re 10): its decay rate, to compare with the exact one for the
// grid's height y_n - y_1 (verify/stratflow_verify/reference/stokes.py). The flow starts from the
// streamfunction psi = a sin^4(pi s) cos(x), s = (y - y_1)/(y_n - y_1), which
// holds the even modes only; by t = 20 the slowest one is nearly all that is
// left. The steps (--steps, 2500 by default) take it to t = 25, with
// dt = 25/steps; the rate is taken over their last fifth, t = 20 to 25.
void stokes_part(Scheme sc, int last) {
  Parameters p;
  p.scheme = sc;
  p.re = 10.0f;
  p.ni = 1.0f / p.re;
  p.kappa = p.ni;
  p.g = 0.0f;
  p.dt = static_cast<float>(25.0 / last);
  Flow f(p);
  const double height = (nx - 1) * static_cast<double>(dy);
  channel_state(*f.state, p, 1, 1e-3, 0.0);
  // The size of the k = 1 coefficients of u and v over the interior rows.
  const auto norm = [&]() {
    double sq = 0.0;
    for (int j = 0; j < rows; ++j)
      sq += std::norm(std::complex<double>(f.state->uh[j * nx + 1])) +
            std::norm(std::complex<double>(f.state->vh[j * nx + 1]));
    return std::sqrt(sum_all(sq));
  };
  const int t1 = last * 4 / 5, t2 = last;
  f.steps(1, t1);
  const double n1 = norm();
  f.steps(t1 + 1, t2);
  const double n2 = norm();
  const double rate = std::log(n1 / n2) / ((t2 - t1) * static_cast<double>(p.dt));
  say("\n== The least-damped no-slip mode, k = 1, nu = 0.1, no gravity, dt = %g (%s scheme):\n"
      "   height y_n - y_1 = %.9f; decay rate from t = %g to %g: %.9f\n",
      static_cast<double>(p.dt), scheme_label(sc), height, t1 * static_cast<double>(p.dt),
      t2 * static_cast<double>(p.dt), rate);
  say("stokes n=%d height=%.12g rate=%.12g\n", nx, height, rate);
}

}  // namespace

void stokes(const Settings& s) { stokes_part(s.scheme, s.steps_given ? s.steps : 2500); }

}  // namespace measure
