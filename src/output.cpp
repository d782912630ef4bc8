// NetCDF classic files, one per process, each holding that process's rows.
#include "output.hpp"

#include <mpi.h>
#include <netcdf.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace strat {
namespace {

int ncid = 0;   // the open file
int varid = 0;  // its one variable

// Record buffer of write_to_netcdf_file, y varying fastest.
std::vector<float> data_out;

}  // namespace

std::string netcdf_file_name(int rank) {
  char tag[32];
  std::snprintf(tag, sizeof tag, "%03d", rank);
  return std::string("project") + tag + ".nc";
}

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

void create_netcdf_file(int records) {
  const std::string file_name = netcdf_file_name(rank);
  check(nc_create(file_name.c_str(), NC_CLOBBER, &ncid));
  int dims[3];  // declaration order: t, x, y
  check(nc_def_dim(ncid, "x", n, &dims[1]));
  check(nc_def_dim(ncid, "y", rows, &dims[2]));
  check(nc_def_dim(ncid, "t", records, &dims[0]));
  check(nc_def_var(ncid, "vorticity", NC_FLOAT, 3, dims, &varid));
  check(nc_enddef(ncid));
  // Record by record, so that a long run's file needs no buffer of its size.
  std::vector<float> zeros(static_cast<std::size_t>(n) * rows, 0.0f);
  for (int q = 0; q < records; ++q) {
    const std::size_t start[3] = {static_cast<std::size_t>(q), 0, 0};
    const std::size_t count[3] = {1, n, rows};
    check(nc_put_vara_float(ncid, varid, start, count, zeros.data()));
  }
  check(nc_close(ncid));
  std::printf(" *** SUCCESS creating netcdf file! ***\n");
}

void write_to_netcdf_file(const float* input, int time) {
  const std::string file_name = netcdf_file_name(rank);
  check(nc_open(file_name.c_str(), NC_WRITE, &ncid));
  if (data_out.empty()) data_out.resize(static_cast<std::size_t>(n) * rows);
  // 1-based: data_out((j-1)*rows + r) = input((r-1)*n + j)
  for (int r = 0; r < rows; ++r)
    for (int j = 0; j < n; ++j) data_out[j * rows + r] = input[r * n + j];
  const std::size_t start[3] = {static_cast<std::size_t>(time - 1), 0, 0};
  const std::size_t count[3] = {1, n, rows};
  check(nc_put_vara_float(ncid, varid, start, count, data_out.data()));
  check(nc_close(ncid));
  std::printf(" *** SUCCESS writing to netcdf file! ***\n");
}

}  // namespace strat
