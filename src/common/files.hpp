// The names of a run's files, of their time axis and of the run's attributes, shared by the
// program, stratflow-post and (through plot/stratflow_plot/names.py) stratflow-plot. NetCDF only,
// no MPI, so that stratflow-post links it without the program's libraries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/parameters.hpp"

namespace strat::files {

// --- file names, in the run's directory
// Each process's density records: "project" and the rank in three digits, ".nc".
std::string process_file(int rank);
// The per-process files' one variable, which holds the density whatever its name says, over
// the dimensions t, x, y; the files carry no attributes.
constexpr char process_variable[] = "vorticity";
// The fields a snapshot can write (--fields), in the order the per-process files hold them; the
// density always comes first. Field k of a run's set is bit k of Parameters::fields.
//   name      as --fields and the fields attribute list it
//   process   its variable in the per-process files, over t, x, y like the density's; the real
//             vorticity cannot take the name "vorticity", which the density has always had there
//   gathered  its variable in stratflow-post's files: the density's in density.nc, the others'
//             in fields.nc, over t, y, x
struct FieldName {
  const char* name;
  const char* process;
  const char* gathered;
  const char* long_name;
  const char* units;
};
constexpr int field_count = 5;
constexpr FieldName fields[field_count] = {
    {"density", process_variable, "density", "density", "1"},
    {"u", "u", "u", "velocity in x", "m s-1"},
    {"v", "v", "v", "velocity in y", "m s-1"},
    {"vorticity", "omega", "vorticity", "vorticity dv/dx - du/dy", "s-1"},
    {"pressure", "pressure", "pressure", "pressure over the reference density", "m2 s-2"},
};
constexpr std::uint32_t density_only = 1u;  // the default set: the density alone
// The set as its names, in the files' order, joined by commas ("density,u,v").
std::string field_list(std::uint32_t set);
constexpr bool has_field(std::uint32_t set, int k) { return (set >> k & 1u) != 0; }
constexpr int fields_in(std::uint32_t set) {
  int count = 0;
  for (int k = 0; k < field_count; ++k) count += has_field(set, k);
  return count;
}
constexpr char diagnostics[] = "diagnostics.nc";  // the root process's time series
constexpr char density[] = "density.nc";          // stratflow-post's whole field
constexpr char gathered_fields[] = "fields.nc";   // and the other fields, when the run wrote any
constexpr char report[] = "report.html";          // stratflow-plot's page
// A process's checkpoint after step: "checkpoint" + rank in three digits + ".s" + the step in
// at least six digits; it is written first under that name followed by checkpoint_temporary.
std::string checkpoint(int rank, int step);
constexpr char checkpoint_temporary[] = ".tmp";
// The hold of a running run on its directory (hold.hpp): host, pid, boot id and start, one a
// line; made first under this name followed by ".<host>.<pid>" and linked into place.
constexpr char hold[] = "stratflow.lock";

// --- the time axis of diagnostics.nc and density.nc: the record dimension t, its coordinate
// t (model seconds, no calendar), the step of each record, and model_time, a copy of t as data
// that tools rewriting the time axis carry along unchanged
constexpr char time_dimension[] = "t";
constexpr char time_variable[] = "t";
constexpr char step_variable[] = "step";
constexpr char model_time_variable[] = "model_time";

// --- the run's global attributes, in both diagnostics.nc and density.nc. The options that
// set a value name their attribute in the option table (options.hpp), which gives the values
// put_run_attributes writes.
namespace attribute {
constexpr char reynolds_number[] = "reynolds_number";      // --re
constexpr char viscosity[] = "viscosity";                  // ν = 1/Re
constexpr char diffusivity[] = "diffusivity";              // κ: --kappa, or ν/--prandtl
constexpr char gravity[] = "gravity";                      // --g
constexpr char dt[] = "dt";                                // --dt
constexpr char steps[] = "steps";                          // --steps
constexpr char snapshot_every[] = "snapshot_every";        // --snapshot-every
constexpr char fields[] = "fields";                        // --fields, as text (field_list)
constexpr char checkpoint_every[] = "checkpoint_every";    // --checkpoint-every
constexpr char diagnostics_every[] = "diagnostics_every";  // --diagnostics-every; 0: no
                                                           // diagnostics.nc
constexpr char profiles_every[] = "profiles_every";        // --profiles-every: diagnostics.nc's
                                                           // only, after the texts
constexpr char amplitude[] = "amplitude";                  // --amplitude
constexpr char seed[] = "seed";                            // --seed, a double (classic NetCDF has
                                                           // no unsigned 32-bit type)
constexpr char scheme[] = "scheme";                        // --scheme, as text
constexpr char density_walls[] = "density_walls";          // --density-walls, as text
constexpr char initial[] = "initial";  // --initial with every value, a text: not one of the
                                       // run_attribute_names, and absent where not known
constexpr char nx[] = "nx";
constexpr char ny[] = "ny";
constexpr char lx[] = "lx";
constexpr char ly[] = "ly";
constexpr char processes[] = "processes";
}  // namespace attribute

// What a file records of a run beyond its parameters.
struct RunShape {
  int diagnostics_every = 0;  // the run's --diagnostics-every; 0: it wrote no diagnostics
  int processes = 0;
};

// The attributes put_run_attributes writes after the options' values, in this order: the
// viscosity, the diagnostics' cadence (from the shape, where the files have always had it,
// although --diagnostics-every sets it: stratflow-post's density.nc records the cadence of the
// diagnostics.nc it found, 0 without one), the build's grid and the processes.
constexpr const char* derived_attributes[] = {
    attribute::viscosity, attribute::diagnostics_every, attribute::nx, attribute::ny, attribute::lx,
    attribute::ly,        attribute::processes};

// One value of the run that an attribute records (the option table says which: options.hpp).
//   real, count, word  a float, an int, a whole number below 2^32 (written as a double: classic
//                      NetCDF has no unsigned 32-bit type); each exact in number
//   name               a text in its place among the numbers: a choice's name, a set of fields
//   text               a free text (initial), written after the build's attributes and only
//                      when not empty
struct Recorded {
  enum Kind { real, count, word, name, text };
  const char* attribute;
  Kind kind;
  double number = 0.0;
  std::string words;
};

// --- writing (every function returns the first failing NetCDF status, or NC_NOERR)

// The ids of the time-axis variables of an open file.
struct TimeAxis {
  int t = -1, step = -1, model_time = -1;
};

// Defines t, step and model_time over the dimension t_dim of the file id (in define mode),
// with their long names, units and comments; dt is the run's.
int define_time_axis(int id, int t_dim, float dt, TimeAxis& axis);

// Finds the time-axis variables of an open file.
int find_time_axis(int id, TimeAxis& axis);

// Puts the descriptive attributes: Conventions (CF-1.8), title, source and, when not empty,
// comment.
int put_description(int id, const std::string& title, const std::string& source,
                    const std::string& comment = "");

// Puts the run's attributes as global attributes of id, in define mode: the values in their
// order but the texts, the viscosity, the grid of the build and the shape; then the texts that
// are not empty.
int put_run_attributes(int id, const std::vector<Recorded>& values, float viscosity,
                       const RunShape& shape);

}  // namespace strat::files
