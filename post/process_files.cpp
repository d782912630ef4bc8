// Reading a run's per-process files (project000.nc, ...): how many there are, each one's shape,
// length and fields checked, and their rows gathered into whole-grid records.
#include "process_files.hpp"

#include <netcdf.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>

#include "assemble.hpp"
#include "common/classic_format.hpp"
#include "common/files.hpp"
#include "netcdf_file.hpp"

namespace strat {
namespace fs = std::filesystem;

namespace {

void open_slab_file(const fs::path& p, NcHandle& file) {
  const int status = nc_open(p.c_str(), NC_NOWRITE, file.out());
  if (status == NC_ENOTNC) throw PostError(shown(p) + ": not a NetCDF file");
  check_nc(status, p, "cannot open");
  std::error_code ec;
  const std::uint64_t size = fs::file_size(p, ec);
  const std::uint64_t needed = classic_data_end(p);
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
  const bool fits = named && records_fit && lengths[1] == static_cast<std::size_t>(nx) &&
                    rows > 0 && ny % rows == 0 && rows == want_rows;
  if (!fits) {
    std::string expected =
        "expected " + std::string(slab_name) + "(t, x, y) = (" +
        (expected_records > 0 ? std::to_string(expected_records) : std::string("1 to 1000000")) +
        ", " + std::to_string(nx) + ", ";
    expected += want_rows > 0 && ny % want_rows == 0 ? std::to_string(want_rows)
                                                     : "a divisor of " + std::to_string(ny);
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

}  // namespace

void read_variable(const fs::path& dir, int processes, int records, const char* name,
                   std::vector<float>& out) {
  const int rows = ny / processes;
  out.resize(static_cast<std::size_t>(records) * nx * ny);
  std::vector<float> slab(static_cast<std::size_t>(nx) * rows);
  for (int k = 0; k < processes; ++k) {
    const fs::path p = dir / process_file_name(k);
    NcHandle file;
    open_slab_file(p, file);
    int var = 0;
    check_nc(nc_inq_varid(file.id(), name, &var), p, "cannot read");
    for (int q = 0; q < records; ++q) {
      const std::size_t start[3] = {static_cast<std::size_t>(q), 0, 0};
      const std::size_t count[3] = {1, static_cast<std::size_t>(nx),
                                    static_cast<std::size_t>(rows)};
      check_nc(nc_get_vara_float(file.id(), var, start, count, slab.data()), p, "cannot read");
      // Slab element [i][r] is x index i of local row r, global row k·rows + r.
      float* to = out.data() + static_cast<std::size_t>(q) * nx * ny +
                  static_cast<std::size_t>(k) * rows * nx;
      for (int i = 0; i < nx; ++i)
        for (int r = 0; r < rows; ++r)
          to[static_cast<std::size_t>(r) * nx + i] = slab[i * rows + r];
    }
  }
}

std::string process_file_name(int rank) { return files::process_file(rank); }

namespace {

// The run's grid as diagnostics.nc beside the files records it; otherwise the one the options
// gave (stratflow-post's --nx and --ny, the build's without them) stands.
// Its box likewise: the period lx, and the walls' distance ly where the run gave it, which its y
// axis tells apart from the standard box's form (row 1 at dy = 2π/ny there).
void set_run_domain(const fs::path& dir) {
  int recorded[2] = {0, 0};
  float period = 0.0f, height = 0.0f, first_y = 0.0f;
  int id = 0;
  if (!fs::is_regular_file(dir / files::diagnostics) ||
      nc_open((dir / files::diagnostics).c_str(), NC_NOWRITE, &id) != NC_NOERR)
    return;
  nc_get_att_int(id, NC_GLOBAL, files::attribute::nx, &recorded[0]);
  nc_get_att_int(id, NC_GLOBAL, files::attribute::ny, &recorded[1]);
  nc_get_att_float(id, NC_GLOBAL, files::attribute::lx, &period);
  nc_get_att_float(id, NC_GLOBAL, files::attribute::ly, &height);
  int y = 0;
  if (nc_inq_varid(id, "y", &y) == NC_NOERR) {
    const std::size_t start[1] = {0}, count[1] = {1};
    nc_get_vara_float(id, y, start, count, &first_y);
  }
  nc_close(id);
  if (*domain_problem(recorded[0], recorded[1]) != '\0' || !(period > 0.0f) || !(height > 0.0f))
    return;
  const bool standard_form =
      first_y == spacing(recorded[0], recorded[1], period, 0.0f).dy && height == two_pi;
  set_domain(recorded[0], recorded[1], period, standard_form ? 0.0f : height);
}

}  // namespace

Run read_run(const fs::path& dir) {
  if (!fs::is_directory(dir)) throw PostError(shown(dir) + ": not a directory");

  // Consecutive files from project000.nc; a later one after a gap means one is missing.
  int found = 0;
  while (found < 1000 && fs::exists(dir / process_file_name(found))) ++found;
  if (found == 0 || highest_process_file(dir) >= found)
    throw PostError(shown(dir / process_file_name(found)) + ": missing");

  // The run's grid, which the files must fit.
  const fs::path first = dir / process_file_name(0);
  set_run_domain(dir);
  // The first file's share of the rows fixes how many files the run wrote.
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
  const int processes = ny / rows;
  const std::string share = " (" + process_file_name(0) + " holds " + std::to_string(rows) +
                            " of the " + std::to_string(ny) + " rows, so the run wrote " +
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

}  // namespace strat
