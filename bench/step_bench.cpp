// Time of the time step on all processes: the whole step, each operator, a step
// with output, a checkpoint, the diagnostics, and the floor of the work no form of
// the step can avoid.
#include <fcntl.h>
#include <fftw3.h>
#include <mpi.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "checkpoint.hpp"
#include "common/def.hpp"
#include "common/files.hpp"
#include "diagnostics.hpp"
#include "diagnostics_file.hpp"
#include "numerics/advec.hpp"
#include "numerics/diff.hpp"
#include "numerics/init.hpp"
#include "numerics/press.hpp"
#include "numerics/scalar.hpp"
#include "numerics/standard/step.hpp"
#include "output.hpp"
#include "parallel/exchange.hpp"
#include "parallel/fft.hpp"
#include "parallel/solvers.hpp"
#include "parallel/transpose.hpp"
#include "run.hpp"
#include "stopping.hpp"

using namespace strat;

namespace {

struct Options {
  int nx = STRATFLOW_N;  // the grid, as the program's --nx and --ny choose it
  int ny = STRATFLOW_N;
  int warmup = 10;  // steps before any timing
  int steps = 60;   // timed steps per repeat
  int repeats = 3;  // repeats of every measurement
  int outputs = 5;  // timed output steps per repeat
};

// The options, or nothing when one is unknown or lacks a whole number.
std::optional<Options> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; i += 2) {
    const std::string key = argv[i];
    int* field = key == "--nx"        ? &o.nx
                 : key == "--ny"      ? &o.ny
                 : key == "--warmup"  ? &o.warmup
                 : key == "--steps"   ? &o.steps
                 : key == "--repeats" ? &o.repeats
                 : key == "--outputs" ? &o.outputs
                                      : nullptr;
    if (!field || i + 1 >= argc) return std::nullopt;
    const std::string value = argv[i + 1];
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), *field);
    if (error != std::errc{} || end != value.data() + value.size() || *field < 0)
      return std::nullopt;
  }
  o.steps = std::max(o.steps, 1);
  o.repeats = std::max(o.repeats, 1);
  o.outputs = std::max(o.outputs, 1);
  return o;
}

// Seconds of one region on all processes: from a barrier before it to a
// barrier after it, so that it ends when the slowest process is done.
template <class F>
double timed(F&& region) {
  ierr = MPI_Barrier(MPI_COMM_WORLD);
  const double t0 = MPI_Wtime();
  region();
  ierr = MPI_Barrier(MPI_COMM_WORLD);
  return MPI_Wtime() - t0;
}

// Every process's samples of one quantity, reduced to the largest per sample.
std::vector<double> slowest(std::vector<double> samples) {
  ierr = MPI_Allreduce(MPI_IN_PLACE, samples.data(), static_cast<int>(samples.size()), MPI_DOUBLE,
                       MPI_MAX, MPI_COMM_WORLD);
  return samples;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t h = v.size() / 2;
  return v.size() % 2 ? v[h] : 0.5 * (v[h - 1] + v[h]);
}

// Median per repeat, and their median, least and largest value.
struct Figure {
  double mid = 0.0, lo = 0.0, hi = 0.0;
};

Figure summarise(const std::vector<std::vector<double>>& repeats) {
  std::vector<double> medians;
  for (const auto& r : repeats) medians.push_back(median(slowest(r)));
  return {median(medians), *std::min_element(medians.begin(), medians.end()),
          *std::max_element(medians.begin(), medians.end())};
}

void print(const char* name, const Figure& f, const char* note = "") {
  if (rank != 0) return;
  std::printf("  %-34s %8.2f ms   (repeats %.2f .. %.2f)%s\n", name, 1e3 * f.mid, 1e3 * f.lo,
              1e3 * f.hi, note);
}

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

long peak_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

long current_rss_kib() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The machine's one-minute load average: other work on it shows in every figure.
std::string load_average() {
  std::string text = "unknown";
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    char value[32];
    if (std::fscanf(f, "%31s", value) == 1) text = value;
    std::fclose(f);
  }
  return text;
}

std::string processor_name() {
  std::string name = "unknown processor";
  if (FILE* f = std::fopen("/proc/cpuinfo", "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
      const std::string text(line);
      if (text.rfind("model name", 0) != 0) continue;
      const std::size_t colon = text.find(':');
      if (colon != std::string::npos) name = text.substr(colon + 2, text.size() - colon - 3);
      break;
    }
    std::fclose(f);
  }
  return name;
}

// Output lines of the NetCDF writer go nowhere while the bench runs.
class Quiet {
 public:
  Quiet() {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      close(null);
    }
  }
  ~Quiet() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      dup2(saved_, STDOUT_FILENO);
      close(saved_);
    }
  }
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;

 private:
  int saved_ = -1;
};

// The run's state and workspace, as the run loop keeps them (run.hpp).
RunState* state = nullptr;

// The steps made so far.
int steps_made = 0;

// The next step of the run, as the run loop makes it.
void step() {
  RunState& s = *state;
  // The run's clock at the end of the step made; the operators' steps count too.
  for (++steps_made; s.clock.step() < steps_made;) s.clock.advance();
  program_step(s.state, ik, s.clock, s.ws, s.work);
}

// The run loop's snapshot, into the records in turn.
void output_step() {
  static int record = 0;
  record = record % (state->params.steps / state->params.snapshot_every) + 1;
  snapshot(*state, record);
}

// The diagnostics of the run loop: the figures of the state, and their record
// appended to diagnostics.nc with its synchronisation; with shapes, the
// profiles, spectra and background energy too, as every profile_freq steps. Its
// buffers are the run's grid's: made once the processes share it (main).
std::unique_ptr<DiagnosticsWork> diagnostics_work;
DiagnosticsFile diagnostics_file;
Figures figures;

void diagnostics_figures(bool shapes) {
  const RunState& s = *state;
  figures = diagnose(s.state.uh, s.state.vh, s.state.rhoh, ik, *diagnostics_work, s.params, shapes);
}

void diagnostics_record(bool shapes) {
  append_diagnostics(diagnostics_file, state->clock, figures,
                     shapes ? &diagnostics_work->shapes : nullptr);
}

// The floor: the transforms, all-to-all exchanges, edge-row exchanges and
// column solves of one step, each alone and in the fastest form there is.
struct Floor {
  static constexpr int transforms = 10;  // 5 backward, 5 forward
  static constexpr int alltoalls = 8;
  static constexpr int exchanges = 5;
  static constexpr int solves = 4;  // of all local columns: 4*256 per process

  // Every block in 2 MiB pages, as the program keeps its exchange buffers: the
  // exchanges and strided passes are fastest so. The all-to-all exchanges are
  // also timed on ordinary pages (small_send, small_recv) for comparison.
  Block *in = &exchange_block(), *out = &exchange_block();
  Block *send = &exchange_block(), *recv = &exchange_block();
  std::unique_ptr<Block> small_send = std::make_unique<Block>(),
                         small_recv = std::make_unique<Block>();
  std::array<Block*, solves> cols;
  Block* fresh = &exchange_block();
  std::unique_ptr<ColumnSystems> systems = std::make_unique<ColumnSystems>();
  Row lower, upper;
  fftwf_plan many_forward = nullptr, many_backward = nullptr;
  fftwf_plan row_forward = nullptr, row_backward = nullptr;
  alignas(64) Row plan_in{}, plan_out{};

  explicit Floor(const RunState& s) {
    *in = s.state.uh;
    *send = s.state.vh;
    *small_send = s.state.vh;
    // The viscous systems of this process's columns, on the velocity's columns.
    *systems = s.ws.diffusion.systems.columns;
    *fresh = s.state.uh;
    mpitranspose(*fresh);  // real columns, though in either layout a solve costs the same
    for (auto& block : cols) block = &exchange_block();
    // One plan over all rows of a block, with the estimate flag like the
    // program's: FFTW runs it as the row plan in a loop.
    const int length = nx;
    auto* i = reinterpret_cast<fftwf_complex*>(in->data());
    auto* o = reinterpret_cast<fftwf_complex*>(out->data());
    many_forward = fftwf_plan_many_dft(1, &length, rows, i, nullptr, 1, nx, o, nullptr, 1, nx,
                                       FFTW_FORWARD, FFTW_ESTIMATE);
    many_backward = fftwf_plan_many_dft(1, &length, rows, i, nullptr, 1, nx, o, nullptr, 1, nx,
                                        FFTW_BACKWARD, FFTW_ESTIMATE);
    auto* pi = reinterpret_cast<fftwf_complex*>(plan_in.data());
    auto* po = reinterpret_cast<fftwf_complex*>(plan_out.data());
    row_forward = fftwf_plan_dft_1d(nx, pi, po, FFTW_FORWARD, FFTW_ESTIMATE);
    row_backward = fftwf_plan_dft_1d(nx, pi, po, FFTW_BACKWARD, FFTW_ESTIMATE);
  }
  ~Floor() {
    fftwf_destroy_plan(many_forward);
    fftwf_destroy_plan(many_backward);
    fftwf_destroy_plan(row_forward);
    fftwf_destroy_plan(row_backward);
  }
  Floor(const Floor&) = delete;
  Floor& operator=(const Floor&) = delete;

  // Row by row with the new-array execute, as the program transforms.
  void row_transforms() {
    auto* i = reinterpret_cast<fftwf_complex*>(in->data());
    auto* o = reinterpret_cast<fftwf_complex*>(out->data());
    for (int t = 0; t < transforms; ++t) {
      const fftwf_plan p = t % 2 ? row_forward : row_backward;
      for (int r = 0; r < rows; ++r) fftwf_execute_dft(p, i + r * nx, o + r * nx);
    }
  }
  void many_transforms() {
    for (int t = 0; t < transforms; ++t) fftwf_execute(t % 2 ? many_forward : many_backward);
  }
  void all_to_alls(bool large_pages) {
    const Block& s = large_pages ? *send : *small_send;
    Block& r = large_pages ? *recv : *small_recv;
    for (int t = 0; t < alltoalls; ++t)
      ierr = MPI_Alltoall(s.data(), bs / nproc, MPI_COMPLEX, r.data(), bs / nproc, MPI_COMPLEX,
                          MPI_COMM_WORLD);
  }
  void edge_rows() {
    for (int t = 0; t < exchanges; ++t) exchange_rows(*in, lower, upper);
  }
  // Repeated solves would shrink the values towards the subnormal range, so
  // every round starts from the same right-hand sides (copied untimed).
  void refill() {
    for (auto& block : cols) *block = *fresh;
  }
  void column_solves() {
    for (auto& block : cols) tridiag_columns(*systems, *block);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // The grid comes first, as in the program: the launch's processes must share it.
  const std::optional<Options> parsed = parse(argc, argv);
  const char* grid_refused = parsed ? domain_problem(parsed->nx, parsed->ny) : "";
  if (parsed && *grid_refused == '\0') set_domain(parsed->nx, parsed->ny);
  if (!parsed || *grid_refused != '\0') {
    start_mpi(&argc, &argv);
    if (rank == 0) {
      if (*grid_refused != '\0') std::fprintf(stderr, "%s: %s\n", argv[0], grid_refused);
      std::fprintf(stderr,
                   "usage: %s [--nx NX --ny NY] [--steps N] [--repeats R] [--warmup W] "
                   "[--outputs K]\n",
                   argv[0]);
    }
    ierr = MPI_Finalize();
    return 1;
  }
  if (!start_processes(&argc, &argv)) return exit_refused;
  const Options opt = *parsed;

  // The output files go to a scratch directory of their own.
  char dir[] = "/tmp/stratflow-bench-XXXXXX";
  if (rank == 0 && !mkdtemp(dir)) {
    std::perror("mkdtemp");
    MPI_Abort(MPI_COMM_WORLD, 1);
  }
  ierr = MPI_Bcast(dir, sizeof dir, MPI_CHAR, 0, MPI_COMM_WORLD);
  if (chdir(dir) != 0) MPI_Abort(MPI_COMM_WORLD, 1);

  // The run's own start-up, its banner and file lines silenced.
  std::optional<RunState> started = [] {
    Quiet quiet;
    Parameters p;
    p.nx = nx;
    p.ny = ny;
    return start_run(p);
  }();
  if (!started) return exit_no_space;
  RunState& s = *started;
  state = &s;
  Block &uh = s.state.uh, &vh = s.state.vh, &rhoh = s.state.rhoh, &ph = s.state.ph;
  State& kept = s.state;
  Workspace& ws = s.ws;

  if (rank == 0) {
    std::printf(
        " stratflow step benchmark: %d x %d grid, %d processes, medians of %d steps, %d repeats\n",
        nx, ny, nproc, opt.steps, opt.repeats);
    std::printf(" machine: %s, %ld cores online, load average %s\n", processor_name().c_str(),
                sysconf(_SC_NPROCESSORS_ONLN), load_average().c_str());
    std::fflush(stdout);
  }

  // The run from its start: the warm-up steps, then every measured step in turn.
  for (int s = 0; s < opt.warmup; ++s) step();
  // Resident memory after the warm-up (the program's own), after the first
  // repeat (the bench's buffers all in use too) and after the last: a run must
  // not grow.
  const long rss_warm = current_rss_kib();
  long rss_first = 0;
  // Every repeat runs whole steps, steps of the operators one by one and the
  // pieces of the floor in turn, so that a change in the machine's load
  // between repeats touches all of them alike.
  struct Operator {
    const char* name;
    std::function<void()> call;
    std::vector<std::vector<double>> samples;
  };
  std::vector<Operator> ops;
  // The stand-alone operators, each alone.
  // Adams-Bashforth steps, as every step after a run's first.
  ops.push_back(
      {"density",
       [&] { density(uh, vh, rhoh, kept.sc, kept.sp, ik, false, ws.transport, ws.diffusion); },
       {}});
  ops.push_back(
      {"advection",
       [&] { advection(uh, vh, kept.uc, kept.up, kept.vc, kept.vp, ik, false, ws.transport); },
       {}});
  ops.push_back({"diffusion", [&] { diffusion(uh, vh, ws.diffusion); }, {}});
  ops.push_back({"pressure", [&] { pressure(uh, vh, ph, ik, ws.pressure); }, {}});
  ops.push_back({"update_pressure", [&] { update_pressure(uh, vh, ph, ik, ws.pressure); }, {}});
  ops.push_back({"update_density", [&] { update_density(vh, rhoh, ws.pressure.gdt); }, {}});
  for (auto& op : ops) op.samples.resize(opt.repeats);
  // The consistent scheme's step (--scheme consistent), on a copy of the state
  // the warm-up left, with a workspace of its own.
  Parameters consistent_params;
  consistent_params.scheme = Scheme::consistent;
  auto consistent_ws = std::make_unique<Workspace>(rank, coefficients(consistent_params));
  const std::unique_ptr<SchemeWork> consistent_work = make_scheme_work(rank, *consistent_ws);
  auto consistent_state = std::make_unique<State>(s.state);
  // An Adams-Bashforth step, as every step after a run's first.
  const Clock consistent_clock(consistent_params.dt, 2);
  const auto consistent = [&] {
    program_step(*consistent_state, ik, consistent_clock, *consistent_ws, *consistent_work);
  };
  consistent();

  Floor floor(s);
  diagnostics_work = std::make_unique<DiagnosticsWork>();
  const int r_count = opt.repeats;
  // The diagnostics at the cadence of the build (the default, 10, where it has none).
  const int cadence = diag_freq > 0 ? diag_freq : 10;
  create_diagnostics_file(diagnostics_file, cadence, state->params);
  std::vector<std::vector<double>> whole(r_count), with_output(r_count), snapshot(r_count),
      checkpoint(r_count), consistent_steps(r_count), d_figures(r_count), d_record(r_count),
      d_full_figures(r_count), d_full_record(r_count), f_rows(r_count), f_many(r_count),
      f_a2a(r_count), f_a2a_small(r_count), f_exch(r_count), f_solve(r_count),
      stop_agreement(r_count);
  // The run loop's question at every step boundary, with no budget and no signal.
  const StopClock no_budget(0.0, MPI_Wtime());
  double cpu = 0.0, wall = 0.0;
  for (int r = 0; r < r_count; ++r) {
    for (int s = 0; s < opt.steps; ++s) {
      const double cpu0 = cpu_seconds();
      whole[r].push_back(timed(step));
      cpu += cpu_seconds() - cpu0;
      wall += whole[r].back();
      stop_agreement[r].push_back(
          timed([&] { static_cast<void>(agree_to_stop(no_budget, MPI_Wtime(), 0.0)); }));
      consistent_steps[r].push_back(timed(consistent));

      ++steps_made;  // the operators' step
      for (auto& op : ops) op.samples[r].push_back(timed(op.call));
      d_figures[r].push_back(timed([] { diagnostics_figures(false); }));
      d_record[r].push_back(timed([] { diagnostics_record(false); }));
      d_full_figures[r].push_back(timed([] { diagnostics_figures(true); }));
      d_full_record[r].push_back(timed([] { diagnostics_record(true); }));

      f_rows[r].push_back(timed([&] { floor.row_transforms(); }));
      f_many[r].push_back(timed([&] { floor.many_transforms(); }));
      f_a2a[r].push_back(timed([&] { floor.all_to_alls(true); }));
      f_a2a_small[r].push_back(timed([&] { floor.all_to_alls(false); }));
      f_exch[r].push_back(timed([&] { floor.edge_rows(); }));
      floor.refill();
      f_solve[r].push_back(timed([&] { floor.column_solves(); }));
    }
    // Steps with output: the step, then the snapshot.
    for (int s = 0; s < opt.outputs; ++s) {
      const double t_step = timed(step);
      double t_out = 0.0;
      {
        Quiet quiet;
        t_out = timed(output_step);
      }
      with_output[r].push_back(t_step + t_out);
      snapshot[r].push_back(t_out);
      // Then the run's checkpoint of that step, as the run loop writes it.
      checkpoint[r].push_back(
          timed([&] { write_checkpoint(state->state.blocks(), steps_made, state->params); }));
    }
    if (r == 0) rss_first = current_rss_kib();
  }
  const long rss_last = current_rss_kib();
  // The snapshot with every field (--fields density,u,v,vorticity,pressure), on a copy of the
  // state, into files made for them; after the memory figures, which are the standard run's.
  std::vector<std::vector<double>> every_field(r_count);
  {
    Parameters all = state->params;
    all.fields = (1u << files::field_count) - 1;
    RunState everything(all);
    const StateBlocks from = state->state.blocks(), to = everything.state.blocks();
    for (int b = 0; b < state_block_count; ++b) *to[b] = *from[b];
    const int records = all.steps / all.snapshot_every;
    {
      Quiet quiet;
      create_netcdf_file(records, all.fields);
    }
    int record = 0;
    for (int r = 0; r < r_count; ++r)
      for (int o = 0; o < opt.outputs; ++o) {
        record = record % records + 1;
        Quiet quiet;
        every_field[r].push_back(timed([&] { strat::snapshot(everything, record); }));
      }
  }
  ierr = MPI_Allreduce(MPI_IN_PLACE, &cpu, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  const double timed_steps = static_cast<double>(r_count) * opt.steps;

  const Figure step = summarise(whole);
  const Figure rows_fig = summarise(f_rows), many_fig = summarise(f_many);
  const Figure transforms = rows_fig.mid <= many_fig.mid ? rows_fig : many_fig;
  const Figure a2a_large = summarise(f_a2a), a2a_small = summarise(f_a2a_small);
  const Figure a2a = a2a_large.mid <= a2a_small.mid ? a2a_large : a2a_small;
  const Figure exch = summarise(f_exch), solves = summarise(f_solve);
  const double floor_ms = transforms.mid + a2a.mid + exch.mid + solves.mid;
  // The ratio within each repeat, for its spread.
  std::vector<double> ratios;
  for (int r = 0; r < r_count; ++r) {
    const auto m = [&](const std::vector<std::vector<double>>& v) { return median(slowest(v[r])); };
    const double f = std::min(m(f_rows), m(f_many)) + std::min(m(f_a2a), m(f_a2a_small)) +
                     m(f_exch) + m(f_solve);
    ratios.push_back(m(whole) / f);
  }

  // Memory of every process.
  // The kernel updates its high-water mark lazily, so the samples count too.
  const long peak = std::max({peak_rss_kib(), rss_warm, rss_first, rss_last});
  long mine[4] = {rss_warm, rss_first, rss_last, peak};
  std::vector<long> all(4 * nproc);
  ierr = MPI_Gather(mine, 4, MPI_LONG, all.data(), 4, MPI_LONG, 0, MPI_COMM_WORLD);

  if (rank == 0) {
    std::printf("\n whole step\n");
    print("step", step);
  }
  const Figure consistent_fig = summarise(consistent_steps);
  if (rank == 0) {
    print("step, --scheme consistent", consistent_fig);
    std::printf("  %-34s %8.2f\n", "consistent / standard step", consistent_fig.mid / step.mid);
  }
  const Figure stop_fig = summarise(stop_agreement);
  if (rank == 0) {
    // Barrier to barrier around it: the reduction itself takes less.
    std::printf("  %-34s %8.3f ms   (repeats %.3f .. %.3f), %.2f %% of the step\n",
                "stop agreement, after every step", 1e3 * stop_fig.mid, 1e3 * stop_fig.lo,
                1e3 * stop_fig.hi, 100.0 * stop_fig.mid / step.mid);
    std::printf("\n each operator alone\n");
  }
  double op_sum = 0.0;
  for (const auto& op : ops) {
    const Figure f = summarise(op.samples);
    op_sum += f.mid;
    print(op.name, f);
  }
  const Figure out_fig = summarise(with_output), snap_fig = summarise(snapshot);
  if (rank == 0) {
    std::printf("  %-34s %8.2f ms\n", "sum of the operators", 1e3 * op_sum);
    std::printf("\n output\n");
  }
  print("step with output", out_fig);
  print("the output alone", snap_fig);
  const Figure every_fig = summarise(every_field);
  print("the output with every field", every_fig);
  if (rank == 0)
    std::printf("  %-34s %8.2f x   (--fields density,u,v,vorticity,pressure)\n",
                "against the density alone", every_fig.mid / snap_fig.mid);
  const Figure checkpoint_fig = summarise(checkpoint);
  if (rank == 0) {
    std::printf("\n checkpoint (%.1f MiB per process, written, flushed to the disk, renamed)\n",
                (sizeof(CheckpointHeader) + state_block_count * block_bytes()) / 1048576.0);
  }
  print("a checkpoint", checkpoint_fig);
  if (rank == 0) {
    // Its share of a run of the build's steps and snapshots, at the build's
    // cadence and at the smallest multiple of the snapshot cadence within 2 %.
    const double run_s = nt * step.mid + (nt / plot_freq) * snap_fig.mid;
    const auto share = [&](int cadence) {
      return cadence > 0 && cadence < nt ? (nt - 1) / cadence * checkpoint_fig.mid / run_s : 0.0;
    };
    int within = plot_freq;
    while (within < nt && share(within) > 0.02) within += plot_freq;
    std::printf("  %-34s %8.2f %%   (of %.1f s of steps and snapshots)\n",
                ("every " + std::to_string(checkpoint_freq) + " steps (the build's)").c_str(),
                100.0 * share(checkpoint_freq), run_s);
    std::printf("  %-34s %8d\n", "least cadence within 2 %", within);
  }
  // Per repeat: the records' figures and file, as a share of the steps between
  // two records: every profile_freq steps a record with the profiles, spectra and
  // background energy, the others without.
  const Figure fig_fig = summarise(d_figures), rec_fig = summarise(d_record);
  const Figure full_fig = summarise(d_full_figures), full_rec = summarise(d_full_record);
  const double full_share =
      profile_freq > 0 ? static_cast<double>(cadence) / std::max(profile_freq, cadence) : 0.0;
  const auto record_cost = [&](double light, double full) {
    return (1.0 - full_share) * light + full_share * full;
  };
  std::vector<double> d_shares;
  for (int r = 0; r < r_count; ++r) {
    const auto m = [&](const std::vector<std::vector<double>>& v) { return median(slowest(v[r])); };
    d_shares.push_back(
        100.0 * record_cost(m(d_figures) + m(d_record), m(d_full_figures) + m(d_full_record)) /
        (cadence * m(whole)));
  }
  if (rank == 0) std::printf("\n diagnostics\n");
  print("figures of the state", fig_fig);
  print("their record in diagnostics.nc", rec_fig);
  print("with profiles, spectra, background", full_fig);
  print("their record in diagnostics.nc", full_rec);
  if (rank == 0)
    std::printf("  %-34s %8.2f %%   (repeats %.2f .. %.2f)\n",
                ("share of a run, every " + std::to_string(cadence) + " steps, those every " +
                 std::to_string(profile_freq))
                    .c_str(),
                100.0 * record_cost(fig_fig.mid + rec_fig.mid, full_fig.mid + full_rec.mid) /
                    (cadence * step.mid),
                *std::min_element(d_shares.begin(), d_shares.end()),
                *std::max_element(d_shares.begin(), d_shares.end()));
  if (rank == 0) std::printf("\n floor\n");
  print("10 row transforms, row by row", rows_fig);
  print("10 row transforms, one plan", many_fig);
  print("8 all-to-all exchanges, 2 MiB pages", a2a_large);
  print("8 all-to-all exchanges, 4 KiB pages", a2a_small);
  print("5 edge-row exchanges", exch);
  char solves_name[64];
  std::snprintf(solves_name, sizeof solves_name, "%d column solves per process",
                Floor::solves * (nx / nproc));
  print(solves_name, solves);
  if (rank == 0) {
    std::printf("  %-34s %8.2f ms\n", "floor (sum of the faster forms)", floor_ms * 1e3);
    std::printf("\n step / floor                         %8.2f   (repeats %.2f .. %.2f)\n",
                step.mid / floor_ms, *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    std::printf(" core-seconds per grid-point-step     %8.3g   (processor time of all processes)\n",
                cpu / timed_steps / (static_cast<double>(nx) * ny));
    std::printf(" wall-seconds per grid-point-step     %8.3g\n",
                wall / timed_steps / (static_cast<double>(nx) * ny));
    std::printf(" load average at the end              %8s\n", load_average().c_str());
    std::printf(
        "\n resident memory per process (MiB): after the warm-up steps (the program's own);\n"
        " after the first and the last repeat (with the bench's buffers); peak\n");
    for (int p = 0; p < nproc; ++p)
      std::printf("  rank %d  %8.1f   %8.1f  %8.1f   %8.1f\n", p, all[4 * p] / 1024.0,
                  all[4 * p + 1] / 1024.0, all[4 * p + 2] / 1024.0, all[4 * p + 3] / 1024.0);
    std::fflush(stdout);
  }

  // Leave no files behind.
  ierr = MPI_Barrier(MPI_COMM_WORLD);
  std::remove(netcdf_file_name(rank).c_str());
  remove_checkpoints(rank);
  close_diagnostics_file(diagnostics_file);
  if (rank == root) std::remove(diagnostics_file_name);
  ierr = MPI_Barrier(MPI_COMM_WORLD);
  if (rank == 0) rmdir(dir);
  {
    Quiet quiet;
    shut_down(s);
  }
  return 0;
}
