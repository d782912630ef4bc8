// The helpers the measurements of stratflow_scheme share (measure.hpp).
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/choices.hpp"
#include "measure.hpp"
#include "numerics/init.hpp"
#include "parallel/fft.hpp"

using namespace strat;
using namespace strat::defaults;  // the standard run's physics, which it measures

namespace measure {

const Coefficients standard = coefficients(Parameters{});

double sum_all(double v) {
  ierr = MPI_Allreduce(MPI_IN_PLACE, &v, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  return v;
}

double max_all(double v) {
  ierr = MPI_Allreduce(MPI_IN_PLACE, &v, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  return v;
}

// Coefficient position ix of every global row (element g-1 for global row g), on
// every process.
std::vector<cd> column(const Block& f, int ix) {
  std::vector<double> parts(2 * nx, 0.0);
  for (int j = 0; j < rows; ++j) {
    const int g = global_row(j) - 1;
    parts[2 * g] = f[j * nx + ix].real();
    parts[2 * g + 1] = f[j * nx + ix].imag();
  }
  ierr = MPI_Allreduce(MPI_IN_PLACE, parts.data(), 2 * nx, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  std::vector<cd> out(nx);
  for (int g = 0; g < nx; ++g) out[g] = cd(parts[2 * g], parts[2 * g + 1]);
  return out;
}

// The mean over x of every global row of a field in row-Fourier space: its
// wavenumber-0 coefficient over n (the forward transform is unnormalised).
std::vector<double> row_means(const Block& fh) {
  const std::vector<cd> c = column(fh, 0);
  std::vector<double> out(nx);
  for (int g = 0; g < nx; ++g) out[g] = c[g].real() / nx;
  return out;
}

double domain_mean(const std::vector<double>& profile) {
  double s = 0.0;
  for (double v : profile) s += v;
  return s / nx;
}

// The profile with m half waves between the walls, zero in the wall rows 1 and n.
double half_waves(int m, int g) { return std::sin(pi_d * m * (g - 1) / (nx - 1)); }

double wall_velocity(const Block& uh, const Block& vh) {
  double w = 0.0;
  for (int j = 0; j < rows; ++j) {
    const int g = global_row(j);
    if (g != 1 && g != nx) continue;
    for (int i = 0; i < nx; ++i)
      w = std::max({w, static_cast<double>(std::abs(uh[j * nx + i])),
                    static_cast<double>(std::abs(vh[j * nx + i]))});
  }
  return max_all(w);
}

const char* scheme_label(Scheme s) { return name_of(strat::schemes, s); }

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

void channel_state(State& st, const Parameters& p, int k, double a, double b) {
  initialization(u, v, rho, ik, x, y, p);
  const double height = (nx - 1) * static_cast<double>(dy);
  for (int j = 0; j < rows; ++j) {
    const double s = (global_row(j) - 1) / static_cast<double>(nx - 1);
    const double sn = std::sin(pi_d * s), cs = std::cos(pi_d * s);
    for (int i = 0; i < nx; ++i) {
      const double kx = k * static_cast<double>(x[j * nx + i]);
      u[j * nx + i] =
          cf{static_cast<float>(a * 4.0 * sn * sn * sn * cs * pi_d / height * std::cos(kx)), 0.0f};
      v[j * nx + i] = cf{static_cast<float>(a * k * sn * sn * sn * sn * std::sin(kx)), 0.0f};
      rho[j * nx + i] = cf{static_cast<float>(1.0 + b * std::cos(kx) * sn), 0.0f};
    }
  }
  fft1(u, st.uh);
  fft1(v, st.vh);
  fft1(rho, st.rhoh);
}
}  // namespace measure
