// Reads the files of a run and prints one line per record:
//   FILE RECORD MIN MAX NONFINITE WALLDIFF
// WALLDIFF is the largest distance of the record's wall row (bottom row of the
// first file, top row of the last) from the initial perturbation, or 0 elsewhere.
// The records are those the file's t dimension holds, the grid the one its x and y
// dimensions give (any run of the build, whatever its --nx and --ny); the perturbation
// is the standard run's unless AMPLITUDE and SEED say otherwise.
#include <netcdf.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "numerics/init.hpp"
#include "output.hpp"

using namespace strat;

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: %s DIR NPROC [AMPLITUDE SEED]\n", argv[0]);
    return 64;
  }
  const std::string dir = argv[1];
  const int procs = std::stoi(argv[2]);
  const float amplitude = argc == 5 ? std::stof(argv[3]) : defaults::amplitude;
  const auto seed = argc == 5 ? static_cast<std::uint32_t>(std::stoul(argv[4])) : defaults::seed;
  for (int r = 0; r < procs; ++r) {
    const std::string name = netcdf_file_name(r);
    int id = 0, var = 0, t = 0, x = 0, y = 0;
    std::size_t records = 0, nx = 0, rows = 0;  // this file's x points and local rows
    if (nc_open((dir + "/" + name).c_str(), NC_NOWRITE, &id) != NC_NOERR ||
        nc_inq_varid(id, "vorticity", &var) != NC_NOERR || nc_inq_dimid(id, "t", &t) != NC_NOERR ||
        nc_inq_dimlen(id, t, &records) != NC_NOERR || nc_inq_dimid(id, "x", &x) != NC_NOERR ||
        nc_inq_dimlen(id, x, &nx) != NC_NOERR || nc_inq_dimid(id, "y", &y) != NC_NOERR ||
        nc_inq_dimlen(id, y, &rows) != NC_NOERR || rows == 0) {
      std::printf("%s unreadable\n", name.c_str());
      return 1;
    }
    // The wall row this file holds, as the run started it.
    std::vector<float> wall;
    int wall_row = -1;
    if (r == 0 || r == procs - 1) {
      Perturbation random(r, seed);
      wall_row = r == 0 ? 0 : static_cast<int>(rows) - 1;
      for (std::size_t i = 0; i < nx; ++i)
        wall.push_back(r == 0 ? 1.0f - amplitude * random.draw()
                              : 1.0f + amplitude * random.draw());
    }
    std::vector<float> rec(nx * rows);
    for (int q = 0; q < static_cast<int>(records); ++q) {
      const std::size_t start[3] = {static_cast<std::size_t>(q), 0, 0};
      const std::size_t count[3] = {1, nx, rows};
      if (nc_get_vara_float(id, var, start, count, rec.data()) != NC_NOERR) {
        std::printf("%s record %d unreadable\n", name.c_str(), q + 1);
        return 1;
      }
      float lo = INFINITY, hi = -INFINITY, walldiff = 0.0f;
      long nonfinite = 0;
      for (float f : rec) {
        if (!std::isfinite(f)) {
          ++nonfinite;
          continue;
        }
        lo = std::min(lo, f);
        hi = std::max(hi, f);
      }
      if (wall_row >= 0)
        for (std::size_t i = 0; i < nx; ++i)
          walldiff = std::max(
              walldiff, std::abs(rec[i * rows + static_cast<std::size_t>(wall_row)] - wall[i]));
      std::printf("%s %d %.9g %.9g %ld %.3g\n", name.c_str(), q + 1, lo, hi, nonfinite, walldiff);
    }
    nc_close(id);
  }
  return 0;
}
