// The diagnostics time series: whole-domain figures of the state, appended to diagnostics.nc.
#pragma once

#include "common/def.hpp"
#include "common/parameters.hpp"

namespace strat {

// Figures of the whole domain at one instant, from the real parts of the
// physical fields (the imaginary parts that the complex arithmetic carries are
// left out, as the density's snapshots leave them out).
//   kinetic_energy      mean of (u^2 + v^2)/2 over all n*n points
//   potential_energy    mean of g*rho*y, y = i*dy on grid row i (ygrid), g the run's
//   mean_density        mean of rho
//   max_abs_u, max_abs_v, cfl
//                       largest |u|, |v| and |u|*dt/dx + |v|*dt/dy over all points,
//                       dt the run's
//   max_abs_divergence  largest |du/dx + dv/dy| over the interior rows (the
//                       walls left out), with the pressure step's differences:
//                       du/dx = ik*uh in each row spectrum, dv/dy = (vh(j+1) -
//                       vh(j-1))/(2dy)
//   enstrophy           mean of w^2/2, w = dv/dx - du/dy over all points:
//                       du/dy centred inside, and in the wall rows the
//                       pressure step's one-sided second-order differences,
//                       (4u(2) - u(3) - 3u(1))/(2dy) and (3u(n) - 4u(n-1) + u(n-2))/(2dy)
// and, from each row's spectra by Parseval (the mean over x of a product of two
// real parts is the sum over wavenumbers of the products of their coefficients,
// divided by n^2, the forward transform being unnormalised), <>x the mean over a
// row, <> over all points:
//   buoyancy_flux       -g*<v*rho> under the standard scheme, whose buoyancy is
//                       the whole weight; under the consistent one, whose
//                       buoyancy acts on rho - 1 through the faces between rows,
//                       -g times the sum over the faces between rows inside the
//                       walls of <(v(g) + v(g+1))*((rho(g) - 1) + (rho(g+1) - 1))>x/4,
//                       over the n rows: the work of that buoyancy
//   viscous_dissipation nu*<|grad u|^2 + |grad v|^2>: d/dx = ik in the row
//                       spectra, d/dy centred, and in the wall rows the
//                       one-sided second-order differences of the enstrophy;
//                       under the consistent scheme what its diffusion takes
//                       away: |d/dx|^2 = K^2 (at n/2 too) and, for d/dy, the
//                       difference across each face between two rows over dy,
//                       the n - 1 faces' squares summed and divided by the n
//                       rows (with u = v = 0 in the wall rows the second
//                       difference sums by parts to exactly that), so that the
//                       change of kinetic_energy is the integral of
//                       buoyancy_flux - viscous_dissipation
//   density_dissipation kappa*<|grad rho|^2>, with the same differences as
//                       viscous_dissipation under each scheme
//   bottom_wall_flux, top_wall_flux
//                       kappa*(<rho>x(2) - <rho>x(1))/dy and
//                       kappa*(<rho>x(n) - <rho>x(n-1))/dy: kappa*d<rho>x/dy
//                       between each wall row and its neighbour, positive when
//                       density diffuses downwards (towards the bottom wall)
//   bottom_nusselt, top_nusselt
//                       each wall flux over the conduction flux
//                       kappa*(<rho>x(n) - <rho>x(1))/H, H = (n - 1)*dy
//   background_potential_energy
//                       the potential energy (as potential_energy) of the
//                       density's values sorted heaviest at the bottom, n values
//                       to a row; from a histogram of 4n bins between the
//                       smallest and largest value, each bin's values put at the
//                       mean height of the places they fill (Background)
//   available_potential_energy
//                       potential_energy - background_potential_energy
//   mixing_width        dy times the number of rows whose <rho>x is more than
//                       1 % of |<rho>x(n) - <rho>x(1)| away from both wall rows'
// A value that is not finite makes the figures it reaches NaN or infinite.
struct Figures {
  double kinetic_energy = 0.0;
  double potential_energy = 0.0;
  double mean_density = 0.0;
  double max_abs_u = 0.0;
  double max_abs_v = 0.0;
  double cfl = 0.0;
  double max_abs_divergence = 0.0;
  double enstrophy = 0.0;
  double buoyancy_flux = 0.0;
  double viscous_dissipation = 0.0;
  double density_dissipation = 0.0;
  double bottom_wall_flux = 0.0;
  double top_wall_flux = 0.0;
  double bottom_nusselt = 0.0;
  double top_nusselt = 0.0;
  double background_potential_energy = 0.0;
  double available_potential_energy = 0.0;
  double mixing_width = 0.0;
};

// The profiles over y and the spectra over the x-wavenumber at one instant.
//   profile[q][g-1]   on global row g: <rho>x, <v*rho>x, <u^2>x, <v^2>x and
//                     <(rho - <rho>x)^2>x, in the order of ProfileOf
//   spectrum[q][k]    at wavenumber k = 0 .. n/2, +k and -k together, the mean
//                     over the rows: kinetic energy, (|u_k|^2 + |v_k|^2)/2
//                     (they add up to kinetic_energy), and density, |rho_k|^2
//                     of rho - <rho> (they add up to the variance of rho over
//                     the domain; k = 0 holds that of the rows' means)
inline int wavenumbers() { return nx / 2 + 1; }
enum ProfileOf {
  mean_density_profile,
  density_flux_profile,
  u_variance_profile,
  v_variance_profile,
  density_variance_profile,
  profile_count
};
enum SpectrumOf { kinetic_energy_spectrum, density_spectrum, spectrum_count };
struct Shapes {
  Table<double> profile{profile_count, ny};
  Table<double> spectrum{spectrum_count, wavenumbers()};
};

// The background energy's histogram: bins between the smallest and the largest
// density; the error of a bin's values put at their mean height is at most g
// times the bin's width times the height its values fill (a row or two when
// the values spread over many bins).
inline int background_bins() { return 4 * ny; }

// What the figures are formed in, made once, before the steps: the edge rows
// of uh and vh ([0] and [1]) that go to the neighbours and that come from them,
// one row at a time of the spectra and physical values, and every process's
// sums and maxima.
// The profiles and spectra are formed from each row's real-part spectra of u,
// v and rho (re, im for k = 0 .. n/2, and the imaginary part at n/2 that the
// x-derivative there takes), kept for the four rows last met; the density's
// physical values wait in density for the histogram.
struct DiagnosticsWork {
  Table<cf> first{3, nx}, last{3, nx}, lower{3, nx}, upper{3, nx};
  Table<cf> div{2, nx};
  Scratch<cf> curl{nx}, pair{nx}, physical{nx};
  // What each process sends the others, once: its sums and maxima with the
  // density's smallest and largest value (partials), then row_values values of
  // each row and its sums of the spectra; then the histogram's counts and sums.
  static constexpr int partials = 12;
  // and <|grad u|^2>x, <|grad rho|^2>x and <v*(rho - reference)>x
  static constexpr int row_values = profile_count + 3;
  const int each = partials + row_values * rows + spectrum_count * wavenumbers();
  Scratch<double> mine{each};
  Scratch<double> all{procs * each};
  Scratch<double> bins{2 * background_bins()};
  Table<double> lanes_of_bins{4,
                              2 * background_bins()};  // four values at a time go to four of them
  Scratch<double> all_bins{procs * 2 * background_bins()};
  struct RealSpectra {
    int row = 0;
    Table<double> re{3, wavenumbers()}, im{3, wavenumbers()};
    double nyquist_im[3] = {};
  } spectra[4];
  Scratch<double> wavenumber_squared{wavenumbers()};  // K^2 of ik's first row
  // <|grad u|^2 + |grad v|^2>x, <|grad rho|^2>x, <v*(rho - reference)>x
  Table<double> gradient{3, ny};
  Scratch<float> density{bs};
  Shapes shapes;
};

// The figures of the state (uh, vh, rhoh in row-Fourier space) of a run with
// parameters p, the same on every process. Without shapes the background and
// available potential energy are NaN, left out with their histogram, and the
// profiles and spectra in w.shapes are not to be written (they are formed all
// the same, from the sums the other figures take). Reads the state only: not a bit of
// it changes. ik is the same in every row, as initialization makes it; only its
// first row is read. Collective (one exchange of edge rows each way, overlapped
// with the rows inside, the histogram's range and counts, and the gathering of
// every process's sums, maxima, profiles and spectra). The profiles and spectra
// are left in w.shapes, the same on every process.
Figures diagnose(const Block& uh, const Block& vh, const Block& rhoh, const Block& ik,
                 DiagnosticsWork& w, const Parameters& p, bool shapes = true);

// Whether the record after `step` steps carries the profiles, spectra and
// background energy: every `every` steps (--profiles-every; none for 0).
constexpr bool shapes_at(int step, int every) { return every > 0 && step % every == 0; }

}  // namespace strat
