// diagnostics.nc: the file of the figures' time series, made (or carried on, for a resumed run),
// appended to record by record, and closed, on the root process only.
#pragma once

#include <cstddef>
#include <cstdint>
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
// creates it anew, like create_diagnostics_file (a resumed run refuses that case first when
// the file is such a file with records missing: diagnostics_resume_problem). A file cut short
// after those records loses its damaged tail (the records from the resume point on), and rank
// 0 prints one line saying which records it kept. Records after the resume point
// are written over; a run carried on to another length puts that length in the
// steps attribute. Other processes do nothing.
void continue_diagnostics_file(DiagnosticsFile& file, int every, int step, const Parameters& p);

// What keeps a run resumed after `step` from writing on in the root process's diagnostics.nc:
// the file is one of this build and a run with parameters p, `every` steps apart, but its whole
// records stop before the last one the run carries on from (the file cut short, or made anew
// since). Empty when they are all there, and when the file is missing or not such a file (it is
// then made anew). Reads only; empty on other processes.
std::string diagnostics_resume_problem(int every, int step, const Parameters& p);

// The records of a NetCDF classic file (CDF-1 or CDF-2) as its header lays them out.
struct ClassicRecords {
  std::uint64_t count = 0;  // the records the header says it holds
  std::uint64_t begin = 0;  // the offset of the first
  std::uint64_t bytes = 0;  // the size of one
};
// Reads the header of the classic file at path; false when it cannot be read or is not one.
bool classic_records(const char* path, ClassicRecords& records);
// The records of such a file of file_bytes whose bytes are all in it.
std::uint64_t whole_records(const ClassicRecords& records, std::uint64_t file_bytes);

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
