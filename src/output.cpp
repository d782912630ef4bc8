// NetCDF classic files, one per process, each holding that process's rows.
#include "output.hpp"

#include <mpi.h>
#include <netcdf.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "common/file_kind.hpp"
#include "common/files.hpp"

namespace strat {
namespace {

int ncid = 0;   // the open file
int varid = 0;  // its one variable

// Record buffer of write_to_netcdf_file, y varying fastest.
std::vector<float> data_out;

}  // namespace

std::string netcdf_file_name(int rank) { return files::process_file(rank); }

void check(int status) {
  if (status == NC_NOERR) return;
  // The message is cut at 80 characters and its trailing blanks dropped.
  std::string text(nc_strerror(status));
  if (text.size() > 80) text.resize(80);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  std::printf(" %s\n", text.c_str());
  std::fflush(stdout);
  // Leave no peer waiting in a collective: end the whole launch when MPI is up.
  int up = 0, down = 0;
  MPI_Initialized(&up);
  MPI_Finalized(&down);
  if (up && !down) MPI_Abort(MPI_COMM_WORLD, 2);
  std::exit(2);
}

std::string output_file_problem(std::uint64_t bytes, int records, std::uint32_t fields) {
  const std::string name = netcdf_file_name(rank);
  struct stat st {};
  if (lstat(name.c_str(), &st) != 0)
    return errno == ENOENT ? name + " is missing"
                           : name + " cannot be read: " + std::strerror(errno);
  // Opened, a FIFO would keep the run waiting; a link would lead the run's writes elsewhere.
  if (!S_ISREG(st.st_mode)) return not_regular(name, false);
  int id = 0;
  if (nc_open(name.c_str(), NC_NOWRITE, &id) != NC_NOERR) return name + " is not a NetCDF file";
  // The file create_netcdf_file makes: classic format, dimensions x, y, t in
  // that order, the float variable vorticity(t, x, y) and one for each other field of the
  // set, in the set's order, no attributes.
  const int variables = files::fields_in(fields);
  int format = 0, ndims = 0, nvars = 0, natts = 0, unlimited = 0;
  bool same = nc_inq_format(id, &format) == NC_NOERR && format == NC_FORMAT_CLASSIC &&
              nc_inq(id, &ndims, &nvars, &natts, &unlimited) == NC_NOERR && ndims == 3 &&
              nvars == variables && natts == 0 && unlimited == -1;
  const char* dim_names[3] = {"x", "y", "t"};
  const std::size_t lengths[3] = {static_cast<std::size_t>(nx), static_cast<std::size_t>(rows),
                                  static_cast<std::size_t>(records)};
  for (int d = 0; same && d < 3; ++d) {
    char dim_name[NC_MAX_NAME + 1] = {};
    std::size_t length = 0;
    same = nc_inq_dim(id, d, dim_name, &length) == NC_NOERR &&
           std::strcmp(dim_name, dim_names[d]) == 0 && length == lengths[d];
  }
  std::string names;
  for (int k = 0, var = 0; k < files::field_count; ++k) {
    if (!files::has_field(fields, k)) continue;
    names.append(names.empty() ? "" : ", ").append(files::fields[k].process);
    char var_name[NC_MAX_NAME + 1] = {};
    nc_type type = NC_NAT;
    int var_dims[NC_MAX_VAR_DIMS] = {};
    int var_ndims = 0, var_natts = 0;
    same = same &&
           nc_inq_var(id, var++, var_name, &type, &var_ndims, var_dims, &var_natts) == NC_NOERR &&
           std::strcmp(var_name, files::fields[k].process) == 0 && type == NC_FLOAT &&
           var_ndims == 3 && var_dims[0] == 2 && var_dims[1] == 0 && var_dims[2] == 1 &&
           var_natts == 0;
  }
  nc_close(id);
  if (!same)
    return name + " is not of this run's shape (" + names + " over t = " + std::to_string(records) +
           ", x = " + std::to_string(nx) + ", y = " + std::to_string(rows) + ")";
  if (static_cast<std::uint64_t>(st.st_size) != bytes)
    return name + " has " + std::to_string(st.st_size) + " bytes, not the " +
           std::to_string(bytes) + " it had at the checkpoint";
  return "";
}

std::string read_density_record(const std::string& name, int record, std::vector<float>& values) {
  int id = 0, var = 0;
  int status = nc_open(name.c_str(), NC_NOWRITE, &id);
  if (status != NC_NOERR) return name + " cannot be read: " + nc_strerror(status);
  std::size_t length = 0;
  int t_dim = 0;
  status = nc_inq_varid(id, "vorticity", &var);
  if (status == NC_NOERR) status = nc_inq_dimid(id, "t", &t_dim);
  if (status == NC_NOERR) status = nc_inq_dimlen(id, t_dim, &length);
  if (status == NC_NOERR && (record < 1 || static_cast<std::size_t>(record) > length)) {
    nc_close(id);
    return name + " holds " + std::to_string(length) + " records, not record " +
           std::to_string(record);
  }
  values.resize(static_cast<std::size_t>(nx) * rows);
  const std::size_t start[3] = {static_cast<std::size_t>(record - 1), 0, 0};
  const std::size_t count[3] = {1, static_cast<std::size_t>(nx), static_cast<std::size_t>(rows)};
  if (status == NC_NOERR) status = nc_get_vara_float(id, var, start, count, values.data());
  nc_close(id);
  return status == NC_NOERR ? "" : name + " cannot be read: " + nc_strerror(status);
}

namespace {

// Makes the file name with records records of each field of the set, the first `copied` of them
// read from the open file `from` (its variables of the same names), the rest zeros, and closes
// it. Returns the first failing NetCDF status.
int make_file(const std::string& name, int records, std::uint32_t fields, int from, int copied) {
  int id = 0;
  // Made new, never through what stands at the name: a link put there is removed, not
  // followed, and one put there again meanwhile fails the creation (NC_NOCLOBBER: O_EXCL).
  if (unlink(name.c_str()) != 0 && errno != ENOENT) return errno;
  int status = nc_create(name.c_str(), NC_NOCLOBBER, &id);
  if (status != NC_NOERR) return status;
  int dims[3];  // declaration order: t, x, y
  const auto keep = [&status](int s) {
    if (status == NC_NOERR) status = s;
  };
  keep(nc_def_dim(id, "x", nx, &dims[1]));
  keep(nc_def_dim(id, "y", rows, &dims[2]));
  keep(nc_def_dim(id, "t", records, &dims[0]));
  int vars[files::field_count] = {};
  for (int k = 0; k < files::field_count; ++k)
    if (files::has_field(fields, k))
      keep(nc_def_var(id, files::fields[k].process, NC_FLOAT, 3, dims, &vars[k]));
  keep(nc_enddef(id));
  // Record by record, so that a long run's file needs no buffer of its size.
  std::vector<float> record(static_cast<std::size_t>(nx) * rows, 0.0f);
  for (int k = 0; k < files::field_count && status == NC_NOERR; ++k) {
    if (!files::has_field(fields, k)) continue;
    int from_var = -1;
    if (copied > 0) keep(nc_inq_varid(from, files::fields[k].process, &from_var));
    for (int q = 0; q < records && status == NC_NOERR; ++q) {
      const std::size_t start[3] = {static_cast<std::size_t>(q), 0, 0};
      const std::size_t count[3] = {1, static_cast<std::size_t>(nx),
                                    static_cast<std::size_t>(rows)};
      if (q < copied) keep(nc_get_vara_float(from, from_var, start, count, record.data()));
      if (q == copied) std::fill(record.begin(), record.end(), 0.0f);
      keep(nc_put_vara_float(id, vars[k], start, count, record.data()));
    }
  }
  const int closed = nc_close(id);
  return status != NC_NOERR ? status : closed;
}

}  // namespace

void create_netcdf_file(int records, std::uint32_t fields) {
  check(make_file(netcdf_file_name(rank), records, fields, -1, 0));
  std::printf(" *** SUCCESS creating netcdf file! ***\n");
}

std::string resize_netcdf_file(int old_records, int records, std::uint32_t fields) {
  const std::string name = netcdf_file_name(rank);
  const std::string temporary = name + files::checkpoint_temporary;
  int from = 0;
  int status = nc_open(name.c_str(), NC_NOWRITE, &from);
  if (status != NC_NOERR) return name + ": " + nc_strerror(status);
  status = make_file(temporary, records, fields, from, std::min(old_records, records));
  nc_close(from);
  if (status != NC_NOERR) {
    std::remove(temporary.c_str());
    return temporary + ": " + nc_strerror(status);
  }
  if (std::rename(temporary.c_str(), name.c_str()) != 0) {
    const std::string problem =
        temporary + ": renaming it to " + name + ": " + std::strerror(errno);
    std::remove(temporary.c_str());
    return problem;
  }
  return "";
}

std::uint64_t netcdf_file_bytes(int records, std::uint32_t fields) {
  // The classic header of dimensions x, y, t and the density's variable, no attributes; each
  // other variable's entry takes its name (a length and the characters padded to 4 bytes), its
  // three dimension ids, an empty attribute list, its type, size and offset.
  std::uint64_t header = 120;
  for (int k = 1; k < files::field_count; ++k)
    if (files::has_field(fields, k))
      header += 40 + (std::strlen(files::fields[k].process) + 3) / 4 * 4;
  return header +
         static_cast<std::uint64_t>(records) * files::fields_in(fields) * nx * rows * sizeof(float);
}
std::uint64_t free_bytes_here() {
  struct statvfs fs {};
  // A filesystem of no size (/sys, /proc, some network ones) says nothing of its room.
  if (statvfs(".", &fs) != 0 || fs.f_blocks == 0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
}

std::string output_space_problem(int records, std::uint64_t free_bytes, std::uint32_t fields,
                                 Making making) {
  constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  // What this process's file takes beyond the blocks of the old one it replaces, if that one
  // goes first.
  const std::uint64_t file = making == Making::nothing ? 0 : netcdf_file_bytes(records, fields);
  std::uint64_t held = 0;
  struct stat old {};
  if (making == Making::in_place && lstat(netcdf_file_name(rank).c_str(), &old) == 0 &&
      S_ISREG(old.st_mode))
    held = static_cast<std::uint64_t>(old.st_blocks) * 512;
  struct stat here {};
  stat(".", &here);
  const std::uint64_t mine[2] = {static_cast<std::uint64_t>(here.st_dev),
                                 file > held ? file - held : 0};
  // Every process of this machine on the same filesystem draws on the same free space.
  MPI_Comm machine;
  MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, rank, MPI_INFO_NULL, &machine);
  int size = 0;
  MPI_Comm_size(machine, &size);
  std::vector<std::uint64_t> all(2 * static_cast<std::size_t>(size));
  MPI_Allgather(mine, 2, MPI_UINT64_T, all.data(), 2, MPI_UINT64_T, machine);
  MPI_Comm_free(&machine);
  std::uint64_t need = 0;
  for (int i = 0; i < size; ++i)
    if (all[2 * i] == mine[0]) need = need > most - all[2 * i + 1] ? most : need + all[2 * i + 1];
  // The lowest rank that is short speaks for all.
  int short_rank = need > free_bytes ? rank : nproc;
  MPI_Allreduce(MPI_IN_PLACE, &short_rank, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  if (short_rank == nproc) return "";
  std::uint64_t figures[2] = {need, free_bytes};
  MPI_Bcast(figures, 2, MPI_UINT64_T, short_rank, MPI_COMM_WORLD);
  return "***No room for the output files: they need " + std::to_string(figures[0]) +
         " more bytes on the filesystem of the working directory, which has " +
         std::to_string(figures[1]) + " free (each file holds " + std::to_string(records) +
         " records of " +
         std::to_string(static_cast<std::uint64_t>(nx) * rows * sizeof(float) *
                        files::fields_in(fields)) +
         " bytes)***";
}

void write_to_netcdf_file(const float* input, int time) {
  const std::string file_name = netcdf_file_name(rank);
  check(nc_open(file_name.c_str(), NC_WRITE, &ncid));
  if (data_out.empty()) data_out.resize(static_cast<std::size_t>(nx) * rows);
  // 1-based: data_out((j-1)*rows + r) = input((r-1)*n + j)
  for (int r = 0; r < rows; ++r)
    for (int j = 0; j < nx; ++j) data_out[j * rows + r] = input[r * nx + j];
  const std::size_t start[3] = {static_cast<std::size_t>(time - 1), 0, 0};
  const std::size_t count[3] = {1, static_cast<std::size_t>(nx), static_cast<std::size_t>(rows)};
  check(nc_put_vara_float(ncid, varid, start, count, data_out.data()));
  check(nc_close(ncid));
  std::printf(" *** SUCCESS writing to netcdf file! ***\n");
}

void write_field_record(int k, const float* input, int time) {
  const std::string file_name = netcdf_file_name(rank);
  int id = 0, var = 0;
  check(nc_open(file_name.c_str(), NC_WRITE, &id));
  check(nc_inq_varid(id, files::fields[k].process, &var));
  if (data_out.empty()) data_out.resize(static_cast<std::size_t>(nx) * rows);
  for (int r = 0; r < rows; ++r)
    for (int j = 0; j < nx; ++j) data_out[j * rows + r] = input[r * nx + j];
  const std::size_t start[3] = {static_cast<std::size_t>(time - 1), 0, 0};
  const std::size_t count[3] = {1, static_cast<std::size_t>(nx), static_cast<std::size_t>(rows)};
  check(nc_put_vara_float(id, var, start, count, data_out.data()));
  check(nc_close(id));
}

}  // namespace strat
