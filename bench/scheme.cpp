// Measures what the scheme does to a flow, on the build's processes: the decay of
// single modes under the diffusion step, the asymmetry of its upward sweep, and the
// divergence and the drift of the mean density that come with the buoyancy's place
// in the step.
//
//   mpiexec -n 4 build/bench/stratflow_scheme [decay] [sweep] [run] [--steps N]
//
// Without a part named it measures all three; --steps shortens the run part
// (default: the build's number of steps).
#include <mpi.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "advec.hpp"
#include "consistent.hpp"
#include "def.hpp"
#include "diagnostics.hpp"
#include "diff.hpp"
#include "exchange.hpp"
#include "fft.hpp"
#include "init.hpp"
#include "press.hpp"
#include "run.hpp"
#include "scalar.hpp"
#include "step.hpp"
#include "transpose.hpp"
#include "workspace.hpp"

using namespace strat;
using namespace strat::defaults;  // the standard run's physics, which it measures

namespace {

// The standard run's coefficients, as a run without options forms them.
const Coefficients standard = coefficients(Parameters{});

using cd = std::complex<double>;
constexpr double pi_d = std::numbers::pi;

double sum_all(double v) {
  ierr = MPI_Allreduce(MPI_IN_PLACE, &v, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  return v;
}

double max_all(double v) {
  ierr = MPI_Allreduce(MPI_IN_PLACE, &v, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  return v;
}

// Rank 0 prints; every process calls the collectives in the same order.
template <class... A>
void say(const char* format, A... args) {
  if (rank != 0) return;
  std::printf(format, args...);
  std::fflush(stdout);
}

// The 1-based global row of local row j.
int global_row(int j) { return rank * rows + j + 1; }

// Coefficient position ix of every global row (element g-1 for global row g), on
// every process.
std::vector<cd> column(const Block& f, int ix) {
  std::vector<double> parts(2 * n, 0.0);
  for (int j = 0; j < rows; ++j) {
    const int g = global_row(j) - 1;
    parts[2 * g] = f[j * n + ix].real();
    parts[2 * g + 1] = f[j * n + ix].imag();
  }
  ierr = MPI_Allreduce(MPI_IN_PLACE, parts.data(), 2 * n, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  std::vector<cd> out(n);
  for (int g = 0; g < n; ++g) out[g] = cd(parts[2 * g], parts[2 * g + 1]);
  return out;
}

// The mean over x of every global row of a field in row-Fourier space: its
// wavenumber-0 coefficient over n (the forward transform is unnormalised).
std::vector<double> row_means(const Block& fh) {
  const std::vector<cd> c = column(fh, 0);
  std::vector<double> out(n);
  for (int g = 0; g < n; ++g) out[g] = c[g].real() / n;
  return out;
}

double domain_mean(const std::vector<double>& profile) {
  double s = 0.0;
  for (double v : profile) s += v;
  return s / n;
}

// The profile with m half waves between the walls, zero in the wall rows 1 and n.
double half_waves(int m, int g) { return std::sin(pi_d * m * (g - 1) / (n - 1)); }

// ---------------------------------------------------------------------------
// Decay of single modes under the diffusion step.

// The amplitude of the mode exp(i k x) half_waves(m, y) after the given diffusion
// steps taken in double precision with the program's formulas: the explicit half
// swept upward in place, then the implicit solve with identity wall rows. It
// tells the scheme's own damping from single precision's rounding.
double in_double(int k, int m, int steps) {
  const double h2 = static_cast<double>(dy) * dy, nu_dt = static_cast<double>(dt) * ni;
  const double w = static_cast<double>(theta) * nu_dt, kk = static_cast<double>(k) * k;
  const double off = -nu_dt / h2, diag = (kk + 2.0 / h2) * nu_dt + 1.0;
  std::vector<double> f(n), shape(n), cp(n), dp(n);
  for (int g = 0; g < n; ++g) f[g] = shape[g] = half_waves(m, g + 1);
  for (int s = 0; s < steps; ++s) {
    for (int j = 1; j < n - 1; ++j)
      f[j] -= w * (kk * f[j] - ((f[j + 1] - 2.0 * f[j]) + f[j - 1]) / h2);
    cp[0] = 0.0, dp[0] = f[0];
    for (int j = 1; j < n - 1; ++j) {
      const double pivot = diag - off * cp[j - 1];
      cp[j] = off / pivot;
      dp[j] = (f[j] - off * dp[j - 1]) / pivot;
    }
    for (int j = n - 2; j >= 1; --j) f[j] = dp[j] - cp[j] * f[j + 1];
  }
  double along = 0.0, norm = 0.0;
  for (int g = 0; g < n; ++g) along += f[g] * shape[g], norm += shape[g] * shape[g];
  return along / norm;
}

void decay(Workspace& ws, Workspace& cws, const ConsistentWork& cwork, Block& uh, Block& vh,
           const Tendencies& kept, Block& rhoh, Block& ph) {
  const double nu = ni, step = dt;
  const double q1 = pi_d / ((n - 1) * static_cast<double>(dy));  // one half wave between the walls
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
    if (mode.k >= n / 2) continue;
    uh.fill(cf{});
    vh.fill(cf{});
    for (int j = 0; j < rows; ++j)
      uh[j * n + mode.k] = cf{static_cast<float>(half_waves(mode.m, global_row(j))), 0.0f};
    const double q = mode.m * q1, kq = static_cast<double>(mode.k) * mode.k + q * q;
    const int steps = static_cast<int>(std::clamp(std::lround(1.0 / (nu * kq * step)), 1L, 500L));
    for (int s = 0; s < steps; ++s) diffusion(uh, vh, ws.diffusion);
    double along = 0.0, norm = 0.0;
    for (int j = 0; j < rows; ++j) {
      const double s = half_waves(mode.m, global_row(j));
      along += s * uh[j * n + mode.k].real();
      norm += s * s;
    }
    const double amplitude = sum_all(along) / sum_all(norm);
    const double rate = -std::log(amplitude) / (steps * step);
    const double lambda = static_cast<double>(mode.k) * mode.k +
                          4.0 / (static_cast<double>(dy) * dy) *
                              std::pow(std::sin(pi_d * mode.m / (2.0 * (n - 1))), 2);
    const double old = (1.0 - 0.5 * step * nu * lambda) / (1.0 + step * nu * lambda);
    const double exact = in_double(mode.k, mode.m, steps);
    // The same mode under the consistent scheme's diffusion.
    uh.fill(cf{});
    for (int j = 0; j < rows; ++j)
      uh[j * n + mode.k] = cf{static_cast<float>(half_waves(mode.m, global_row(j))), 0.0f};
    for (int s = 0; s < steps; ++s) {
      pack_rows(uh, cws.u_packed);
      diffuse_packed(cws.u_packed, cws.u_there, uh, cwork.velocity, cwork.explicit_half);
    }
    double cn_along = 0.0;
    for (int j = 0; j < rows; ++j)
      cn_along += half_waves(mode.m, global_row(j)) * uh[j * n + mode.k].real();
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
    uh[j * n] = cf{static_cast<float>(half_waves(m, global_row(j))), 0.0f};
  Block* kept_blocks[] = {&kept.uc, &kept.up, &kept.vc, &kept.vp, &kept.sc, &kept.sp};
  for (Block* b : kept_blocks) b->fill(cf{});
  for (int s = 1; s <= steps; ++s) time_step(uh, vh, rhoh, ph, ik, kept, s == 1, ws);
  double along = 0.0, norm = 0.0;
  for (int j = 0; j < rows; ++j) {
    const double w = half_waves(m, global_row(j));
    along += w * uh[j * n].real();
    norm += w * w;
  }
  const double amplitude = sum_all(along) / sum_all(norm);
  const double q = m * q1;
  say("\n   the shear flow u = sin(2 pi (y - y_1)/(y_n - y_1)) under the whole time step, %d steps:\n"
      "   factor/step %.9f, nu_eff/nu %.3f\n",
      steps, std::pow(amplitude, 1.0 / steps), -std::log(amplitude) / (steps * step * nu * q * q));
  for (Block* b : kept_blocks) b->fill(cf{});
}

// ---------------------------------------------------------------------------
// The upward in-place sweep of the explicit half.

struct Moments {
  double shift, spread, skew;  // first, second and third moment about the start row, in rows
};

template <class C>
Moments moments(const C& col, int j0) {
  Moments m{0.0, 0.0, 0.0};
  for (int j = 0; j < n; ++j) {
    const double d = j - j0, v = std::real(col[j]);
    m.shift += d * v;
    m.spread += d * d * v;
    m.skew += d * d * d * v;
  }
  return m;
}

void sweep(Workspace& ws, Block& rhoh) {
  say("\n== The explicit half of the diffusion step runs upward in place\n"
      "   a unit spike in the wavenumber-0 column at global row %d (0-based j0 = %d)\n\n",
      n / 2 + 1, n / 2);
  const int j0 = n / 2;
  std::array<cf, n> in_place{}, old_values{};
  in_place[j0] = cf{1.0f, 0.0f};
  diffusion_sweep(in_place, 0.0f, standard.velocity.explicit_half);
  // The same half on the values the sweep started from, for comparison.
  std::array<cf, n> start{};
  start[j0] = cf{1.0f, 0.0f};
  old_values = start;
  for (int j = 1; j < n - 1; ++j) {
    const cf d = ((start[j + 1] - 2.0f * start[j]) + start[j - 1]) / dy2;
    old_values[j] = start[j] - standard.velocity.explicit_half * (0.0f * start[j] - d);
  }
  int last = j0;
  for (int j = j0; j < n; ++j)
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
  if (rank == j0 / rows) rhoh[(j0 % rows) * n] = cf{1.0f, 0.0f};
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
    for (int i = 0; i < n; ++i) rho[bs - n + i] = cf{1.0f + 0.5f * bottom.draw(), 0.0f};
  }
  fft1(rho, rhoh);
  const double mean0 = domain_mean(row_means(rhoh));
  for (int s = 0; s < nt; ++s) diffuse_density(rhoh, ws.diffusion);
  const std::vector<double> p = row_means(rhoh);
  const double h = dy;
  double deficit = 0.0, excess = 0.0, mirror = 0.0, largest = 0.0;
  int bottom_depth = 0, top_depth = 0;
  for (int g = 2; g <= n / 2; ++g) {
    const double lo = p[g - 1] - 1.0, hi = p[n - g] - 1.0;  // rows g and n+1-g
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

// ---------------------------------------------------------------------------
// The run: the operators in the step's order, measured between them.

// What one measurement of the velocity shows.
struct Divergence {
  double largest = 0.0;  // over the interior rows 2..n-1
  int row = 0;           // the global row where it is largest
  double inner = 0.0;    // over rows 3..n-2, away from the rows next to the walls
  double rms = 0.0;      // over the interior rows
};

// The divergence of (uh, vh) in physical space with the differences the
// pressure step uses; div and divr are scratch blocks.
Divergence divergence(const Block& uh, const Block& vh, Block& div, Block& divr) {
  Row lower{}, upper{};
  exchange_rows(vh, lower, upper);
  scaled_divergence(uh, vh, ik, lower, upper, standard.inv_dt, div);
  ifft1(div, divr);
  Divergence d;
  double sq = 0.0;
  for (int j = 0; j < rows; ++j) {
    const int g = global_row(j);
    if (g == 1 || g == n) continue;
    for (int i = 0; i < n; ++i) {
      const double a = std::abs(cd(divr[j * n + i])) * static_cast<double>(dt);
      sq += a * a;
      if (a > d.largest) d.largest = a, d.row = g;
      if (g > 2 && g < n - 1) d.inner = std::max(d.inner, a);
    }
  }
  const double largest = max_all(d.largest);
  d.row = static_cast<int>(max_all(d.largest == largest ? d.row : 0));
  d.largest = largest;
  d.inner = max_all(d.inner);
  d.rms = std::sqrt(sum_all(sq) / (static_cast<double>(n) * (n - 2)));
  return d;
}

// The largest |u| dt/dx + |v| dt/dy over the grid.
double cfl(const Block& uh, const Block& vh, Block& ur, Block& vr) {
  ifft1(uh, ur);
  ifft1(vh, vr);
  double c = 0.0;
  for (int e = 0; e < bs; ++e)
    c = std::max(c, std::abs(ur[e].real()) * static_cast<double>(dt) / dx +
                        std::abs(vr[e].real()) * static_cast<double>(dt) / dy);
  return max_all(c);
}

// The mean over x of v*rho in global rows 2 and n-1, and of v and rho there:
// through these rows the flux-form transport moves density across the walls.
struct WallFluxes {
  double flux2 = 0.0, v2 = 0.0, rho2 = 0.0;           // row 2
  double flux_top = 0.0, v_top = 0.0, rho_top = 0.0;  // row n-1
};

WallFluxes wall_fluxes(const Block& vh, const Block& rhoh) {
  alignas(64) static std::array<cf, n> vr, rr;
  double parts[6] = {};
  for (int j = 0; j < rows; ++j) {
    const int g = global_row(j);
    if (g != 2 && g != n - 1) continue;
    ifft_row(vh.data() + j * n, vr.data());
    ifft_row(rhoh.data() + j * n, rr.data());
    double f = 0.0;
    for (int i = 0; i < n; ++i) f += static_cast<double>((vr[i] * rr[i]).real());
    double* out = g == 2 ? parts : parts + 3;
    out[0] = f / n;
    out[1] = static_cast<double>(vh[j * n].real()) / n;
    out[2] = static_cast<double>(rhoh[j * n].real()) / n;
  }
  ierr = MPI_Allreduce(MPI_IN_PLACE, parts, 6, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  return {parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]};
}

struct Sample {
  int step;
  double mean;
  Divergence projected, seen;
  double cfl;
  double v[3], buoyancy[3];  // mean v and -g dt (mean rho) in rows 2, n/2+1, n-1
  // The mean density's change since the start, by cause.
  double bottom, top, eddies, diffusion;
};

// The largest |uh|, |vh| coefficient in the wall rows.
double wall_velocity(const Block& uh, const Block& vh) {
  double w = 0.0;
  for (int j = 0; j < rows; ++j) {
    const int g = global_row(j);
    if (g != 1 && g != n) continue;
    for (int i = 0; i < n; ++i)
      w = std::max({w, static_cast<double>(std::abs(uh[j * n + i])),
                    static_cast<double>(std::abs(vh[j * n + i]))});
  }
  return max_all(w);
}

// One explicit transport step of a rate, as the step advances the density:
// forward Euler first, Adams-Bashforth after.
double advanced(double now, double before, bool euler) {
  return euler ? static_cast<double>(dt) * now
               : static_cast<double>(dtl) * now - static_cast<double>(dts) * before;
}

void run_part(Workspace& ws, int steps) {
  const auto state = std::make_unique<State>();
  auto owned = std::make_unique<std::array<Block, 3>>();
  Block &uh = state->uh, &vh = state->vh, &rhoh = state->rhoh, &ph = state->ph;
  Block &s1 = (*owned)[0], &s2 = (*owned)[1], &wall_rho = (*owned)[2];
  initialization(u, v, rho, ik, x, y, Parameters{});
  wall_rho = rho;
  fft1(u, uh);
  fft1(v, vh);
  fft1(rho, rhoh);
  const double start = domain_mean(row_means(rhoh));

  say("\n== The run: the program's initial state, the six operators in the step's order, %d steps\n",
      steps);
  std::vector<Sample> samples;
  double bottom = 0.0, top = 0.0, eddies = 0.0, diffused = 0.0;
  double rate_bottom = 0.0, rate_top = 0.0, rate_eddies = 0.0, at_walls = 0.0;
  const double two_l = 2.0 * n * static_cast<double>(dy);
  for (int tt = 1; tt <= steps; ++tt) {
    const bool euler = tt == 1;
    // The flux-form transport changes the total density only through the flux
    // v*rho of the rows next to the walls: the centred differences of the rows
    // in between cancel, and v is zero in the wall rows. Rates of the domain mean.
    const WallFluxes f = wall_fluxes(vh, rhoh);
    const double bottom_now = f.v2 * f.rho2 / two_l, top_now = -f.v_top * f.rho_top / two_l;
    const double eddies_now =
        ((f.flux2 - f.v2 * f.rho2) - (f.flux_top - f.v_top * f.rho_top)) / two_l;
    const double d_bottom = advanced(bottom_now, rate_bottom, euler),
                 d_top = advanced(top_now, rate_top, euler),
                 d_eddies = advanced(eddies_now, rate_eddies, euler);
    rate_bottom = bottom_now, rate_top = top_now, rate_eddies = eddies_now;
    const double before = domain_mean(row_means(rhoh));

    density(uh, vh, rhoh, state->sc, state->sp, ik, euler, ws.transport, ws.diffusion);
    bottom += d_bottom, top += d_top, eddies += d_eddies;
    diffused += domain_mean(row_means(rhoh)) - before - (d_bottom + d_top + d_eddies);

    advection(uh, vh, state->uc, state->up, state->vc, state->vp, ik, euler, ws.transport);
    diffusion(uh, vh, ws.diffusion);
    pressure(uh, vh, ph, ik, ws.pressure);
    update_pressure(uh, vh, ph, ik, ws.pressure);
    const bool measured = tt == 1 || tt == 10 || tt % plot_freq == 0 || tt == steps;
    Sample s{};
    if (measured) s.projected = divergence(uh, vh, s1, s2);
    update_density(vh, rhoh, standard.gdt);
    at_walls = std::max(at_walls, wall_velocity(uh, vh));
    if (measured) {
      s.step = tt;
      s.seen = divergence(uh, vh, s1, s2);
      const std::vector<double> vbar = row_means(vh), rbar = row_means(rhoh);
      s.mean = domain_mean(rbar);
      const int at[3] = {1, n / 2, n - 2};
      for (int r = 0; r < 3; ++r) {
        s.v[r] = vbar[at[r]];
        s.buoyancy[r] = -static_cast<double>(standard.gdt) * rbar[at[r]];
      }
      s.cfl = cfl(uh, vh, s1, s2);
      s.bottom = bottom, s.top = top, s.eddies = eddies, s.diffusion = diffused;
      samples.push_back(s);
    }
    // The snapshot's round trip: the run carries on from the transform of the
    // physical density it wrote.
    if (tt % plot_freq == 0) {
      ifft1(rhoh, s1);
      fft1(s1, rhoh);
    }
  }
  const auto time = [](const Sample& s) { return s.step * static_cast<double>(dt); };

  say("\n   divergence |du/dx + dv/dy| with the pressure step's differences, over the rows 2..n-1:\n"
      "   after the projection, and after the buoyancy (what the next density transport sees);\n"
      "   the largest, the global row where it is, the largest over rows 3..n-2, and the rms\n\n");
  say("   step      t  | after projection:  largest (row)    3..n-2     rms       | seen:  largest (row)"
      "    3..n-2     rms       | CFL\n");
  for (const Sample& s : samples)
    say("  %5d %6.2f  |                    %.3e (%4d)  %.3e  %.3e |        %.3e (%4d)  %.3e  %.3e |"
        " %.4f\n",
        s.step, time(s), s.projected.largest, s.projected.row, s.projected.inner, s.projected.rms,
        s.seen.largest, s.seen.row, s.seen.inner, s.seen.rms, s.cfl);

  say("\n   mean v over x as the density transport sees it, and the buoyancy's share -g dt (mean rho),\n"
      "   in the row above the bottom wall (2), the middle row (n/2+1) and the row below the top wall"
      " (n-1)\n\n");
  say("   step      t  |  v(2)        v(mid)      v(n-1)     | -g dt rho: (2)  (mid)       (n-1)\n");
  for (const Sample& s : samples)
    say("  %5d %6.2f  |  %+.3e  %+.3e  %+.3e |  %+.3e  %+.3e  %+.3e\n", s.step, time(s), s.v[0],
        s.v[1], s.v[2], s.buoyancy[0], s.buoyancy[1], s.buoyancy[2]);

  say("\n   the domain-mean density and its change since the start, by cause: the transport through\n"
      "   the row above the bottom wall and the row below the top wall by their mean v times mean rho,\n"
      "   by the rest of their flux v*rho (eddies), and the diffusion (the remainder)\n\n");
  say("   step      t   mean density   change      bottom       top          eddies       diffusion\n");
  for (const Sample& s : samples)
    say("  %5d %6.2f   %.6f       %+.3e  %+.3e   %+.3e   %+.3e   %+.3e\n", s.step, time(s), s.mean,
        s.mean - start, s.bottom, s.top, s.eddies, s.diffusion);

  // The walls: the velocity there stays zero, the density as it started (up to
  // the rounding of the snapshots' transform round trips).
  ifft1(rhoh, s1);
  double moved = 0.0;
  for (int j = 0; j < rows; ++j) {
    const int g = global_row(j);
    if (g != 1 && g != n) continue;
    for (int i = 0; i < n; ++i)
      moved = std::max(moved, static_cast<double>(std::abs(s1[j * n + i] - wall_rho[j * n + i])));
  }
  moved = max_all(moved);
  say("\n   wall rows: largest |u|, |v| coefficient after any step %.3g; largest change of the density"
      " there %.3g\n",
      at_walls, moved);
}

// ---------------------------------------------------------------------------
// The two schemes side by side (--scheme consistent beside the standard one).

constexpr Scheme schemes[] = {Scheme::standard, Scheme::consistent};
const char* scheme_label(Scheme s) { return s == Scheme::consistent ? "consistent" : "standard"; }

// A run's workspace, its scheme's work and zeroed state for parameters p, on the heap.
struct Flow {
  std::unique_ptr<Workspace> ws;
  std::unique_ptr<SchemeWork> work;
  std::unique_ptr<State> state = std::make_unique<State>();
  float dt;
  explicit Flow(const Parameters& p)
      : ws(std::make_unique<Workspace>(rank, coefficients(p))),
        work(make_scheme_work(rank, *ws)),
        dt(p.dt) {}
  void steps(int first, int last) {
    Clock clock(dt, first - 1);
    for (int tt = first; tt <= last; ++tt) {
      clock.advance();
      program_step(*state, ik, clock, *ws, *work);
    }
  }
};

// The program's initial state for p, in row-Fourier space.
void initial_state(const Parameters& p, State& s) {
  initialization(u, v, rho, ik, x, y, p);
  fft1(u, s.uh);
  fft1(v, s.vh);
  fft1(rho, s.rhoh);
}

// The largest |f| on the grid, f in row-Fourier space.
double largest(const Block& fh, Block& scratch) {
  ifft1(fh, scratch);
  double m = 0.0;
  for (const cf& z : scratch) m = std::max(m, static_cast<double>(std::abs(z.real())));
  return max_all(m);
}

// The fluid at rest under gravity: uniform density, no wall perturbation.
void rest_part(int steps) {
  say("\n== The fluid at rest under gravity (--amplitude 0), %d steps: the largest |u|, |v| on the"
      " grid\n\n      scheme      max |u|      max |v|\n",
      steps);
  auto scratch = std::make_unique<Block>();
  for (Scheme sc : schemes) {
    Parameters p;
    p.amplitude = 0.0f;
    p.scheme = sc;
    Flow f(p);
    initial_state(p, *f.state);
    f.steps(1, steps);
    say("  %10s   %.3e    %.3e\n", scheme_label(sc), largest(f.state->uh, *scratch),
        largest(f.state->vh, *scratch));
  }
}

// Row g (1-based) of the whole grid to row n+1-g, in physical space: the blocks
// of rank r and nproc-1-r change places and their rows turn over.
void turn_over(Block& f) {
  auto other = std::make_unique<Block>();
  const int partner = nproc - 1 - rank;
  if (partner == rank)
    *other = f;
  else
    ierr = MPI_Sendrecv(f.data(), bs, MPI_COMPLEX, partner, 7, other->data(), bs, MPI_COMPLEX,
                        partner, 7, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  for (int j = 0; j < rows; ++j)
    std::copy(other->data() + (rows - 1 - j) * n, other->data() + (rows - j) * n, f.data() + j * n);
}

// The mirror image of a state in physical space: y -> the other wall, v -> -v,
// rho - 1 -> 1 - rho.
void mirror(Block& uf, Block& vf, Block& rf) {
  turn_over(uf);
  turn_over(vf);
  turn_over(rf);
  for (cf& z : vf) z = -z;
  for (cf& z : rf) z = cf{2.0f, 0.0f} - z;
}

// The standard initial state and its mirror image, each run for the steps: the
// one's end against the mirror image of the other's.
void mirror_part(int steps) {
  say("\n== The program's initial state and its mirror image (y to the other wall, v -> -v,\n"
      "   rho - 1 -> 1 - rho), %d steps each: the largest difference between the one and the\n"
      "   mirror image of the other, against the largest value\n\n"
      "      scheme      u: difference / largest      v                        rho - 1\n",
      steps);
  auto buffers = std::make_unique<std::array<Block, 6>>();
  auto& b = *buffers;
  for (Scheme sc : schemes) {
    Parameters p;
    p.scheme = sc;
    Flow a(p), m(p);
    initialization(u, v, rho, ik, x, y, p);
    b[0] = u, b[1] = v, b[2] = rho;
    mirror(b[0], b[1], b[2]);
    fft1(u, a.state->uh);
    fft1(v, a.state->vh);
    fft1(rho, a.state->rhoh);
    fft1(b[0], m.state->uh);
    fft1(b[1], m.state->vh);
    fft1(b[2], m.state->rhoh);
    a.steps(1, steps);
    m.steps(1, steps);
    ifft1(a.state->uh, b[0]);
    ifft1(a.state->vh, b[1]);
    ifft1(a.state->rhoh, b[2]);
    ifft1(m.state->uh, b[3]);
    ifft1(m.state->vh, b[4]);
    ifft1(m.state->rhoh, b[5]);
    mirror(b[3], b[4], b[5]);
    double diff[3] = {}, top[3] = {};
    for (int f = 0; f < 3; ++f)
      for (int e = 0; e < bs; ++e) {
        const double one = b[f][e].real() - (f == 2 ? 1.0 : 0.0);
        const double other = b[f + 3][e].real() - (f == 2 ? 1.0 : 0.0);
        diff[f] = std::max(diff[f], std::abs(one - other));
        top[f] = std::max(top[f], std::abs(one));
      }
    for (int f = 0; f < 3; ++f) diff[f] = max_all(diff[f]), top[f] = max_all(top[f]);
    say("  %10s   %.3e / %.3e = %.1e   %.3e / %.3e = %.1e   %.3e / %.3e = %.1e\n", scheme_label(sc),
        diff[0], top[0], diff[0] / top[0], diff[1], top[1], diff[1] / top[1], diff[2], top[2],
        diff[2] / top[2]);
  }
}

// A flow between the walls from the streamfunction a sin^4(pi s) cos(k x),
// s = (y - y_1)/(y_n - y_1) (u = dpsi/dy, v = -dpsi/dx: divergence-free, zero in
// the wall rows with its gradient), and the density 1 + b cos(k x) sin(pi s).
void channel_state(State& st, const Parameters& p, int k, double a, double b) {
  initialization(u, v, rho, ik, x, y, p);
  const double height = (n - 1) * static_cast<double>(dy);
  for (int j = 0; j < rows; ++j) {
    const double s = (global_row(j) - 1) / static_cast<double>(n - 1);
    const double sn = std::sin(pi_d * s), cs = std::cos(pi_d * s);
    for (int i = 0; i < n; ++i) {
      const double kx = k * static_cast<double>(x[j * n + i]);
      u[j * n + i] =
          cf{static_cast<float>(a * 4.0 * sn * sn * sn * cs * pi_d / height * std::cos(kx)), 0.0f};
      v[j * n + i] = cf{static_cast<float>(a * k * sn * sn * sn * sn * std::sin(kx)), 0.0f};
      rho[j * n + i] = cf{static_cast<float>(1.0 + b * std::cos(kx) * sn), 0.0f};
    }
  }
  fft1(u, st.uh);
  fft1(v, st.vh);
  fft1(rho, st.rhoh);
}

// Self-convergence in dt: the same smooth flow to the same time with dt, dt/2,
// ..., and the observed order log2(|f(dt) - f(dt/2)| / |f(dt/2) - f(dt/4)|).
void order_part() {
  constexpr int levels = 5;
  const double end = 0.064;
  say("\n== Order in dt: nu = kappa = 0.1 (--re 10), g = 9.81; the streamfunction\n"
      "   0.01 sin^4(pi s) cos(16x) and rho = 1 + 0.01 cos(16x) sin(pi s), s = (y - y_1)/(y_n - y_1),\n"
      "   to t = %.3f with dt = 0.016, 0.008, ..., 0.001; e = the root mean square over the grid\n"
      "   of the difference of u and v between successive dt; order = log2(e(dt) / e(dt/2))\n\n"
      "      scheme     e(0.016)   e(0.008)   e(0.004)   e(0.002)  |  orders\n",
      end);
  auto results = std::make_unique<std::array<std::array<Block, 3>, levels>>();
  auto scratch = std::make_unique<Block>();
  for (Scheme sc : schemes) {
    for (int l = 0; l < levels; ++l) {
      Parameters p;
      p.scheme = sc;
      p.dt = static_cast<float>(0.016 / (1 << l));
      p.re = 10.0f;
      p.ni = 1.0f / p.re;
      p.kappa = p.ni;
      Flow f(p);
      channel_state(*f.state, p, 16, 0.01, 0.01);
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
          const double z = (*results)[l][f][i].real() - (*results)[levels - 1][f][i].real();
          per_field[l][f] += d * d;
          to_finest[l] += z * z;
        }
      for (int f = 0; f < 3; ++f) per_field[l][f] = sum_all(per_field[l][f]);
      e[l] = std::sqrt((per_field[l][0] + per_field[l][1]) / (2.0 * n * n));
      for (int f = 0; f < 3; ++f) per_field[l][f] = std::sqrt(per_field[l][f] / (1.0 * n * n));
      to_finest[l] = std::sqrt(sum_all(to_finest[l]) / (3.0 * n * n));
    }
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

// The least-damped no-slip mode of x-wavenumber 1, without gravity and with
// nu = 0.1 (--re 10): its decay rate, to compare with the exact one for the
// grid's height y_n - y_1 (verify/reference/stokes.py). The flow starts from the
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
  const double height = (n - 1) * static_cast<double>(dy);
  channel_state(*f.state, p, 1, 1e-3, 0.0);
  // The size of the k = 1 coefficients of u and v over the interior rows.
  const auto norm = [&]() {
    double sq = 0.0;
    for (int j = 0; j < rows; ++j)
      sq += std::norm(std::complex<double>(f.state->uh[j * n + 1])) +
            std::norm(std::complex<double>(f.state->vh[j * n + 1]));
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
      scheme_label(sc), height, t1 * static_cast<double>(p.dt), t2 * static_cast<double>(p.dt),
      rate);
  say("stokes n=%d height=%.12g rate=%.12g\n", n, height, rate);
}

// The standard run's initial state under the consistent scheme: the divergence
// after every step, and the domain-mean density against what the diffusion
// passes through the wall rows' faces.
void consistent_run_part(int steps) {
  Parameters p;
  p.scheme = Scheme::consistent;
  Flow f(p);
  initial_state(p, *f.state);
  auto owned = std::make_unique<std::array<Block, 2>>();
  Block& s1 = (*owned)[0];
  State& st = *f.state;
  const double h = f.ws->coefficients.cn_density.explicit_half;
  // The Crank-Nicolson step changes the sum over the rows of the mean density
  // by h/dy² times the differences across the two wall faces, old and new:
  // the diffusive flux through the walls. As a rate of the domain mean:
  const auto wall_faces = [&](const std::vector<double>& m) {
    return h / (static_cast<double>(dy) * dy) * ((m[0] - m[1]) + (m[n - 1] - m[n - 2])) / n;
  };
  std::vector<double> means = row_means(st.rhoh);
  const double start = domain_mean(means);
  auto diagnostics_work = std::make_unique<DiagnosticsWork>();
  double through_walls = 0.0, largest_div = 0.0, at_walls = 0.0, residual = 0.0, transport = 0.0;
  int largest_at = 0;
  say("\n== The run under the consistent scheme: the program's initial state, %d steps\n\n"
      "   the largest divergence after the step, as diagnostics.nc has it; the domain-mean density,\n"
      "   its change since the start, what the diffusion passed through the walls' faces since then,\n"
      "   and the difference of the two\n\n"
      "   step      t  | divergence  | mean density  change       through the walls  change - walls | CFL\n",
      steps);
  for (int tt = 1; tt <= steps; ++tt) {
    const double before = wall_faces(means);
    f.steps(tt, tt);
    means = row_means(st.rhoh);
    // The transport's share: the sum over the rows of its tendency of the mean.
    double tendency = 0.0;
    for (int j = 0; j < rows; ++j) tendency += static_cast<double>(st.sc[j * n].real()) / n;
    transport = std::max(transport, std::abs(sum_all(tendency) / n));
    through_walls += before + wall_faces(means);
    const double mean = domain_mean(means);
    residual = std::max(residual, std::abs(mean - start - through_walls));
    const Figures fig = diagnose(st.uh, st.vh, st.rhoh, ik, *diagnostics_work, p);
    if (fig.max_abs_divergence > largest_div) largest_div = fig.max_abs_divergence, largest_at = tt;
    at_walls = std::max(at_walls, wall_velocity(st.uh, st.vh));
    if (tt == 1 || tt == 10 || tt % plot_freq == 0 || tt == steps)
      say("  %5d %6.2f  |  %.3e  |  %.6f    %+.3e   %+.3e         %+.1e     | %.4f\n", tt,
          tt * static_cast<double>(dt), fig.max_abs_divergence, mean, mean - start, through_walls,
          mean - start - through_walls, fig.cfl);
    // The snapshot's round trip, as in a run.
    if (tt % plot_freq == 0) {
      ifft1(st.rhoh, s1);
      fft1(s1, st.rhoh);
      means = row_means(st.rhoh);
    }
  }
  say("\n   largest divergence after any step: %.3e (step %d); largest |change - walls|: %.1e;\n"
      "   largest rate at which the transport changed the domain-mean density: %.1e s-1;\n"
      "   largest |u|, |v| coefficient in the wall rows: %.3g\n",
      largest_div, largest_at, residual, transport, at_walls);
}

}  // namespace

int main(int argc, char** argv) {
  if (!start_processes(&argc, &argv)) return exit_refused;
  bool want_decay = false, want_sweep = false, want_run = false, ok = true;
  bool want_rest = false, want_mirror = false, want_order = false, want_stokes = false;
  Scheme scheme = Scheme::standard;
  int steps = nt, rest_steps = 1000, mirror_steps = 200;
  bool steps_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "decay") {
      want_decay = true;
    } else if (a == "sweep") {
      want_sweep = true;
    } else if (a == "run") {
      want_run = true;
    } else if (a == "rest") {
      want_rest = true;
    } else if (a == "mirror") {
      want_mirror = true;
    } else if (a == "order") {
      want_order = true;
    } else if (a == "stokes") {
      want_stokes = true;
    } else if (a == "--scheme" && i + 1 < argc) {
      const std::string value = argv[++i];
      ok = value == "standard" || value == "consistent";
      if (value == "consistent") scheme = Scheme::consistent;
    } else if (a == "--steps" && i + 1 < argc) {
      const std::string value = argv[++i];
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), steps);
      ok = error == std::errc{} && end == value.data() + value.size() && steps >= 5;
      steps_given = true;
    } else {
      ok = false;
    }
  }
  if (!ok) {
    if (rank == 0)
      std::fprintf(stderr,
                   "usage: %s [decay] [sweep] [run] [rest] [mirror] [order] [stokes] [--steps N]"
                   " [--scheme standard|consistent]\n",
                   argv[0]);
    ierr = MPI_Finalize();
    return 2;
  }
  if (!want_decay && !want_sweep && !want_run && !want_rest && !want_mirror && !want_order &&
      !want_stokes)
    want_decay = want_sweep = want_run = true;

  say(" stratflow scheme measurements: %d x %d grid, %d processes, dt = %g, nu = kappa = %g\n", n,
      n, nproc, static_cast<double>(dt), static_cast<double>(ni));
  {
    auto ws = std::make_unique<Workspace>(rank, standard);
    auto state = std::make_unique<State>();
    initialization(u, v, rho, ik, x, y, Parameters{});  // ik for everything below
    if (want_decay) {
      Parameters c;
      c.scheme = Scheme::consistent;
      auto cws = std::make_unique<Workspace>(rank, coefficients(c));
      const auto cwork = make_scheme_work(rank, *cws);
      decay(*ws, *cws, static_cast<const ConsistentWork&>(*cwork), state->uh, state->vh,
            state->kept(), state->rhoh, state->ph);
    }
    if (want_sweep) sweep(*ws, state->rhoh);
    state.reset();
    if (want_run && scheme == Scheme::standard) run_part(*ws, steps);
    ws.reset();
    if (want_run && scheme == Scheme::consistent) consistent_run_part(steps);
    if (want_rest) rest_part(rest_steps);
    if (want_mirror) mirror_part(mirror_steps);
    if (want_order) order_part();
    if (want_stokes) stokes_part(scheme, steps_given ? steps : 2500);
  }
  dest_fftw_plans();
  ierr = MPI_Finalize();
  return 0;
}
