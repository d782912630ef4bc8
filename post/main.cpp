// stratflow-post DIR: a run's per-process files as one CF NetCDF file and pictures.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <vector>

#include "assemble.hpp"
#include "picture.hpp"

using namespace strat;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(
        stderr,
        "usage: stratflow-post DIR\n"
        "Reads project000.nc, project001.nc, ... of a run in DIR and writes DIR/density.nc,\n"
        "DIR/density_01.png ... (one picture per record) and DIR/overview.png.\n");
    return 2;
  }
  const fs::path dir = argv[1];
  try {
    const Run run = read_run(dir);
    write_density(dir, run);
    std::printf("%s: %d records of %d x %d from %d process files\n", (dir / "density.nc").c_str(),
                run_records, n, n, run.processes);

    // One colour scale for every picture, so that they compare.
    const Range range = finite_range(run.density.data(), run.density.size());
    std::vector<const float*> fields;
    std::vector<float> times;
    for (int q = 1; q <= run_records; ++q) {
      char name[32];
      std::snprintf(name, sizeof name, "density_%02d.png", q);
      write_png(dir / name, record_picture(run.record(q - 1), range, model_time(q)));
      fields.push_back(run.record(q - 1));
      times.push_back(model_time(q));
    }
    write_png(dir / "overview.png", overview_sheet(fields, times, range));
    std::printf("%s: density_01.png ... density_%02d.png and overview.png, colours from %s to %s\n",
                dir.c_str(), run_records, label(range.lo).c_str(), label(range.hi).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "stratflow-post: %s\n", e.what());
    return 1;
  }
  return 0;
}
