// The stop signals, the time budget and the processes' agreement on both.
#include "stopping.hpp"

#include <mpi.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>

#include "common/files.hpp"
#include "hold.hpp"

namespace strat {
namespace {

// Written only by the handler, read by the run loop.
volatile sig_atomic_t received = 0;

extern "C" void on_stop_signal(int signal_number) {
  if (received != 0) {
    // The second: the run is already stopping, or was asked to; whoever sends another wants
    // it over now. Its checkpoints are only ever renamed whole, so the last one still serves.
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
    return;
  }
  received = received | (signal_number == SIGTERM ? stop_sigterm : stop_sigusr1);
}

}  // namespace

void catch_stop_signals() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  // The handler only sets a flag: whatever it interrupted carries on.
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGUSR1, &action, nullptr);
}

int stop_signals() { return received; }

void StopClock::checkpoint_took(double seconds) {
  longest_checkpoint_ = std::max(longest_checkpoint_, seconds);
}

bool StopClock::would_overrun(double now, double checkpoint_seconds) const {
  if (budget_ <= 0.0) return false;
  const double step = std::max(longest_step_, now - boundary_ - checkpoint_seconds);
  const double checkpoint = longest_checkpoint_ < 0.0
                                ? std::max(untimed_checkpoint_seconds(), checkpoint_seconds)
                                : std::max(longest_checkpoint_, checkpoint_seconds);
  return now - start_ + step + checkpoint > budget_;
}

void StopClock::boundary(double now, double checkpoint_seconds) {
  longest_step_ = std::max(longest_step_, now - boundary_ - checkpoint_seconds);
  boundary_ = now;
}

int agree_to_stop(const StopClock& clock, double now, double checkpoint_seconds, bool check_hold) {
  int cause = stop_signals();
  if (rank == root && clock.would_overrun(now, checkpoint_seconds)) cause |= stop_budget;
  if (rank == root && check_hold) {
    const HoldState hold = hold_state();
    if (hold == HoldState::removed) cause |= stop_hold_removed;
    if (hold == HoldState::replaced) cause |= stop_hold_replaced;
  }
  ierr = MPI_Allreduce(MPI_IN_PLACE, &cause, 1, MPI_INT, MPI_BOR, MPI_COMM_WORLD);
  return cause;
}

std::string stop_reason(int cause, double budget) {
  if (cause & stop_sigterm) return "signal SIGTERM";
  if (cause & stop_sigusr1) return "signal SIGUSR1";
  char text[96];
  std::snprintf(text, sizeof text,
                "--wall-time %.10g s: another step and a checkpoint would not fit in it", budget);
  return text;
}

std::string hold_lost_line(int cause, int step) {
  const std::string hold = files::hold;
  return "***Stopped after step " + std::to_string(step) + ": " + hold +
         ((cause & stop_hold_removed) ? " was removed" : " was replaced") +
         " while this run held the directory, so another run may be writing its files; the "
         "checkpoint of step " +
         std::to_string(step) + " is kept (one run per directory)***";
}

}  // namespace strat
