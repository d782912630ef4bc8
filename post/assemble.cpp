// Per-process slabs in, one global CF NetCDF file out.
#include "assemble.hpp"

#include <netcdf.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>

#include "files.hpp"

namespace strat {
namespace fs = std::filesystem;

namespace {

constexpr const char* slab_name = files::process_variable;  // holds the density

// A NetCDF id closed on every way out.
class NcHandle {
 public:
  NcHandle() = default;
  ~NcHandle() {
    if (id_ >= 0) nc_close(id_);
  }
  NcHandle(const NcHandle&) = delete;
  NcHandle& operator=(const NcHandle&) = delete;

  int* out() { return &id_; }
  int id() const { return id_; }
  int close() {
    const int status = nc_close(id_);
    id_ = -1;
    return status;
  }

 private:
  int id_ = -1;
};

std::string shown(const fs::path& p) { return p.string(); }

// The shortest text that reads back as the same float.
std::string shortest(float value) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// Throws for a failed call on the file at p.
void check_nc(int status, const fs::path& p, const char* what) {
  if (status != NC_NOERR) throw PostError(shown(p) + ": " + what + ": " + nc_strerror(status));
}

// Bytes a classic-format file (CDF-1, CDF-2 or CDF-5) must have to hold all of its
// variables (the slab and the other fields), from the offsets its header gives; 0 for other formats
// or when the header cannot be followed. NetCDF reads past the end of a short classic file as
// zeros, so a cut-off copy would otherwise go unnoticed.
std::uint64_t classic_slab_end(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  char magic[4] = {};
  if (!in.read(magic, 4) || std::string_view(magic, 3) != "CDF") return 0;
  const int version = magic[3];
  if (version != 1 && version != 2 && version != 5) return 0;

  // Big-endian fields; counts are 64-bit in CDF-5, offsets 64-bit in CDF-2 and CDF-5.
  const auto field = [&in](int bytes) {
    unsigned char b[8] = {};
    in.read(reinterpret_cast<char*>(b), bytes);
    std::uint64_t v = 0;
    for (int k = 0; k < bytes; ++k) v = v << 8 | b[k];
    return v;
  };
  const auto count = [&] { return field(version == 5 ? 8 : 4); };
  const auto padded = [](std::uint64_t bytes) { return (bytes + 3) / 4 * 4; };
  const auto name = [&] {
    std::string text(count(), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    in.ignore(static_cast<std::streamsize>(padded(text.size()) - text.size()));
    return text;
  };
  const auto type_size = [](std::uint64_t type) -> std::uint64_t {
    constexpr std::uint64_t sizes[] = {0, 1, 1, 2, 4, 4, 8, 1, 2, 4, 8, 8};
    return type < std::size(sizes) ? sizes[type] : 0;
  };
  const auto skip_attributes = [&] {
    field(4);  // tag, or zero when absent
    for (std::uint64_t a = count(); a > 0 && in; --a) {
      name();
      const std::uint64_t type = field(4);
      in.ignore(static_cast<std::streamsize>(padded(count() * type_size(type))));
    }
  };

  const std::uint64_t records = count();
  std::uint64_t end = 0;
  std::vector<std::uint64_t> dim_lengths;
  field(4);
  for (std::uint64_t d = count(); d > 0 && in; --d) {
    name();
    dim_lengths.push_back(count());
  }
  skip_attributes();
  field(4);
  for (std::uint64_t v = count(); v > 0 && in; --v) {
    const std::string var_name = name();
    std::uint64_t values = 1;
    for (std::uint64_t d = count(); d > 0 && in; --d) {
      const std::uint64_t id = count();
      if (id >= dim_lengths.size()) return 0;
      values *= dim_lengths[id] == 0 ? records : dim_lengths[id];  // 0: the record dimension
    }
    skip_attributes();
    const std::uint64_t type = field(4);
    count();  // vsize
    const std::uint64_t begin = field(version == 1 ? 4 : 8);
    if (!in) return 0;
    // Every variable's values must be there: the density's and those of the other fields.
    end = std::max(end, begin + values * type_size(type));
  }
  return end;
}

void open_slab_file(const fs::path& p, NcHandle& file) {
  const int status = nc_open(p.c_str(), NC_NOWRITE, file.out());
  if (status == NC_ENOTNC) throw PostError(shown(p) + ": not a NetCDF file");
  check_nc(status, p, "cannot open");
  std::error_code ec;
  const std::uint64_t size = fs::file_size(p, ec);
  const std::uint64_t needed = classic_slab_end(p);
  if (!ec && size < needed)
    throw PostError(shown(p) + ": truncated: has " + std::to_string(size) + " bytes, needs " +
                    std::to_string(needed));
}

// The slab variable of an open process file, its rows (the y length) and records
// (the t length): exactly expected_rows and expected_records of them, or, when
// those are 0, any divisor of n and any number of records but none.
struct Slab {
  int var = 0, rows = 0, records = 0;
};
Slab slab_variable(const NcHandle& file, const fs::path& p, int expected_rows,
                   int expected_records) {
  int var = 0;
  if (nc_inq_varid(file.id(), slab_name, &var) != NC_NOERR)
    throw PostError(shown(p) + ": wrong shape: no variable \"" + slab_name + "\"");
  nc_type type{};
  int ndims = 0;
  int dims[NC_MAX_VAR_DIMS];
  check_nc(nc_inq_var(file.id(), var, nullptr, &type, &ndims, dims, nullptr), p, "cannot read");

  std::string actual = std::string(slab_name) + "(";
  std::vector<std::string> names;
  std::vector<std::size_t> lengths;
  for (int d = 0; d < ndims; ++d) {
    char name[NC_MAX_NAME + 1];
    std::size_t len = 0;
    check_nc(nc_inq_dim(file.id(), dims[d], name, &len), p, "cannot read");
    names.emplace_back(name);
    lengths.push_back(len);
  }
  for (int d = 0; d < ndims; ++d) actual += (d ? ", " : "") + names[d];
  actual += ") = (";
  for (int d = 0; d < ndims; ++d) actual += (d ? ", " : "") + std::to_string(lengths[d]);
  actual += ")";

  const bool named = ndims == 3 && names[0] == "t" && names[1] == "x" && names[2] == "y";
  const int rows = named ? static_cast<int>(lengths[2]) : 0;
  const int want_rows = expected_rows > 0 ? expected_rows : rows;
  const std::size_t records = named ? lengths[0] : 0;
  const bool records_fit = expected_records > 0
                               ? records == static_cast<std::size_t>(expected_records)
                               : records > 0 && records <= 1000000;
  const bool fits = named && records_fit && lengths[1] == static_cast<std::size_t>(n) && rows > 0 &&
                    n % rows == 0 && rows == want_rows;
  if (!fits) {
    std::string expected =
        "expected " + std::string(slab_name) + "(t, x, y) = (" +
        (expected_records > 0 ? std::to_string(expected_records) : std::string("1 to 1000000")) +
        ", " + std::to_string(n) + ", ";
    expected += want_rows > 0 && n % want_rows == 0 ? std::to_string(want_rows)
                                                    : "a divisor of " + std::to_string(n);
    throw PostError(shown(p) + ": wrong shape: " + actual + ", " + expected + ")");
  }
  if (type != NC_FLOAT)
    throw PostError(shown(p) + ": wrong shape: " + slab_name + " is not single precision (float)");
  return {var, rows, static_cast<int>(records)};
}

// The fields an open process file holds: the density and each other field whose variable it
// has, which must be of the slab's type and dimensions.
std::uint32_t fields_of(const NcHandle& file, const fs::path& p, int slab_var) {
  int slab_dims[NC_MAX_VAR_DIMS] = {};
  check_nc(nc_inq_vardimid(file.id(), slab_var, slab_dims), p, "cannot read");
  std::uint32_t set = files::density_only;
  for (int k = 1; k < files::field_count; ++k) {
    int var = 0;
    if (nc_inq_varid(file.id(), files::fields[k].process, &var) != NC_NOERR) continue;
    nc_type type{};
    int ndims = 0, dims[NC_MAX_VAR_DIMS] = {};
    check_nc(nc_inq_var(file.id(), var, nullptr, &type, &ndims, dims, nullptr), p, "cannot read");
    if (type != NC_FLOAT || ndims != 3 || dims[0] != slab_dims[0] || dims[1] != slab_dims[1] ||
        dims[2] != slab_dims[2])
      throw PostError(shown(p) + ": wrong shape: " + files::fields[k].process +
                      " is not a float over the dimensions of " + slab_name);
    set |= 1u << k;
  }
  return set;
}

// Reads variable `name` of every process file in dir into out, [q][row][i] as Run::density.
void read_variable(const fs::path& dir, int processes, int records, const char* name,
                   std::vector<float>& out) {
  const int rows = n / processes;
  out.resize(static_cast<std::size_t>(records) * n * n);
  std::vector<float> slab(static_cast<std::size_t>(n) * rows);
  for (int k = 0; k < processes; ++k) {
    const fs::path p = dir / process_file_name(k);
    NcHandle file;
    open_slab_file(p, file);
    int var = 0;
    check_nc(nc_inq_varid(file.id(), name, &var), p, "cannot read");
    for (int q = 0; q < records; ++q) {
      const std::size_t start[3] = {static_cast<std::size_t>(q), 0, 0};
      const std::size_t count[3] = {1, static_cast<std::size_t>(n), static_cast<std::size_t>(rows)};
      check_nc(nc_get_vara_float(file.id(), var, start, count, slab.data()), p, "cannot read");
      // Slab element [i][r] is x index i of local row r, global row k·rows + r.
      float* to =
          out.data() + static_cast<std::size_t>(q) * n * n + static_cast<std::size_t>(k) * rows * n;
      for (int i = 0; i < n; ++i)
        for (int r = 0; r < rows; ++r) to[static_cast<std::size_t>(r) * n + i] = slab[i * rows + r];
    }
  }
}

// Highest index of a projectNNN.nc in dir, or -1.
int highest_process_file(const fs::path& dir) {
  int highest = -1;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() != 13 || name.compare(0, 7, "project") != 0 || name.compare(10, 3, ".nc") != 0)
      continue;
    if (!std::all_of(name.begin() + 7, name.begin() + 10,
                     [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    highest = std::max(highest, std::stoi(name.substr(7, 3)));
  }
  return highest;
}

void put_text(int id, int var, const char* name, const std::string& value, const fs::path& p) {
  check_nc(nc_put_att_text(id, var, name, value.size(), value.c_str()), p, "cannot write");
}
}  // namespace

std::string process_file_name(int rank) { return files::process_file(rank); }

float model_time(const Run& run, int q) {
  return model_time_at_step(static_cast<std::int64_t>(q) * run.params.snapshot_every,
                            decimal_of(run.params.dt));
}

Run read_run(const fs::path& dir) {
  if (!fs::is_directory(dir)) throw PostError(shown(dir) + ": not a directory");

  // Consecutive files from project000.nc; a later one after a gap means one is missing.
  int found = 0;
  while (found < 1000 && fs::exists(dir / process_file_name(found))) ++found;
  if (found == 0 || highest_process_file(dir) >= found)
    throw PostError(shown(dir / process_file_name(found)) + ": missing");

  // The first file's share of the rows fixes how many files the run wrote.
  const fs::path first = dir / process_file_name(0);
  int rows = 0, records = 0;
  std::uint32_t fields = files::density_only;
  {
    NcHandle file;
    open_slab_file(first, file);
    const Slab slab = slab_variable(file, first, 0, 0);
    rows = slab.rows;
    records = slab.records;
    fields = fields_of(file, first, slab.var);
  }
  const int processes = n / rows;
  const std::string share = " (" + process_file_name(0) + " holds " + std::to_string(rows) +
                            " of the " + std::to_string(n) + " rows, so the run wrote " +
                            std::to_string(processes) + " files)";
  if (found < processes)
    throw PostError(shown(dir / process_file_name(found)) + ": missing" + share);
  if (found > processes)
    throw PostError(shown(dir / process_file_name(processes)) + ": one file too many" + share);

  // Every file's layout is checked before any data is read.
  for (int k = 1; k < processes; ++k) {
    const fs::path p = dir / process_file_name(k);
    NcHandle file;
    open_slab_file(p, file);
    const Slab slab = slab_variable(file, p, rows, records);
    const std::uint32_t here = fields_of(file, p, slab.var);
    if (here != fields)
      throw PostError(shown(p) + ": wrong shape: holds the fields " + files::field_list(here) +
                      ", " + process_file_name(0) + " " + files::field_list(fields));
  }

  Run run;
  run.processes = processes;
  run.records = records;
  run.fields = fields;
  read_variable(dir, processes, records, slab_name, run.density);
  return run;
}

namespace {

// A number a file records, as text that reads back as the same value: a whole number as
// such, a float's value as its shortest text, anything else as the shortest double.
std::string recorded_text(double value) {
  char text[64];
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e18)
    return std::to_string(static_cast<long long>(value));
  if (std::isfinite(value) && static_cast<double>(static_cast<float>(value)) == value)
    return shortest(static_cast<float>(value));
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

}  // namespace

Parameters run_parameters(const fs::path& dir, const CommandLine& options, const Run& run,
                          int* diagnostics_every) {
  namespace a = files::attribute;
  Parameters p = options.params;
  bool steps_known = was_given(options, "steps");
  bool every_known = was_given(options, "snapshot-every");
  const fs::path first = dir / process_file_name(0);
  if (diagnostics_every) *diagnostics_every = 0;

  const fs::path diagnostics = dir / files::diagnostics;
  std::error_code ec;
  if (fs::exists(diagnostics, ec)) {
    NcHandle file;
    const int status = nc_open(diagnostics.c_str(), NC_NOWRITE, file.out());
    if (status == NC_ENOTNC) throw PostError(shown(diagnostics) + ": not a NetCDF file");
    check_nc(status, diagnostics, "cannot open");
    // One global attribute, in whatever number type the file holds it.
    const auto attribute = [&](const char* name, double& value) {
      return nc_get_att_double(file.id(), NC_GLOBAL, name, &value) == NC_NOERR;
    };
    const auto refuse = [&](const std::string& why) {
      throw PostError(shown(diagnostics) + ": " + why);
    };
    // A count the file records: a whole number from lo to the largest int.
    const auto count = [&](const char* name, double value, int lo) {
      const std::string text = recorded_text(value);
      if (!(value >= lo && value <= std::numeric_limits<int>::max() && value == std::floor(value)))
        refuse(std::string(name) + " = " + text + ": out of range: " + std::to_string(lo) +
               " <= " + name + " <= " + std::to_string(std::numeric_limits<int>::max()));
      return static_cast<int>(value);
    };
    double value = 0.0;
    for (const char* name : {a::nx, a::ny})
      if (attribute(name, value) && value != n)
        refuse(std::string(name) + " = " + recorded_text(value) +
               ", but this stratflow-post reads runs of " + std::to_string(n) + " x " +
               std::to_string(n));
    if (attribute(a::processes, value) && value != run.processes)
      refuse("processes = " + recorded_text(value) + ", but " + shown(dir) + " holds " +
             std::to_string(run.processes) + " process files");
    if (attribute(a::diagnostics_every, value)) {
      const int every = count(a::diagnostics_every, value, 0);
      if (diagnostics_every) *diagnostics_every = every;
    }
    if (attribute(a::viscosity, value)) {
      const float nu = static_cast<float>(value);
      if (!(std::isfinite(value) && std::isfinite(nu) && nu > 0.0f))
        refuse("viscosity = " + recorded_text(value) + ": out of range: viscosity > 0");
      p.ni = nu;
    }
    // Each parameter an option sets, judged as the option would judge it; an option
    // given too must agree with it.
    for (const Option& o : strat::options()) {
      // The fields are what the files hold (read_run), whatever an attribute says.
      if (!o.attribute || o.set || !attribute(o.attribute, value)) continue;
      const std::string text = recorded_text(value);
      Parameters recorded = p;
      const std::string problem = read_recorded(o, std::string(o.attribute) + " =", text, recorded);
      if (!problem.empty()) refuse(problem);
      const bool same = o.real ? std::bit_cast<std::uint32_t>(p.*o.real) ==
                                     std::bit_cast<std::uint32_t>(recorded.*o.real)
                        : o.count ? p.*o.count == recorded.*o.count
                                  : p.*o.word == recorded.*o.word;
      if (was_given(options, o.name) && !same) {
        const std::string given = o.real    ? shortest(p.*o.real)
                                  : o.count ? std::to_string(p.*o.count)
                                            : std::to_string(p.*o.word);
        throw PostError(std::string("--") + o.name + " " + given + ": " + shown(diagnostics) +
                        " says " + o.attribute + " = " + text);
      }
      p = recorded;
      if (o.count == &Parameters::steps) steps_known = true;
      if (o.count == &Parameters::snapshot_every) every_known = true;
    }
    // The attributes held as text: the scheme and the density walls, which an
    // option given too must name alike, and the initial state.
    const auto text_attribute = [&](const char* name, std::string& out) {
      nc_type type = NC_NAT;
      std::size_t length = 0;
      if (nc_inq_att(file.id(), NC_GLOBAL, name, &type, &length) != NC_NOERR || type != NC_CHAR)
        return false;
      out.assign(length, '\0');
      return length == 0 || nc_get_att_text(file.id(), NC_GLOBAL, name, out.data()) == NC_NOERR;
    };
    std::string text;
    if (text_attribute(a::scheme, text)) {
      if (text != files::scheme_name(Scheme::standard) &&
          text != files::scheme_name(Scheme::consistent))
        refuse(std::string(a::scheme) + " = " + text + ": not a scheme (standard or consistent)");
      const Scheme recorded =
          text == files::scheme_name(Scheme::consistent) ? Scheme::consistent : Scheme::standard;
      if (was_given(options, "scheme") && recorded != p.scheme)
        throw PostError(std::string("--scheme ") + files::scheme_name(p.scheme) + ": " +
                        shown(diagnostics) + " says " + a::scheme + " = " + text);
      p.scheme = recorded;
    }
    if (text_attribute(a::density_walls, text)) {
      const DensityWalls fixed = DensityWalls::fixed, insulating = DensityWalls::insulating;
      if (text != files::density_walls_name(fixed) && text != files::density_walls_name(insulating))
        refuse(std::string(a::density_walls) + " = " + text +
               ": not a wall condition (fixed or insulating)");
      const DensityWalls recorded =
          text == files::density_walls_name(insulating) ? insulating : fixed;
      if (was_given(options, "density-walls") && recorded != p.density_walls)
        throw PostError(std::string("--density-walls ") +
                        files::density_walls_name(p.density_walls) + ": " + shown(diagnostics) +
                        " says " + a::density_walls + " = " + text);
      p.density_walls = recorded;
    }
    if (!was_given(options, "initial") && text_attribute(a::initial, text)) p.initial = text;
  }

  // The files' records follow from the length and the cadence; where these are
  // not known the build's run must fit, or they are asked for.
  const std::string held = shown(first) + " holds " + std::to_string(run.records) + " records";
  if (every_known && !steps_known) p.steps = run.records * p.snapshot_every;
  if (run.records != p.steps / p.snapshot_every) {
    if (!steps_known && !every_known)
      throw PostError(held + ", the build's run " + std::to_string(p.steps / p.snapshot_every) +
                      " (a snapshot every " + std::to_string(p.snapshot_every) + " of " +
                      std::to_string(p.steps) +
                      " steps): give the run's options (--snapshot-every, --dt, ...), or keep its "
                      "diagnostics.nc beside the files");
    throw PostError(held + ", but " + std::to_string(p.steps) + " steps with a snapshot every " +
                    std::to_string(p.snapshot_every) + " give " +
                    std::to_string(p.steps / p.snapshot_every) +
                    (every_known ? "" : ": give the run's --snapshot-every too"));
  }
  return p;
}

namespace {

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
  std::vector<float> axis(n);
  for (int j = 1; j <= n; ++j) axis[j - 1] = static_cast<float>(j) * dy;
  check_nc(nc_put_var_float(id, y_var, axis.data()), p, "cannot write");
  for (int i = 1; i <= n; ++i) axis[i - 1] = static_cast<float>(i) * dx;
  check_nc(nc_put_var_float(id, x_var, axis.data()), p, "cannot write");
}

}  // namespace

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
  check_nc(nc_def_dim(id, "y", n, &y_dim), p, "cannot write");
  check_nc(nc_def_dim(id, "x", n, &x_dim), p, "cannot write");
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
                   std::to_string(n / run.processes) +
                   " + r. Values are copied unchanged. Record q is step q*snapshot_every."),
           p, "cannot write");
  const Parameters& run_params = run.params;
  check_nc(files::put_run_attributes(id, run_params, {run.diagnostics_every, run.processes}), p,
           "cannot write");
  check_nc(nc_enddef(id), p, "cannot write");

  // Record variables: the counts say how many records to write.
  put_axes(id, run, time_axis, x_var, y_var, p);
  const std::size_t start[3] = {0, 0, 0};
  const std::size_t count[3] = {static_cast<std::size_t>(run.records), n, n};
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
  check_nc(nc_def_dim(id, "y", n, &y_dim), p, "cannot write");
  check_nc(nc_def_dim(id, "x", n, &x_dim), p, "cannot write");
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
              "): local row r of process k is global row k*" + std::to_string(n / run.processes) +
              " + r. Values are copied unchanged. Record q is step q*snapshot_every. "
              "The density is density.nc's."),
      p, "cannot write");
  check_nc(files::put_run_attributes(id, run.params, {run.diagnostics_every, run.processes}), p,
           "cannot write");
  check_nc(nc_enddef(id), p, "cannot write");

  put_axes(id, run, time_axis, x_var, y_var, p);
  const std::size_t start[3] = {0, 0, 0};
  const std::size_t count[3] = {static_cast<std::size_t>(run.records), n, n};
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
