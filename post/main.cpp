// stratflow-post DIR: a run's per-process files as one CF NetCDF file.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "assemble.hpp"

using namespace strat;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr,
                 "usage: stratflow-post DIR\n"
                 "Reads project000.nc, project001.nc, ... of a run in DIR and writes DIR/density.nc.\n"
                 "plot/stratflow-plot DIR draws it.\n");
    return 2;
  }
  const fs::path dir = argv[1];
  try {
    const Run run = read_run(dir);
    write_density(dir, run);
    std::printf("%s: %d records of %d x %d from %d process files\n", (dir / "density.nc").c_str(),
                run_records, n, n, run.processes);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "stratflow-post: %s\n", e.what());
    return 1;
  }
  return 0;
}
