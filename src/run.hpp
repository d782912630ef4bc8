// The run loop: start-up or resumption, the steps with their snapshots, diagnostics, progress lines and checkpoints, and shutdown.
#pragma once

#include "checkpoint.hpp"
#include "def.hpp"
#include "options.hpp"
#include "parameters.hpp"
#include "step.hpp"
#include "workspace.hpp"

namespace strat {

// Exit statuses of a run.
constexpr int exit_complete = 0;
constexpr int exit_refused = 1;     // a process count the grid cannot be split into
constexpr int exit_output = 2;      // a NetCDF call failed (output.hpp)
constexpr int exit_blown_up = 3;    // the density stopped being finite
constexpr int exit_usage = 4;       // an argument the program does not take (options.hpp)
constexpr int exit_no_resume = 5;   // --resume found nothing it can carry on from

// A time step as the run loop calls it; the program's is time_step.
using StepFunction = void (*)(Block& uh, Block& vh, Block& rhoh, Block& ph, const Block& ik,
                              const Tendencies& t, bool euler, Workspace& ws);

// What a run carries from step to step, and what it works in.
struct RunState {
  Block& uh;  // the state, in row-Fourier space
  Block& vh;
  Block& rhoh;
  Block& ph;
  Tendencies kept;  // the transport's tendencies (init's scratch blocks)
  Workspace& ws;
  Parameters params;  // the run's physics and length
};

// The blocks of the state in a checkpoint's order (checkpoint.hpp).
StateBlocks state_blocks(RunState& s);

// Starts MPI and makes the transform plans; then refuses a process count
// other than the build's with the defined line on every process. Returns
// false, MPI finalised, after a refusal.
bool start_processes(int* argc, char*** argv);

// The start of a run with parameters p after start_processes: the banner (rank
// 0, which also starts its processor clock), this process's output file, the
// initial fields, a barrier, and their transforms into the state. The driver's
// blocks and workspace, valid until shut_down.
RunState start_run(const Parameters& p);

// The start of a resumed run with parameters p after start_processes, instead
// of start_run: the state of the newest checkpoint that is whole on every
// process and was made with the same parameters, the output files checked, both
// before anything is printed or written; then the banner and rank 0's line
// saying where the run resumes. Sets step to the step it carries on after; 0
// when it cannot resume: rank 0 printed why, every file is as it was, MPI is
// finalised. Collective.
RunState resume_run(int& step, const Parameters& p);

// Writes the density after step tt as record tt/snapshot_every and carries on
// from the transform of that physical density. Returns whether the record is
// finite on every process. Collective.
bool snapshot(RunState& s, int record);

// Rank 0's progress line after the snapshot of step tt: the model time is tt*dt.
void progress_line(const RunState& s);

// Transforms the state back, prints rank 0's elapsed processor time, destroys
// the plans and finalises MPI.
void shut_down(RunState& s);

// The whole run with the parameters of its command line: every step in turn
// (with --resume, those after the newest checkpoint), a snapshot and a progress
// line every snapshot_every steps, a checkpoint every checkpoint_every steps
// before the last; stops after a snapshot that is not finite. A run that ends
// by itself removes its checkpoints. Rank 0 writes diagnostics.nc
// (diagnostics.hpp), with the run's parameters, with the initial state (a
// resumed run: from the record of its step on) and every diagnostics_every
// steps, after the snapshot, if any, and before the progress line; with 0 there
// is no such file, and a new run removes one an earlier run left. --help prints
// the options instead; a command line that parse_parameters refuses ends the
// run at once, rank 0 printing why, before any file is made. Returns the exit status.
int run(int argc, char** argv, StepFunction step = time_step, int diagnostics_every = diag_freq);

}  // namespace strat
