// The run loop that the program, the benchmark and the whole-program tests share.
#include "run.hpp"

#include <mpi.h>
#include <signal.h>
#include <unistd.h>
#ifdef STRATFLOW_HAVE_PMIX
#include <pmix.h>
#endif

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "checkpoint.hpp"
#include "common/file_kind.hpp"
#include "common/files.hpp"
#include "common/options.hpp"
#include "common/parameters.hpp"
#include "diagnostics.hpp"
#include "diagnostics_file.hpp"
#include "hold.hpp"
#include "initial.hpp"
#include "memory.hpp"
#include "numerics/init.hpp"
#include "output.hpp"
#include "parallel/fft.hpp"
#include "stopping.hpp"

namespace strat {
namespace {

// What the diagnostics work in, for the whole run.
// Made with the run's grid (processes_fit).
std::unique_ptr<DiagnosticsWork> diagnostics_work;

// The diagnostics record of the state at the run's clock, into the open file.
// Returns the figures (complete on the root process).
Figures record_diagnostics(const RunState& s, DiagnosticsFile& file) {
  const bool shapes = shapes_at(static_cast<int>(s.clock.step()), s.params.profiles_every);
  const Figures f =
      diagnose(s.state.uh, s.state.vh, s.state.rhoh, ik, *diagnostics_work, s.params, shapes);
  append_diagnostics(file, s.clock, f, shapes ? &diagnostics_work->shapes : nullptr);
  return f;
}

// Shortest text that reads back as the same float.
std::string num(float value) {
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  return std::string(buf, end);
}

std::string num(cf value) {
  std::string text("(");
  text.append(num(value.real())).append(",").append(num(value.imag())).append(")");
  return text;
}

float processor_seconds() { return static_cast<float>(std::clock()) / CLOCKS_PER_SEC; }

// Every console line begins with one blank.
void line(const std::string& text) { std::printf(" %s\n", text.c_str()); }

// The values in force; then the lines of stated_options, if any, and another row of stars.
void banner(const Parameters& p, const std::vector<std::string>& stated) {
  const std::string stars(53, '*');
  line(stars);
  line("* 2D Parallel Stratified Navier stokes");
  line(stars);
  line("* N = " + std::to_string(nx) + (nx == ny ? "" : " x " + std::to_string(ny)));
  line("* dt = " + num(p.dt));
  line("* nt: " + std::to_string(p.steps));
  line("* Re = " + num(p.re));
  line("* Thermal diffusivity: " + num(p.kappa));
  line("* Number of processors: " + std::to_string(nproc));
  line(std::string("* Run type: ") + run_type);
  line(stars);
  for (const std::string& text : stated) line(text);
  if (!stated.empty()) line(stars);
  std::fflush(stdout);
}

// The options whose values the banner's own lines state (--prandtl and --kappa by the
// diffusivity), and --resume, whose run says where it resumes.
bool in_banner(const Option& o) {
  for (std::string_view name : {"re", "prandtl", "kappa", "dt", "steps", "resume", "help"})
    if (name == o.name) return true;
  return false;
}

// Whether a launcher started this process (PMIx names its job in the environment of every
// process it starts); a process started alone has none to ask to end the launch.
bool launched = false;

// The status of the refusal processes_fit came to, for a process that ends by itself.
int refusal = exit_refused;

// A checkpoint after the last step would serve no resumption: the run is done.
bool checkpoint_due(int step, const Parameters& p) {
  return p.checkpoint_every > 0 && step % p.checkpoint_every == 0 && step < p.steps;
}

// What stands in the way of the files this process makes or, resuming, reads: a symbolic link
// at any of their names (the run would write through it to wherever it leads), and when
// resuming anything but a regular file (a FIFO would keep the run waiting). A sentence, or empty.
std::string in_the_way(const Parameters& p) {
  const auto at = [&](const std::string& name) {
    const std::string problem = not_regular(name, false);
    return p.resume || problem.find("symbolic link") != std::string::npos ? problem : "";
  };
  std::string problem = at(files::process_file(rank));
  if (problem.empty()) problem = checkpoints_in_the_way(rank, p.resume);
  if (problem.empty() && rank == root) problem = at(files::diagnostics);
  if (problem.empty() && p.resume) problem = diagnostics_cadence_problem(p);
  return problem;
}

// The run's state, workspace and scheme's work (RunState), or empty on every process when any
// process could not allocate them: rank 0 has said so. Collective.
std::optional<RunState> made_run_state(const Parameters& p) {
  std::optional<RunState> s;
  std::string problem;
  try {
    s.emplace(p);
  } catch (const std::bad_alloc&) {
    problem = allocation_failed(p);
  }
  if (!agreed_problem(problem)) return s;
  s.reset();
  if (rank == root) line("***" + problem + "***");
  return std::nullopt;
}

}  // namespace

std::vector<std::string> stated_options(const CommandLine& c) {
  std::vector<std::string> lines;
  for (const Departure& d : departures(c)) {
    if (in_banner(*d.row)) continue;
    std::string name = d.row->help;
    if (!name.empty() && name[0] >= 'a' && name[0] <= 'z')
      name[0] = static_cast<char>(name[0] - 'a' + 'A');
    lines.push_back("* " + name + ": " + d.value);
  }
  return lines;
}

int end_agreed(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  // The launcher ends the processes with SIGTERM (then SIGKILL), which a run would otherwise
  // take for a request to stop after its step.
  ::signal(SIGTERM, SIG_DFL);
  // Every process's lines are written before any process is ended.
  ierr = MPI_Barrier(MPI_COMM_WORLD);
  // Rank 0 asks for all: requests from every process at once would race the launcher's
  // teardown (which then prints warnings of its event loop).
  int asked = 0;
#ifdef STRATFLOW_HAVE_PMIX
  if (rank == root && launched && PMIx_Initialized())
    asked = PMIx_Abort(status, nullptr, nullptr, 0) == PMIX_SUCCESS;
#endif
  ierr = MPI_Bcast(&asked, 1, MPI_INT, root, MPI_COMM_WORLD);
  // The launcher ends every process at once; one that took the request and does nothing
  // leaves them to end as they would have without it, 10 s later.
  if (asked)
    for (int tenth = 0; tenth < 100; ++tenth) ::usleep(100000);
  ierr = MPI_Finalize();
  return status;
}

void program_step(State& s, const Block& ik, const Clock& clock, Workspace& ws, SchemeWork& work) {
  scheme_step(s, ik, clock, ws, work);
}

RunState::RunState(const Parameters& p)
    : state_(std::make_unique<State>()),
      ws_(std::make_unique<Workspace>(rank, coefficients(p))),
      work_(make_scheme_work(rank, *ws_)),
      fields_(p.fields != files::density_only ? std::make_unique<FieldWork>() : nullptr),
      params(p),
      state(*state_),
      ws(*ws_),
      work(*work_),
      clock(p.dt),
      fields(fields_.get()) {}

void start_mpi(int* argc, char*** argv) {
  launched = std::getenv("PMIX_NAMESPACE") != nullptr;
  ierr = MPI_Init(argc, argv);
  ierr = MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  ierr = MPI_Comm_size(MPI_COMM_WORLD, &nproc);
}

// Whether the launch's process count can share the grid's rows, which then becomes the run's
// (set_processes); otherwise every process says why, the root process which counts can, and the
// launch ends with exit_refused. Then whether every process has room for the blocks of a run
// with parameters p and made the grid fields and the diagnostics' work; otherwise rank 0 says
// why, and the launch ends with exit_no_space.
bool processes_fit(const Parameters& p) {
  const char* problem = grid_problem(nx, ny, nproc);
  if (*problem == '\0') {
    set_processes(nproc);
    // The blocks must fit before any is made: a block is filled as it is made, so one that
    // the system gave without the memory behind it would have the process killed.
    std::string no_room = memory_problem(p);
    if (no_room.empty()) {
      try {
        make_grid_fields();
        diagnostics_work = std::make_unique<DiagnosticsWork>();
      } catch (const std::bad_alloc&) {
        no_room = allocation_failed(p);
      }
    }
    if (!agreed_problem(no_room)) return true;
    if (rank == root) line("***" + no_room + "***");
    diagnostics_work.reset();
    refusal = exit_no_space;
    end_agreed(exit_no_space);
    return false;
  }
  if (nx % nproc != 0 || ny % nproc != 0)
    line("***Number of processors must divide evenly into n***");
  else
    line("***the grid cannot be shared by " + std::to_string(nproc) +
         (nproc == 1 ? " process: " : " processes: ") + problem + "***");
  if (rank == root)
    line("***the " + std::to_string(nx) + " x " + std::to_string(ny) + " grid runs on " +
         process_counts(nx, ny) + " processes***");
  end_agreed(exit_refused);
  return false;
}

bool start_processes(int* argc, char*** argv) {
  start_mpi(argc, argv);
  if (!processes_fit()) return false;
  init_fftw_plans();
  return true;
}

std::optional<RunState> start_run(const Parameters& p, const std::vector<std::string>& stated) {
  // Made before the files, so that no allocation fails once they exist.
  return start_run(RunState(p), p, stated);
}

std::optional<RunState> start_run(RunState made, const Parameters& p,
                                  const std::vector<std::string>& stated) {
  std::optional<RunState> s(std::in_place, std::move(made));
  const int records = p.steps / p.snapshot_every;
  const std::string no_room = output_space_problem(records, free_bytes_here(), p.fields);
  if (!no_room.empty()) {
    if (rank == root) line(no_room);
    release_hold();
    dest_fftw_plans();
    end_agreed(exit_no_space);
    return std::nullopt;
  }
  if (rank == root) {
    banner(p, stated);
    tstart = processor_seconds();
  }
  // Checkpoints of an earlier run would carry on from files this run replaces.
  remove_checkpoints(rank);
  create_netcdf_file(records, p.fields);
  initialization(u, v, rho, ik, x, y, p);
  set_initial_state(p, u, v, rho);
  ierr = MPI_Barrier(MPI_COMM_WORLD);
  fft1(u, s->state.uh);
  fft1(v, s->state.vh);
  fft1(rho, s->state.rhoh);
  return s;
}

RunState resume_run(int& step, const Parameters& p, const std::vector<std::string>& stated,
                    int diagnostics_every) {
  return resume_run(RunState(p), step, p, stated, diagnostics_every);
}

RunState resume_run(RunState made, int& step, const Parameters& p,
                    const std::vector<std::string>& stated, int diagnostics_every) {
  RunState s(std::move(made));
  // The initial state too, for ik; the checkpoint replaces the rest.
  initialization(u, v, rho, ik, x, y, p);
  CheckpointHeader header{};
  step = read_checkpoint(s.state.blocks(), &header, p);
  s.clock = Clock(p.dt, step);
  // A run carried on to another length: its files still have the records of the old one, or
  // already those of the new, when an earlier attempt got that far.
  const int old_records = step != 0 ? static_cast<int>(header.steps / header.snapshot_every) : 0;
  const int records = p.steps / p.snapshot_every;
  int have = old_records;
  if (step != 0) {
    std::string problem = output_file_problem(header.output_bytes, old_records, p.fields);
    if (!problem.empty() && records != old_records &&
        output_file_problem(netcdf_file_bytes(records, p.fields), records, p.fields).empty()) {
      problem.clear();
      have = records;
    }
    // The files must be the ones the checkpoints were written beside, not another run's, and
    // diagnostics.nc must still hold the records before the resume point.
    if (problem.empty()) problem = output_tie_problem(header);
    if (problem.empty() && diagnostics_every > 0)
      problem = diagnostics_resume_problem(diagnostics_every, step, p);
    if (cannot_resume(problem)) step = 0;
  }
  // Every process's new length must fit, beside the old file it replaces, before any file is
  // touched: agreed, so that no process lengthens its file while another has no room.
  if (step != 0) {
    const std::string no_room = output_space_problem(
        records, free_bytes_here(), p.fields, have == records ? Making::nothing : Making::beside);
    if (!no_room.empty()) {
      if (rank == root) line(no_room);
      release_hold();
      dest_fftw_plans();
      end_agreed(exit_no_space);
      step = -1;
      return s;
    }
  }
  if (step != 0 &&
      cannot_resume(have == records ? "" : resize_netcdf_file(have, records, p.fields)))
    step = 0;
  if (step == 0) {
    release_hold();
    dest_fftw_plans();
    end_agreed(exit_no_resume);
    return s;
  }
  if (rank == root) {
    banner(p, stated);
    tstart = processor_seconds();
    line("Resuming after step " + std::to_string(step) + ", from the checkpoints of that step");
    if (header.steps != static_cast<std::uint32_t>(p.steps))
      line("Carrying the run of " + std::to_string(header.steps) + " steps on to " +
           std::to_string(p.steps) + ": the output files hold " + std::to_string(records) +
           " records");
    std::fflush(stdout);
  }
  return s;
}

bool snapshot(RunState& s, int record) {
  ifft1(s.state.rhoh, rho);
  // The output temporary: the one allocation while the steps run.
  std::vector<float> out(bs);
  for (int e = 0; e < bs; ++e) out[e] = rho[e].real();
  write_to_netcdf_file(out.data(), record);
  int finite = std::all_of(out.begin(), out.end(), [](float f) { return std::isfinite(f); });
  out = {};
  fft1(rho, s.state.rhoh);
  if (s.fields) write_other_fields(s.state, ik, s.params.fields, *s.fields, record);
  ierr = MPI_Allreduce(MPI_IN_PLACE, &finite, 1, MPI_INT, MPI_LAND, MPI_COMM_WORLD);
  return finite != 0;
}

void progress_line(const RunState& s) {
  if (rank != root) return;
  // The line's own blank, then " Timestep # ". x index 50 of local row 2:
  // element 1074 (1-based) in the standard run.
  line(" Timestep # " + std::to_string(s.clock.step()) +
       " Model time: " + num(s.clock.console_time()) + " val: " + num(s.state.uh[nx + 49]));
}

void shut_down(RunState& s) {
  ifft1(s.state.uh, u);
  ifft1(s.state.vh, v);
  ifft1(s.state.rhoh, rho);
  ifft1(s.state.ph, p);
  if (rank == root) {
    tfinish = processor_seconds();
    telapsed = tfinish - tstart;
    line("***Total Elapsed Time***: " + num(telapsed));
  }
  std::fflush(stdout);
  // Let go while MPI still runs: a launcher may count the run ended once every process has
  // finalised.
  release_hold();
  dest_fftw_plans();
  ierr = MPI_Finalize();
}

int run(int argc, char** argv, StepFunction step, int diagnostics_every_given) {
  start_mpi(&argc, &argv);
  // From here a stop signal waits for a step boundary; the time budget counts from here too.
  catch_stop_signals();
  const double started_at = MPI_Wtime();
  // --- the command line, on any process count, and where the run starts
  CommandLine command = parse_parameters(argc, argv);
  if (command.outcome == CommandLine::run && !command.operands.empty()) {
    command.outcome = CommandLine::refused;
    command.message = "***" + command.operands.front() +
                      ": unexpected argument (the options start with --; --help lists them)***";
  }
  // Every process read the same line, so every one ends here alike.
  if (command.outcome == CommandLine::help) {
    if (rank == root) {
      line("Usage: mpiexec -n " + std::to_string(procs) +
           " $(scripts/mpiexec-flags) build/stratflow [options]");
      line("       build/stratflow --help: this list, on one process without mpiexec");
      std::fputs(parameters_help().c_str(), stdout);
      line("A run takes as many processes as mpiexec -n starts, where they share the grid's rows");
      line("and columns evenly: " + process_counts(nx, ny) + " for " + std::to_string(nx) + " x " +
           std::to_string(ny) + ".");
      line("Each process holds about 29 blocks of 8*NX*NY/P bytes and 30 MiB more (30 blocks with");
      line("--scheme consistent, 2.5 more with --fields): 88 MiB for 1024 x 1024 on 4 processes");
      line("(docs/running.md).");
    }
    std::fflush(stdout);
    ierr = MPI_Finalize();
    return exit_complete;
  }
  if (command.outcome == CommandLine::refused) {
    if (rank == root) line(command.message);
    return end_agreed(exit_usage);
  }
  // --- a run: on the grid the command line gives, if the launch's processes can share it
  set_domain(command.params.nx, command.params.ny, command.params.lx, command.params.ly);
  if (!processes_fit(command.params)) return refusal;
  init_fftw_plans();
  if (diagnostics_every_given != from_command_line)
    command.params.diagnostics_every = diagnostics_every_given;
  const Parameters& p = command.params;
  const int diagnostics_every = p.diagnostics_every;
  const std::vector<std::string> stated = stated_options(command);
  // --- a file to start from is read and judged before any file is made
  if (!p.resume && !prepare_initial(p)) {
    dest_fftw_plans();
    return end_agreed(exit_usage);
  }
  // --- the state, the workspace and the scheme's work, made before any file is
  std::optional<RunState> made = made_run_state(p);
  if (!made) {
    dest_fftw_plans();
    return end_agreed(exit_no_space);
  }
  // --- one run per directory: the hold comes before any file is read or touched
  if (const HoldOutcome hold = take_hold(); hold != HoldOutcome::taken) {
    dest_fftw_plans();
    return end_agreed(hold == HoldOutcome::held ? exit_held : exit_output);
  }
  // --- what stands in the way of the run's files, refused before any of them is touched
  if (std::string problem = in_the_way(p); agreed_problem(problem)) {
    if (p.resume)
      cannot_resume(rank == root ? problem : "");
    else if (rank == root)
      line("***" + problem + "***");
    release_hold();
    dest_fftw_plans();
    return end_agreed(p.resume ? exit_no_resume : exit_output);
  }
  int resumed = 0;  // the step a resumed run carries on after
  std::optional<RunState> started =
      p.resume ? resume_run(std::move(*made), resumed, p, stated, diagnostics_every)
               : start_run(std::move(*made), p, stated);
  made.reset();
  if (!started) return exit_no_space;
  if (p.resume && resumed == 0) return exit_no_resume;
  if (p.resume && resumed < 0) return exit_no_space;
  RunState& s = *started;
  // --- diagnostics: a new file from the initial state, or a resumed run's
  // file from its step on
  DiagnosticsFile diagnostics;
  const bool diagnosing = diagnostics_every > 0;
  if (diagnosing) {
    if (resumed == 0)
      create_diagnostics_file(diagnostics, diagnostics_every, p);
    else
      continue_diagnostics_file(diagnostics, diagnostics_every, resumed, p);
    if (resumed % diagnostics_every == 0) record_diagnostics(s, diagnostics);
  } else if (resumed == 0 && rank == root) {
    // An earlier run's diagnostics.nc would be read as this run's, by stratflow-post too.
    std::remove(files::diagnostics);
  }
  // ---
  int status = exit_complete;
  bool cfl_said = false;  // the CFL warning comes once a run
  StopClock budget(p.wall_time, started_at);
  int stopped = stop_none;  // why the run stopped before its end
  budget.steps_begin(MPI_Wtime());
  for_steps(resumed, p.steps, [&](int tt) {
    // The clock stands at the end of the step made: tt.
    s.clock.advance();
    step(s.state, ik, s.clock, s.ws, s.work);
    const bool snapshot_step = tt % p.snapshot_every == 0;
    const bool finite = !snapshot_step || snapshot(s, tt / p.snapshot_every);
    // After the snapshot, whose transforms the next step starts from; before
    // the progress line, so that this step's record is in the file when it shows.
    if (diagnosing && tt % diagnostics_every == 0) {
      const Figures f = record_diagnostics(s, diagnostics);
      // Past 1 the explicit transport moves values by more than a cell per
      // step; the run goes on, and the blow-up stop catches what follows.
      if (rank == root && !cfl_said && f.cfl > 1.0) {
        line("***The CFL number is " + num(static_cast<float>(f.cfl)) + " after step " +
             std::to_string(tt) + ", above 1: the run goes on, but may become unstable***");
        std::fflush(stdout);
        cfl_said = true;
      }
    }
    if (snapshot_step) {
      progress_line(s);
      if (!finite && rank == root)
        line("***Density is not finite after step " + std::to_string(tt) +
             ": the run stops here***");
      std::fflush(stdout);
      // Going on would only spend hours on NaNs; the record just written shows where.
      if (!finite) status = exit_blown_up;
    }
    // --- after the snapshot, so that the checkpoint carries on from its records
    if (status != exit_complete) return false;
    const bool due = checkpoint_due(tt, p);
    double checkpoint_seconds = 0.0;
    if (due) {
      const double begun = MPI_Wtime();
      write_checkpoint(s.state.blocks(), tt, p);
      checkpoint_seconds = MPI_Wtime() - begun;
      budget.checkpoint_took(checkpoint_seconds);
    }
    // --- the step boundary: every process stops here, or none. After the last
    // step the run is done, whatever came.
    if (tt == p.steps) return true;
    // The hold is looked at after each snapshot and checkpoint: once it is removed or
    // replaced, another run may come in and write these files too.
    stopped = agree_to_stop(budget, MPI_Wtime(), checkpoint_seconds, snapshot_step || due);
    budget.boundary(MPI_Wtime(), checkpoint_seconds);
    if (stopped == stop_none) return true;
    if (!due) write_checkpoint(s.state.blocks(), tt, p);
    if (rank == root)
      line((stopped & stop_hold_lost)
               ? hold_lost_line(stopped, tt)
               : "***Stopped after step " + std::to_string(tt) + " (" +
                     stop_reason(stopped, p.wall_time) + "): resume with --resume***");
    std::fflush(stdout);
    status = (stopped & stop_hold_lost) ? exit_held : exit_stopped;
    return false;
  });
  if (diagnosing) close_diagnostics_file(diagnostics);
  if (p.keep_checkpoint) {
    // Kept so that --resume --steps can carry the run on; the one of the last step, once
    // every process's is whole, replaces the older ones.
    if (status == exit_complete && resumed < p.steps)
      write_checkpoint(s.state.blocks(), p.steps, p);
  } else if (status != exit_stopped && status != exit_held) {
    // A run that ended by itself needs no checkpoint: its files hold all it made.
    // A stopped one carries on from its last.
    remove_checkpoints(rank);
  }
  shut_down(s);
  return status;
}

}  // namespace strat
