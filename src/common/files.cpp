// The run's file vocabulary, and the NetCDF helpers that write it.
#include "common/files.hpp"

#include <netcdf.h>

#include <charconv>
#include <cstdio>

namespace strat::files {
namespace {

// The first failure of a series of NetCDF calls.
struct Status {
  int status = NC_NOERR;
  // Keeps the first failure and ignores later codes. The right-hand call has already run by then,
  // so a failure does not stop the calls after it.
  Status& operator<<(int s) {
    if (status == NC_NOERR) status = s;
    return *this;
  }
};

// The length passed leaves out the terminating zero, so the attribute holds the characters alone.
int put_text(int id, int var, const char* name, const std::string& text) {
  return nc_put_att_text(id, var, name, text.size(), text.c_str());
}

// The shortest text that reads back as the same float.
std::string shortest(float value) {
  char text[32];
  // to_chars writes no terminating zero; the string ends at the pointer it returns. 0.002f gives
  // "0.002", not the digits of its double value.
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

}  // namespace

std::string process_file(int rank) {
  char name[32];
  std::snprintf(name, sizeof name, "project%03d.nc", rank);
  return name;
}

std::string checkpoint(int rank, int step) {
  // Six digits are a minimum width: rank 3 at step 1000 gives "checkpoint003.s001000", and a step
  // of seven digits makes the name longer instead of being cut.
  char name[64];
  std::snprintf(name, sizeof name, "checkpoint%03d.s%06d", rank, step);
  return name;
}

std::string field_list(std::uint32_t set) {
  std::string text;
  // Walks the bits from the lowest, which gives the files' order: set 11 (bits 0, 1 and 3) gives
  // "density,u,vorticity". Bits from field_count up are ignored.
  for (int k = 0; k < field_count; ++k)
    if (has_field(set, k)) text.append(text.empty() ? "" : ",").append(fields[k].name);
  return text;
}

int define_time_axis(int id, int t_dim, float dt, TimeAxis& axis) {
  Status s;
  // Plain model seconds, no calendar (so no axis "T"), with step(t) and a copy
  // model_time(t) that CDO carries along when it rewrites t (it keeps only whole
  // seconds of t itself).
  s << nc_def_var(id, time_variable, NC_FLOAT, 1, &t_dim, &axis.t);
  // Needs the id that the definition above has just stored in axis.t, so each variable is defined
  // before its attributes are put.
  s << put_text(id, axis.t, "long_name", "model time");
  s << put_text(id, axis.t, "units", "s");
  s << put_text(id, axis.t, "comment",
                "step*dt with dt = " + shortest(dt) +
                    " exactly: the float nearest to the decimal; no calendar");
  s << nc_def_var(id, step_variable, NC_INT, 1, &t_dim, &axis.step);
  s << put_text(id, axis.step, "long_name", "time step");
  s << nc_def_var(id, model_time_variable, NC_FLOAT, 1, &t_dim, &axis.model_time);
  s << put_text(id, axis.model_time, "long_name", "model time");
  s << put_text(id, axis.model_time, "units", "s");
  s << put_text(id, axis.model_time, "comment",
                "the values of t, kept as data for tools that rewrite the time axis");
  return s.status;
}

int find_time_axis(int id, TimeAxis& axis) {
  Status s;
  s << nc_inq_varid(id, time_variable, &axis.t);
  s << nc_inq_varid(id, step_variable, &axis.step);
  s << nc_inq_varid(id, model_time_variable, &axis.model_time);
  return s.status;
}

int put_description(int id, const std::string& title, const std::string& source,
                    const std::string& comment) {
  Status s;
  s << put_text(id, NC_GLOBAL, "Conventions", "CF-1.8");
  s << put_text(id, NC_GLOBAL, "title", title);
  s << put_text(id, NC_GLOBAL, "source", source);
  if (!comment.empty()) s << put_text(id, NC_GLOBAL, "comment", comment);
  return s.status;
}

int put_run_attributes(int id, const std::vector<Recorded>& values, float viscosity,
                       const RunShape& shape) {
  Status s;
  const auto put_int = [&](const char* name, int value) {
    s << nc_put_att_int(id, NC_GLOBAL, name, NC_INT, 1, &value);
  };
  const auto put_float = [&](const char* name, float value) {
    s << nc_put_att_float(id, NC_GLOBAL, name, NC_FLOAT, 1, &value);
  };
  // Free texts are passed over here and written by the last loop, which keeps them behind the
  // derived attributes.
  for (const Recorded& v : values) switch (v.kind) {
      case Recorded::real:
        put_float(v.attribute, static_cast<float>(v.number));
        break;
      case Recorded::count:
        put_int(v.attribute, static_cast<int>(v.number));
        break;
      case Recorded::word:
        // A double holds every whole number below 2^32 exactly, where a cast to int would overflow
        // from 2^31 on.
        s << nc_put_att_double(id, NC_GLOBAL, v.attribute, NC_DOUBLE, 1, &v.number);
        break;
      case Recorded::name:
        s << put_text(id, NC_GLOBAL, v.attribute, v.words);
        break;
      case Recorded::text:
        break;
    }
  put_float(attribute::viscosity, viscosity);
  put_int(attribute::diagnostics_every, shape.diagnostics_every);
  // The grid and box come from the shared globals, not from shape, so they are the build's unless
  // set_domain has run.
  put_int(attribute::nx, nx);
  put_int(attribute::ny, ny);
  put_float(attribute::lx, lx);
  put_float(attribute::ly, recorded_ly());
  put_int(attribute::processes, shape.processes);
  for (const Recorded& v : values)
    if (v.kind == Recorded::text && !v.words.empty())
      s << put_text(id, NC_GLOBAL, v.attribute, v.words);
  return s.status;
}

}  // namespace strat::files
