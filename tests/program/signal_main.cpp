// The program with stop signals raised at a chosen step, and steps of a chosen length, for the
// stopping test:
//   STRATFLOW_SIGNAL="RANK STEP NAME..."  process RANK (-1: every process) raises each named
//                                         signal (TERM or USR1) in turn as step STEP begins;
//   STRATFLOW_STEP_SECONDS="S"            every step also sleeps S seconds, so that a time
//                                         budget runs out after a predictable number of steps.
// The steps themselves are the program's: a run stopped and resumed makes its files.
#include <signal.h>
#include <time.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "run.hpp"

namespace {

using namespace strat;

void signalled_step(State& s, const Block& ik, const Clock& clock, Workspace& ws,
                    SchemeWork& work) {
  const int step = static_cast<int>(clock.step());
  if (const char* value = std::getenv("STRATFLOW_SIGNAL")) {
    std::istringstream in(value);
    int at_rank = -2, at_step = -1;
    in >> at_rank >> at_step;
    std::string name;
    if ((at_rank == -1 || at_rank == rank) && at_step == step)
      while (in >> name) raise(name == "TERM" ? SIGTERM : SIGUSR1);
  }
  if (const char* value = std::getenv("STRATFLOW_STEP_SECONDS")) {
    const double seconds = std::atof(value);
    timespec pause{static_cast<time_t>(seconds),
                   static_cast<long>((seconds - static_cast<time_t>(seconds)) * 1e9)};
    while (nanosleep(&pause, &pause) != 0) {
    }
  }
  program_step(s, ik, clock, ws, work);
}

}  // namespace

int main(int argc, char** argv) { return strat::run(argc, argv, signalled_step); }
