// diagnostics.nc: the file of the figures' time series, made (or carried on, for a resumed run),
// appended to record by record, and closed, on the root process only.
#pragma once

#include <cstddef>
#include <string>

#include "common/def.hpp"
#include "common/files.hpp"
#include "common/model_time.hpp"
#include "common/parameters.hpp"
#include "diagnostics.hpp"

namespace strat {

// The global attribute of diagnostics.nc that gives the cadence of the records that carry the
// profiles, spectra and background energy (--profiles-every; shapes_at, diagnostics.hpp).
constexpr const char* profiles_every_attribute = files::attribute::profiles_every;

// diagnostics.nc of a run that writes a record every `every` steps; only the
// root process holds it open.
struct DiagnosticsFile {
  int ncid = -1;
  int t = 0, step = 0, model_time = 0;
  int figure[18] = {};
  int y = -1, k = -1;
  int profile[profile_count] = {}, spectrum[spectrum_count] = {};
  std::size_t records = 0;
  DecimalDt dt = standard_dt;  // the run's dt, as the time axis takes it
};

// The file's name, in the working directory.
constexpr const char* diagnostics_file_name = files::diagnostics;

// Creates diagnostics.nc on the root process, replacing an old one, with no
// records and the run's parameters p as global attributes (a record every `every` steps, the
// profiles every p.profiles_every); other processes do nothing. A NetCDF failure ends the run with
// status 2 (check, output.hpp).
void create_diagnostics_file(DiagnosticsFile& file, int every, const Parameters& p);

// For a run resumed after `step` steps: opens the root process's
// diagnostics.nc to write on from the record of that step (or of the next
// step of the cadence), when the file holds the records of this build and a run
// with parameters p (of any length), `every` steps apart, up to there; otherwise
// creates it anew, like create_diagnostics_file. Records after the resume point
// are written over; a run carried on to another length puts that length in the
// steps attribute. Other processes do nothing.
void continue_diagnostics_file(DiagnosticsFile& file, int every, int step, const Parameters& p);

// Appends the figures after `step` steps, with the profiles and spectra of shapes
// (diagnose leaves them in DiagnosticsWork::shapes; none: NaN, the variables' fill value), as
// the next record (root process only; others do nothing) and synchronises the
// file, so that every record written stays readable after a crash and while
// the run goes on.
void append_diagnostics(DiagnosticsFile& file, int step, const Figures& figures,
                        const Shapes* shapes = nullptr);
// The same after the clock's step, at the clock's time on the files' axis
// (Clock::axis_time, model_time.hpp): the form the run loop writes with.
void append_diagnostics(DiagnosticsFile& file, const Clock& clock, const Figures& figures,
                        const Shapes* shapes = nullptr);

// Why a run with parameters p cannot carry on the diagnostics.nc in the working directory, or
// empty when it can or there is none (or none that states its cadences: then the run makes it
// anew): its records are one time axis, every diagnostics_every steps with the profiles every
// profiles_every, so a resumed run must keep both. Root process only (others: empty).
std::string diagnostics_cadence_problem(const Parameters& p);

// Closes the file (root process only).
void close_diagnostics_file(DiagnosticsFile& file);

}  // namespace strat
