// stratflow-post [options] DIR: a run's per-process files as one CF NetCDF file.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "assemble.hpp"
#include "common/files.hpp"
#include "common/options.hpp"

using namespace strat;
namespace fs = std::filesystem;

namespace {

// The caller picks the stream: stdout when help was asked for, stderr when the operand count is
// wrong.
void usage(std::FILE* to) {
  std::fprintf(
      to,
      "usage: stratflow-post [options] DIR\n"
      "Reads project000.nc, project001.nc, ... of a run in DIR and writes DIR/density.nc, and\n"
      "DIR/fields.nc with every field written, the density too, when the run wrote others\n"
      "(--fields), so that one file holds a whole state (--initial file=DIR/fields.nc);\n"
      "plot/stratflow-plot DIR draws it. The run's parameters come from DIR/diagnostics.nc\n"
      "when the run left one there; otherwise give the options the run was given (the\n"
      "records the files hold must fit them):\n");
  std::fputs(options_help(Tool::post).c_str(), to);
}

}  // namespace

// Exits with 0 on success or help, 2 when the command line is unusable, 1 when reading or writing
// the run throws.
int main(int argc, char** argv) {
  const CommandLine options = parse_parameters(argc, argv, Tool::post);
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
  // Comes before read_run, because the row share expected of each process file depends on the grid
  // size.
  set_domain(options.params.nx, options.params.ny, options.params.lx, options.params.ly);
  try {
    Run run = read_run(dir);
    // Needs run.records from read_run to test cadence and length. The assignment replaces the
    // whole of params, so params.fields can only be set after it.
    run.params = run_parameters(dir, options, run, &run.diagnostics_every);
    run.params.fields = run.fields;  // what the files hold
    // density.nc is renamed into place before fields.nc is begun, so a failure in write_fields
    // still leaves the new density.nc, with exit status 1.
    write_density(dir, run);
    std::printf("%s: %d records of %d x %d from %d process files\n", (dir / files::density).c_str(),
                run.records, nx, ny, run.processes);
    // Called for a density-only run too, since it then removes an old fields.nc and returns false.
    if (write_fields(dir, run))
      std::printf("%s: %s\n", (dir / files::gathered_fields).c_str(),
                  files::field_list(run.fields).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "stratflow-post: %s\n", e.what());
    return 1;
  }
  return 0;
}
