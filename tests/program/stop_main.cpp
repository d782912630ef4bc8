// The program, killed the hard way at a chosen point for the resume tests.
//   STRATFLOW_STOP="RANK STEP"         process RANK kills itself (SIGKILL) as step STEP begins;
//   STRATFLOW_STOP_RENAME="RANK STEP"  it kills itself when its checkpoint of step STEP is
//                                      written and flushed but not yet renamed.
//   STRATFLOW_SLOW="MS"                every process sleeps MS milliseconds before each step, so
//                                      that a run is still running while another is started.
// Linked with --wrap=rename, so that the checkpoint's rename comes here first.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "checkpoint.hpp"
#include "run.hpp"

namespace {

using namespace strat;

// Whether the variable names this process and step.
bool chosen(const char* variable, int step) {
  const char* value = std::getenv(variable);
  int at_rank = -1, at_step = -1;
  return value && std::sscanf(value, "%d %d", &at_rank, &at_step) == 2 && at_rank == rank &&
         at_step == step;
}

// The step the run loop made last: a checkpoint written now is of this step.
int current_step = 0;

void stopping_step(State& s, const Block& ik, const Clock& clock, Workspace& ws, SchemeWork& work) {
  const int step = static_cast<int>(clock.step());
  current_step = step;
  if (chosen("STRATFLOW_STOP", step)) raise(SIGKILL);
  if (const char* slow = std::getenv("STRATFLOW_SLOW"))
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(slow)));
  program_step(s, ik, clock, ws, work);
}

}  // namespace

extern "C" int __real_rename(const char* from, const char* to);

extern "C" int __wrap_rename(const char* from, const char* to) {
  if (chosen("STRATFLOW_STOP_RENAME", current_step) &&
      std::string(to) == checkpoint_name(rank, current_step))
    raise(SIGKILL);
  return __real_rename(from, to);
}

int main(int argc, char** argv) { return strat::run(argc, argv, stopping_step); }
