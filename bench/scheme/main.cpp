// stratflow_scheme: measures what the scheme does to a flow, on the build's processes; the
// command line names the measurements of the table in measure.hpp, and writes no files.
//
//   mpiexec -n 4 build/bench/stratflow_scheme [decay] [sweep] [run] [rest] [mirror] [order]
//                                             [stokes] [--steps N] [--scheme standard|consistent]
//
// The measurements named run in the table's order; without one named it runs those marked by
// default (decay, sweep and run). --steps (at least 5) gives the run's steps (default: the
// build's) and stokes' (default 2500); --scheme the scheme of run and of stokes (the others
// measure both). --help prints this usage with a line for each measurement.
#include <mpi.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <system_error>

#include "common/choices.hpp"
#include "common/def.hpp"
#include "common/parameters.hpp"
#include "measure.hpp"
#include "numerics/init.hpp"
#include "parallel/fft.hpp"
#include "run.hpp"

using namespace strat;

namespace {

// The command line's words: the measurements' names, then the options.
std::string usage(const char* program) {
  std::string text = std::string("usage: ") + program;
  for (const measure::Measurement& m : measure::measurements)
    text += std::string(" [") + m.name + "]";
  return text + " [--steps N] [--scheme " + names_of(strat::schemes, "|") + "]\n";
}

void help(const char* program) {
  std::string text = usage(program);
  text +=
      "Measures what the scheme does to a flow on the build's processes and writes no files.\n"
      "The measurements named run in this order; without one named, those marked *:\n";
  for (const measure::Measurement& m : measure::measurements) {
    std::string name = m.name;
    name.resize(8, ' ');
    text += std::string("  ") + (m.by_default ? "* " : "  ") + name + m.meaning + "\n";
  }
  text +=
      "  --steps N    the run's steps (default: the build's) and stokes' (default 2500); N >= 5\n"
      "  --scheme S   " +
      names_of(strat::schemes, ", ", " or ") + ": the scheme of run and stokes (default " +
      name_of(strat::schemes, Scheme::standard) + ")\n";
  std::fputs(text.c_str(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (!start_processes(&argc, &argv)) return exit_refused;
  constexpr int count = static_cast<int>(std::size(measure::measurements));
  bool wanted[count] = {}, any = false, ok = true, asked_help = false;
  measure::Settings settings;
  for (int i = 1; i < argc && ok; ++i) {
    const std::string a = argv[i];
    int named = -1;
    for (int k = 0; k < count; ++k)
      if (a == measure::measurements[k].name) named = k;
    if (named >= 0) {
      wanted[named] = any = true;
    } else if (a == "--help" || a == "-h") {
      asked_help = true;
    } else if (a == "--scheme" && i + 1 < argc) {
      const Choice<Scheme>* named = find_choice(strat::schemes, argv[++i]);
      ok = named != nullptr;
      if (named) settings.scheme = named->value;
    } else if (a == "--steps" && i + 1 < argc) {
      const std::string value = argv[++i];
      int steps = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), steps);
      ok = error == std::errc{} && end == value.data() + value.size() && steps >= 5;
      settings.steps = steps;
      settings.steps_given = true;
    } else {
      ok = false;
    }
  }
  if (asked_help || !ok) {
    if (rank == 0) {
      if (ok)
        help(argv[0]);
      else
        std::fputs(usage(argv[0]).c_str(), stderr);
    }
    ierr = MPI_Finalize();
    return ok ? 0 : 2;
  }
  if (!any)
    for (int k = 0; k < count; ++k) wanted[k] = measure::measurements[k].by_default;

  measure::say(
      " stratflow scheme measurements: %d x %d grid, %d processes, dt = %g, nu = kappa = %g\n", nx,
      nx, nproc, static_cast<double>(defaults::dt), static_cast<double>(defaults::ni));
  initialization(u, v, rho, ik, x, y, Parameters{});  // ik for every measurement
  for (int k = 0; k < count; ++k)
    if (wanted[k]) measure::measurements[k].measure(settings);
  dest_fftw_plans();
  ierr = MPI_Finalize();
  return 0;
}
