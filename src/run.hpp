// The run loop: start-up or resumption, the steps with their snapshots, diagnostics, progress lines
// and checkpoints, and shutdown.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "checkpoint.hpp"
#include "common/def.hpp"
#include "common/model_time.hpp"
#include "common/options.hpp"
#include "common/parameters.hpp"
#include "common/state.hpp"
#include "fields.hpp"
#include "numerics/scheme.hpp"
#include "numerics/scheme_step.hpp"
#include "numerics/workspace.hpp"

namespace strat {

// Exit statuses of a run.
constexpr int exit_complete = 0;
constexpr int exit_refused = 1;    // a process count the grid cannot be split into
constexpr int exit_output = 2;     // a NetCDF call failed (output.hpp)
constexpr int exit_blown_up = 3;   // the density stopped being finite
constexpr int exit_usage = 4;      // an argument the program does not take (options.hpp)
constexpr int exit_no_resume = 5;  // --resume found nothing it can carry on from
constexpr int exit_no_space = 6;  // the output files would not fit where they are made (output.hpp)
constexpr int exit_stopped = 7;   // stopped early (signal, --wall-time) with a checkpoint of the
                                  // last step done: --resume carries on (stopping.hpp)
constexpr int exit_held = 8;      // another run holds the working directory (hold.hpp), or the
                                  // hold was removed or replaced while this one ran, which then
                                  // stopped with a checkpoint as for exit_stopped

// A time step as the run loop calls it, a scheme's step's signature (step.hpp):
// the clock stands at the end of the step it makes, clock.step() 1 on a run's
// first. The program's is program_step.
using StepFunction = SchemeStep;

// The step of the run's scheme, the one whose work this is, through the table
// of schemes (scheme.hpp).
void program_step(State& s, const Block& ik, const Clock& clock, Workspace& ws, SchemeWork& work);

// A run's state, the workspace and the scheme's work its steps work in, all
// made once, from the run's parameters, where the run starts, before any file
// is made; they live as long as this object (past shut_down). And the run's
// clock.
class RunState {
  std::unique_ptr<State> state_;
  std::unique_ptr<Workspace> ws_;
  std::unique_ptr<SchemeWork> work_;
  std::unique_ptr<FieldWork> fields_;

 public:
  explicit RunState(const Parameters& p);

  const Parameters params;  // the run's physics and length
  State& state;             // what the steps carry from one to the next, all zeros at first
  Workspace& ws;            // the buffers the schemes share, with the run's coefficients
  SchemeWork& work;         // the run's scheme's own (scheme.hpp)
  // The run's clock (model_time.hpp): the steps taken and the model time they
  // make, from the step the run starts after (a resumed run's, its checkpoint's).
  // The run loop moves it on before each step; the step, the progress line, the
  // diagnostics' time axis and the checkpoints read it.
  Clock clock;
  FieldWork* fields;  // what the snapshots' other fields are formed in; null when the
                      // run writes the density alone
};

// Calls each(step) for step = after + 1, ..., last in turn, as long as it
// returns true. The counter never goes past last, so a run as long as an int
// can count ends after its last step.
template <class Each>
void for_steps(int after, int last, Each each) {
  for (int step = after; step < last;)
    if (!each(++step)) return;
}

// Starts MPI: this process's rank and the process count (def.hpp), nothing else.
void start_mpi(int* argc, char*** argv);

// Refuses a process count other than the build's on every process, with the line
// ` ***Number of processors must divide evenly into n***` (or, for a block size that does
// not match, ` ***block size is not correct***`), and ends the launch with status 1
// (end_agreed). Then makes the grid fields and the diagnostics' work, once the blocks of a run
// with parameters p fit in every process's memory (memory_problem, memory.hpp) and every
// process made them; otherwise rank 0 prints ` ***Cannot allocate the run's blocks: …***` and
// the launch ends with status 6. Returns false after a refusal, where end_agreed returns.
// Collective.
bool processes_fit(const Parameters& p = Parameters{});

// start_mpi, processes_fit, then the transform plans. Returns false after a refusal.
bool start_processes(int* argc, char*** argv);

// Ends the launch with status once every process has come to the same refusal with it and
// printed its lines: after a barrier, so that every line is written, rank 0 asks the launcher
// through PMIx to end the job with status (PMIx_Abort), which Open MPI's mpiexec does at once
// and without a notice of its own; the processes wait for it. (A process that only returned
// the status would have mpiexec print 11 lines about a non-zero exit under the refusal's one.)
// Returns status, MPI finalised, only where there is no launcher to ask: one process started
// without mpiexec, or a build without PMIx. Collective.
int end_agreed(int status);

// The lines that follow the banner of a run with command line c: "* What it sets: value" for
// each option whose value differs from its default (departures) and that the banner's own
// lines do not state; none for the standard run.
std::vector<std::string> stated_options(const CommandLine& c);

// The start of a run with parameters p after start_processes: its state and
// workspace; a refusal when the processes' output files would not fit where
// they are made (output.hpp); the banner (rank 0, which also starts its
// processor clock) with the lines stated after it, this process's output file,
// the initial fields, a barrier, and their transforms into the state. Empty after
// a refusal: rank 0 printed why, no file was made or removed, the launch is ended
// (end_agreed, status 6). Collective.
std::optional<RunState> start_run(const Parameters& p, const std::vector<std::string>& stated = {});
// The same with the state made already (the program's run makes it before its hold).
std::optional<RunState> start_run(RunState made, const Parameters& p,
                                  const std::vector<std::string>& stated);

// The start of a resumed run with parameters p after start_processes, instead
// of start_run: the state of the newest checkpoint that is whole on every
// process and was made with the same parameters, the output files checked, both
// before anything is printed or written; then the banner with the lines stated
// after it, and rank 0's line saying where the run resumes. Sets step, and the
// clock, to the step it carries on after; step 0 when it cannot resume: rank 0
// printed why, every file is as it was, the launch is ended (end_agreed, status 5); step -1
// when the output files carried on to another length would not fit (output_space_problem,
// asked before any file is touched): likewise, status 6. The output files must be the ones
// the checkpoints were written beside (output_tie_problem, checkpoint.hpp), and with
// diagnostics_every > 0, diagnostics.nc must hold the records before the resume point
// (diagnostics_resume_problem, diagnostics_file.hpp). Collective.
RunState resume_run(int& step, const Parameters& p, const std::vector<std::string>& stated = {},
                    int diagnostics_every = diag_freq);
// The same with the state made already.
RunState resume_run(RunState made, int& step, const Parameters& p,
                    const std::vector<std::string>& stated, int diagnostics_every);

// Writes the density after step t as record t/snapshot_every and carries on
// from the transform of that physical density; then the run's other fields (fields.hpp), from
// copies of the state. Returns whether the density's record is finite on every process.
// Collective.
bool snapshot(RunState& s, int record);

// Rank 0's progress line after the snapshot of the clock's step, with the
// model time in the clock's console form (Clock::console_time).
void progress_line(const RunState& s);

// Transforms the state back, prints rank 0's elapsed processor time, lets the
// hold on the directory go (hold.hpp), destroys the plans and finalises MPI.
void shut_down(RunState& s);

// The whole run with the parameters of its command line: every step in turn
// (with --resume, those after the newest checkpoint), a snapshot and a progress
// line every snapshot_every steps, a checkpoint every checkpoint_every steps
// before the last; stops after a snapshot that is not finite. A run that ends
// by itself removes its checkpoints. Rank 0 writes diagnostics.nc
// (diagnostics_file.hpp), with the run's parameters, with the initial state (a
// resumed run: from the record of its step on) and every --diagnostics-every
// steps, after the snapshot, if any, and before the progress line; with 0 there
// is no such file, and a new run removes one an earlier run left. diagnostics_every, when
// not from_command_line, takes the place of --diagnostics-every (the build without
// diagnostics of the tests gives 0). --help prints
// the options instead (rank 0, on any process count, status 0); a command line that
// parse_parameters refuses, a process count other than the build's, or output files
// that would not fit (start_run), end the run at once, rank 0 printing why (every
// process, for the count), before any file is made: an agreed refusal (end_agreed).
// Returns the exit status.
constexpr int from_command_line = -1;
int run(int argc, char** argv, StepFunction step = program_step,
        int diagnostics_every = from_command_line);

}  // namespace strat
