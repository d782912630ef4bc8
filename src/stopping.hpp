// Stopping a run cleanly before its end: on SIGTERM or SIGUSR1, or when its time budget
// (--wall-time) would not hold another step and a checkpoint. The run loop asks at every step
// boundary; the processes agree, write a checkpoint of the step just done and end with
// status 7 (run.hpp), so that --resume carries on.
#pragma once

#include <string>

#include "common/def.hpp"
#include "common/options.hpp"

namespace strat {

// Why a run stops early, as bits: each process offers its own, and the run stops when any
// process offers any.
// stop_hold_removed and stop_hold_replaced: rank 0 found its hold on the directory (hold.hpp)
// gone or another's, so another run may be writing the same files.
enum StopCause : int {
  stop_none = 0,
  stop_sigterm = 1,
  stop_sigusr1 = 2,
  stop_budget = 4,
  stop_hold_removed = 8,
  stop_hold_replaced = 16,
  stop_hold_lost = stop_hold_removed | stop_hold_replaced,
};

// Makes SIGTERM and SIGUSR1 ask the run to stop at its next step boundary; a second one of
// either, before the run has stopped, ends the process at once with the signal's default
// action. Call once, early.
void catch_stop_signals();

// The stop signals received by this process so far, as StopCause bits.
int stop_signals();

// The run's clock for its time budget, kept on the root process: the program's start, the
// longest interval between step boundaries seen (snapshots and diagnostics included, a
// checkpoint's own time not), and the longest checkpoint.
class StopClock {
 public:
  // budget: seconds from start that the run must end within; 0 for none. start: the
  // program's start, on MPI_Wtime's clock.
  StopClock(double budget, double start) : budget_(budget), start_(start) {}

  double budget() const { return budget_; }

  // The steps begin (or a resumed run's steps) at now.
  void steps_begin(double now) { boundary_ = now; }

  // A checkpoint took seconds.
  void checkpoint_took(double seconds);

  // Whether, at now, the next step and a checkpoint after it would end past the budget:
  // the longest step so far (or the one that ends now, if longer) and the longest
  // checkpoint (or untimed_checkpoint_seconds before one) from now. checkpoint_seconds is
  // the time a checkpoint took since the last boundary, not counted as the step's.
  bool would_overrun(double now, double checkpoint_seconds) const;

  // The step boundary is passed at now; checkpoint_seconds as for would_overrun.
  void boundary(double now, double checkpoint_seconds);

 private:
  double budget_, start_;
  double boundary_ = 0.0;
  double longest_step_ = 0.0;
  double longest_checkpoint_ = -1.0;  // none timed yet
};

// The run's cause to stop at the step boundary now, the same on every process: this
// process's signals, with the root's verdict on the budget and, when check_hold (after a
// snapshot or a checkpoint), on its hold (hold_state). Collective.
int agree_to_stop(const StopClock& clock, double now, double checkpoint_seconds,
                  bool check_hold = false);

// The reason in rank 0's line: "signal SIGTERM", or the budget's.
std::string stop_reason(int cause, double budget);

// Rank 0's line for a run that stopped after step because its hold was lost (cause has
// stop_hold_removed or stop_hold_replaced).
std::string hold_lost_line(int cause, int step);

}  // namespace strat
