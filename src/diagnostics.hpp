// The diagnostics time series: whole-domain figures of the state, appended to diagnostics.nc.
#pragma once

#include <cstddef>

#include "def.hpp"
#include "files.hpp"
#include "model_time.hpp"
#include "parameters.hpp"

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
};

// What the figures are formed in, made once, before the steps: the edge rows
// of uh and vh ([0] and [1]) that go to the neighbours and that come from them,
// one row at a time of the spectra and physical values, and every process's
// sums and maxima.
struct DiagnosticsWork {
  alignas(64) cf first[2][n], last[2][n], lower[2][n], upper[2][n];
  alignas(64) cf div[2][n], curl[n], pair[n], physical[n];
  static constexpr int partials = 10;
  double gathered[procs * partials];
};

// The figures of the state (uh, vh, rhoh in row-Fourier space) of a run with
// parameters p, the same on every process. Reads the state only: not a bit of
// it changes. ik is the same in every row, as initialization makes it; only its
// first row is read. Collective (one exchange of edge rows each way, overlapped
// with the rows inside, and one gathering of every process's sums and maxima).
Figures diagnose(const Block& uh, const Block& vh, const Block& rhoh, const Block& ik,
                 DiagnosticsWork& w, const Parameters& p);

// diagnostics.nc of a run that writes a record every `every` steps; only the
// root process holds it open.
struct DiagnosticsFile {
  int ncid = -1;
  int t = 0, step = 0, model_time = 0;
  int figure[8] = {};
  std::size_t records = 0;
  DecimalDt dt = standard_dt;  // the run's dt, as the time axis takes it
};

// The file's name, in the working directory.
constexpr const char* diagnostics_file_name = files::diagnostics;

// Creates diagnostics.nc on the root process, replacing an old one, with no
// records and the run's parameters p as global attributes; other processes do
// nothing. A NetCDF failure ends the run with status 2 (check, output.hpp).
void create_diagnostics_file(DiagnosticsFile& file, int every, const Parameters& p);

// For a run resumed after `step` steps: opens the root process's
// diagnostics.nc to write on from the record of that step (or of the next
// step of the cadence), when the file holds the records of this build and a run
// with parameters p (of any length), `every` steps apart, up to there; otherwise
// creates it anew, like create_diagnostics_file. Records after the resume point
// are written over; a run carried on to another length puts that length in the
// steps attribute. Other processes do nothing.
void continue_diagnostics_file(DiagnosticsFile& file, int every, int step, const Parameters& p);

// Appends the figures after `step` steps as the next record (root process
// only; others do nothing) and synchronises the file, so that every record
// written stays readable after a crash and while the run goes on.
void append_diagnostics(DiagnosticsFile& file, int step, const Figures& figures);

// Closes the file (root process only).
void close_diagnostics_file(DiagnosticsFile& file);

}  // namespace strat
