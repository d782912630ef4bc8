// stratflow-post [options] DIR: a run's per-process files as one CF NetCDF file and pictures.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <vector>

#include "assemble.hpp"
#include "parameters.hpp"
#include "picture.hpp"

using namespace strat;
namespace fs = std::filesystem;

namespace {

void usage(std::FILE* to) {
  std::fprintf(
      to,
      "usage: stratflow-post [options] DIR\n"
      "Reads project000.nc, project001.nc, ... of a run in DIR and writes DIR/density.nc,\n"
      "DIR/density_01.png ... (one picture per record) and DIR/overview.png. The run's\n"
      "parameters come from DIR/diagnostics.nc when the run left one there; otherwise give\n"
      "the options the run was given (the records the files hold must fit them):\n");
  std::fputs(parameters_help().c_str(), to);
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine options = parse_parameters(argc, argv);
  if (options.outcome == CommandLine::help) {
    usage(stdout);
    return 0;
  }
  if (options.outcome == CommandLine::refused) {
    std::fprintf(stderr, "stratflow-post: %s\n", options.message.c_str());
    return 2;
  }
  if (options.operands.size() != 1) {
    usage(stderr);
    return 2;
  }
  const fs::path dir = options.operands.front();
  try {
    Run run = read_run(dir);
    run.params = run_parameters(dir, options, run);
    write_density(dir, run);
    std::printf("%s: %d records of %d x %d from %d process files\n", (dir / "density.nc").c_str(),
                run.records, n, n, run.processes);

    // One colour scale for every picture, so that they compare.
    const Range range = finite_range(run.density.data(), run.density.size());
    std::vector<const float*> fields;
    std::vector<float> times;
    for (int q = 1; q <= run.records; ++q) {
      char name[32];
      std::snprintf(name, sizeof name, "density_%02d.png", q);
      write_png(dir / name, record_picture(run.record(q - 1), range, model_time(run, q)));
      fields.push_back(run.record(q - 1));
      times.push_back(model_time(run, q));
    }
    write_png(dir / "overview.png", overview_sheet(fields, times, range));
    std::printf("%s: density_01.png ... density_%02d.png and overview.png, colours from %s to %s\n",
                dir.c_str(), run.records, label(range.lo).c_str(), label(range.hi).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "stratflow-post: %s\n", e.what());
    return 1;
  }
  return 0;
}
