// The gathered files stratflow-post writes: density.nc and fields.nc, on the run's axes and with
// its attributes, each renamed into place once complete.
#include <netcdf.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "assemble.hpp"
#include "common/files.hpp"
#include "common/model_time.hpp"
#include "netcdf_file.hpp"
#include "process_files.hpp"

namespace strat {
namespace fs = std::filesystem;

namespace {

void put_text(int id, int var, const char* name, const std::string& value, const fs::path& p) {
  check_nc(nc_put_att_text(id, var, name, value.size(), value.c_str()), p, "cannot write");
}

// The values of the axes of a gathered file (density.nc, fields.nc): t,
// model_time and step of every record (a run may have more records than grid
// points, so time has arrays of its own), y and x.
void put_axes(int id, const Run& run, const files::TimeAxis& time_axis, int x_var, int y_var,
              const fs::path& p) {
  const std::size_t start[1] = {0};
  const std::size_t count[1] = {static_cast<std::size_t>(run.records)};
  std::vector<float> times(count[0]);
  std::vector<int> steps(count[0]);
  for (int q = 1; q <= run.records; ++q) {
    times[q - 1] = model_time(run, q);
    steps[q - 1] = q * run.params.snapshot_every;
  }
  check_nc(nc_put_vara_float(id, time_axis.t, start, count, times.data()), p, "cannot write");
  check_nc(nc_put_vara_float(id, time_axis.model_time, start, count, times.data()), p,
           "cannot write");
  check_nc(nc_put_vara_int(id, time_axis.step, start, count, steps.data()), p, "cannot write");
  std::vector<float> axis(std::max(nx, ny));
  for (int j = 1; j <= ny; ++j) axis[j - 1] = static_cast<float>(j) * dy;
  check_nc(nc_put_var_float(id, y_var, axis.data()), p, "cannot write");
  for (int i = 1; i <= nx; ++i) axis[i - 1] = static_cast<float>(i) * dx;
  check_nc(nc_put_var_float(id, x_var, axis.data()), p, "cannot write");
}

}  // namespace

float model_time(const Run& run, int q) {
  return model_time_at_step(static_cast<std::int64_t>(q) * run.params.snapshot_every,
                            decimal_of(run.params.dt));
}

void write_density(const fs::path& dir, const Run& run) {
  Replacement target(dir / files::density);
  const fs::path& p = target.final_path();
  NcHandle file;
  check_nc(nc_create(target.temp().c_str(), NC_CLOBBER, file.out()), p, "cannot create");
  const int id = file.id();
  int old_fill = 0;
  check_nc(nc_set_fill(id, NC_NOFILL, &old_fill), p, "cannot write");  // every value is written

  int t_dim = 0, y_dim = 0, x_dim = 0;
  // Time is the record dimension, as readers such as CDO expect of a time axis.
  check_nc(nc_def_dim(id, files::time_dimension, NC_UNLIMITED, &t_dim), p, "cannot write");
  check_nc(nc_def_dim(id, "y", ny, &y_dim), p, "cannot write");
  check_nc(nc_def_dim(id, "x", nx, &x_dim), p, "cannot write");
  int y_var = 0, x_var = 0, rho_var = 0;
  files::TimeAxis time_axis;
  check_nc(files::define_time_axis(id, t_dim, run.params.dt, time_axis), p, "cannot write");
  check_nc(nc_def_var(id, "y", NC_FLOAT, 1, &y_dim, &y_var), p, "cannot write");
  check_nc(nc_def_var(id, "x", NC_FLOAT, 1, &x_dim, &x_var), p, "cannot write");
  const int dims[3] = {t_dim, y_dim, x_dim};
  check_nc(nc_def_var(id, "density", NC_FLOAT, 3, dims, &rho_var), p, "cannot write");

  // Model time is an elapsed time with no calendar: seconds, and no reference date.
  // Without one t is no time coordinate in the CF sense, so it carries no axis "T"
  // (which would require "s since <date>"); readers still take the record dimension
  // as time (files::define_time_axis).
  put_text(id, y_var, "long_name", "y, from the bottom wall to the top wall", p);
  put_text(id, y_var, "units", "m", p);
  put_text(id, y_var, "axis", "Y", p);
  put_text(id, x_var, "long_name", "x, along the walls (periodic)", p);
  put_text(id, x_var, "units", "m", p);
  put_text(id, x_var, "axis", "X", p);
  put_text(id, rho_var, "long_name", "density", p);
  put_text(id, rho_var, "units", "1", p);

  check_nc(files::put_description(
               id, "stratflow: density of a 2-D incompressible stratified flow",
               "stratflow, assembled by stratflow-post",
               "Assembled from " + process_file_name(0) + " ... " +
                   process_file_name(run.processes - 1) + " (variable \"" + slab_name +
                   "\", which holds the density): local row r of process k is global row k*" +
                   std::to_string(ny / run.processes) +
                   " + r. Values are copied unchanged. Record q is step q*snapshot_every."),
           p, "cannot write");
  const Parameters& run_params = run.params;
  check_nc(files::put_run_attributes(id, recorded(run_params), run_params.ni,
                                     {run.diagnostics_every, run.processes}),
           p, "cannot write");
  check_nc(nc_enddef(id), p, "cannot write");

  // Record variables: the counts say how many records to write.
  put_axes(id, run, time_axis, x_var, y_var, p);
  const std::size_t start[3] = {0, 0, 0};
  const std::size_t count[3] = {static_cast<std::size_t>(run.records), static_cast<std::size_t>(ny),
                                static_cast<std::size_t>(nx)};
  check_nc(nc_put_vara_float(id, rho_var, start, count, run.density.data()), p, "cannot write");
  check_nc(file.close(), p, "cannot write");
  target.commit();
}

bool write_fields(const fs::path& dir, const Run& run) {
  std::error_code ec;
  if (run.fields == files::density_only) {
    // An earlier run's fields would be taken for this run's.
    fs::remove(dir / files::gathered_fields, ec);
    return false;
  }
  Replacement target(dir / files::gathered_fields);
  const fs::path& p = target.final_path();
  NcHandle file;
  check_nc(nc_create(target.temp().c_str(), NC_CLOBBER | NC_64BIT_OFFSET, file.out()), p,
           "cannot create");
  const int id = file.id();
  int old_fill = 0;
  check_nc(nc_set_fill(id, NC_NOFILL, &old_fill), p, "cannot write");

  // The axes of density.nc, so that the fields line up with the density in every reader.
  int t_dim = 0, y_dim = 0, x_dim = 0;
  check_nc(nc_def_dim(id, files::time_dimension, NC_UNLIMITED, &t_dim), p, "cannot write");
  check_nc(nc_def_dim(id, "y", ny, &y_dim), p, "cannot write");
  check_nc(nc_def_dim(id, "x", nx, &x_dim), p, "cannot write");
  int y_var = 0, x_var = 0;
  files::TimeAxis time_axis;
  check_nc(files::define_time_axis(id, t_dim, run.params.dt, time_axis), p, "cannot write");
  check_nc(nc_def_var(id, "y", NC_FLOAT, 1, &y_dim, &y_var), p, "cannot write");
  check_nc(nc_def_var(id, "x", NC_FLOAT, 1, &x_dim, &x_var), p, "cannot write");
  put_text(id, y_var, "long_name", "y, from the bottom wall to the top wall", p);
  put_text(id, y_var, "units", "m", p);
  put_text(id, y_var, "axis", "Y", p);
  put_text(id, x_var, "long_name", "x, along the walls (periodic)", p);
  put_text(id, x_var, "units", "m", p);
  put_text(id, x_var, "axis", "X", p);
  const int dims[3] = {t_dim, y_dim, x_dim};
  int vars[files::field_count] = {};
  std::string mapping;
  // Every field written, the density first (the same values as density.nc's):
  // one record of the file is a whole state to start a run from.
  for (int k = 0; k < files::field_count; ++k) {
    if (!files::has_field(run.fields, k)) continue;
    const files::FieldName& f = files::fields[k];
    check_nc(nc_def_var(id, f.gathered, NC_FLOAT, 3, dims, &vars[k]), p, "cannot write");
    put_text(id, vars[k], "long_name", f.long_name, p);
    put_text(id, vars[k], "units", f.units, p);
    mapping.append(mapping.empty() ? "" : ", ")
        .append(f.gathered)
        .append(" from \"")
        .append(f.process)
        .append("\"");
  }
  check_nc(
      files::put_description(
          id, "stratflow: density, velocity, vorticity and pressure of a 2-D stratified flow",
          "stratflow, assembled by stratflow-post",
          "Assembled from " + process_file_name(0) + " ... " +
              process_file_name(run.processes - 1) + " (" + mapping +
              "): local row r of process k is global row k*" + std::to_string(ny / run.processes) +
              " + r. Values are copied unchanged. Record q is step q*snapshot_every. "
              "The density is density.nc's."),
      p, "cannot write");
  check_nc(files::put_run_attributes(id, recorded(run.params), run.params.ni,
                                     {run.diagnostics_every, run.processes}),
           p, "cannot write");
  check_nc(nc_enddef(id), p, "cannot write");

  put_axes(id, run, time_axis, x_var, y_var, p);
  const std::size_t start[3] = {0, 0, 0};
  const std::size_t count[3] = {static_cast<std::size_t>(run.records), static_cast<std::size_t>(ny),
                                static_cast<std::size_t>(nx)};
  // One field at a time: the whole run of one field is as large as the density's.
  check_nc(nc_put_vara_float(id, vars[0], start, count, run.density.data()), p, "cannot write");
  std::vector<float> values;
  for (int k = 1; k < files::field_count; ++k) {
    if (!files::has_field(run.fields, k)) continue;
    read_variable(dir, run.processes, run.records, files::fields[k].process, values);
    check_nc(nc_put_vara_float(id, vars[k], start, count, values.data()), p, "cannot write");
  }
  check_nc(file.close(), p, "cannot write");
  target.commit();
  return true;
}

Replacement::Replacement(fs::path final_path) : final_(std::move(final_path)) {
  // The process id keeps two runs on one directory apart.
  std::string name = final_.filename().string();
  name.append(".").append(std::to_string(::getpid())).append(".partial");
  temp_ = final_.parent_path() / name;
}

Replacement::~Replacement() {
  if (committed_) return;
  std::error_code ec;
  fs::remove(temp_, ec);
}

void Replacement::commit() {
  std::error_code ec;
  fs::rename(temp_, final_, ec);
  if (ec)
    throw PostError(shown(final_) + ": cannot rename " + temp_.filename().string() + ": " +
                    ec.message());
  committed_ = true;
}

}  // namespace strat
