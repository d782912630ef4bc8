// run: the standard run from its initial state, the six operators in the step's order measured
// between them; with --scheme consistent, the consistent scheme's run and its divergence.
#include <mpi.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "diagnostics.hpp"
#include "measure.hpp"
#include "numerics/advec.hpp"
#include "numerics/diff.hpp"
#include "numerics/init.hpp"
#include "numerics/press.hpp"
#include "numerics/scalar.hpp"
#include "parallel/exchange.hpp"
#include "parallel/fft.hpp"

using namespace strat;
using namespace strat::defaults;  // the standard run's physics, which it measures

namespace measure {
namespace {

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
    if (g == 1 || g == nx) continue;
    for (int i = 0; i < nx; ++i) {
      const double a = std::abs(cd(divr[j * nx + i])) * static_cast<double>(dt);
      sq += a * a;
      if (a > d.largest) d.largest = a, d.row = g;
      if (g > 2 && g < nx - 1) d.inner = std::max(d.inner, a);
    }
  }
  const double largest = max_all(d.largest);
  d.row = static_cast<int>(max_all(d.largest == largest ? d.row : 0));
  d.largest = largest;
  d.inner = max_all(d.inner);
  d.rms = std::sqrt(sum_all(sq) / (static_cast<double>(nx) * (nx - 2)));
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
  alignas(64) static Row vr, rr;
  double parts[6] = {};
  for (int j = 0; j < rows; ++j) {
    const int g = global_row(j);
    if (g != 2 && g != nx - 1) continue;
    ifft_row(vh.data() + j * nx, vr.data());
    ifft_row(rhoh.data() + j * nx, rr.data());
    double f = 0.0;
    for (int i = 0; i < nx; ++i) f += static_cast<double>((vr[i] * rr[i]).real());
    double* out = g == 2 ? parts : parts + 3;
    out[0] = f / nx;
    out[1] = static_cast<double>(vh[j * nx].real()) / nx;
    out[2] = static_cast<double>(rhoh[j * nx].real()) / nx;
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
  const double two_l = 2.0 * nx * static_cast<double>(dy);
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
      const int at[3] = {1, nx / 2, nx - 2};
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
    if (g != 1 && g != nx) continue;
    for (int i = 0; i < nx; ++i)
      moved = std::max(moved, static_cast<double>(std::abs(s1[j * nx + i] - wall_rho[j * nx + i])));
  }
  moved = max_all(moved);
  say("\n   wall rows: largest |u|, |v| coefficient after any step %.3g; largest change of the density"
      " there %.3g\n",
      at_walls, moved);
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
    return h / (static_cast<double>(dy) * dy) * ((m[0] - m[1]) + (m[nx - 1] - m[nx - 2])) / nx;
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
    for (int j = 0; j < rows; ++j) tendency += static_cast<double>(st.sc[j * nx].real()) / nx;
    transport = std::max(transport, std::abs(sum_all(tendency) / nx));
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

void run(const Settings& s) {
  if (s.scheme == Scheme::consistent) {
    consistent_run_part(s.steps);
    return;
  }
  auto ws = std::make_unique<Workspace>(rank, standard);
  run_part(*ws, s.steps);
}

}  // namespace measure
