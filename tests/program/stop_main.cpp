// The program, killed the hard way at a chosen point for the resume tests.
//   STRATFLOW_STOP="RANK STEP"         process RANK kills itself (SIGKILL) as step STEP begins;
//   STRATFLOW_STOP_RENAME="RANK STEP"  it kills itself when its checkpoint of step STEP is
//                                      written and flushed but not yet renamed.
// Linked with --wrap=rename, so that the checkpoint's rename comes here first.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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

void stopping_step(Block& uh, Block& vh, Block& rhoh, Block& ph, const Block& ik,
                   const Tendencies& t, bool euler, Workspace& ws) {
  if (chosen("STRATFLOW_STOP", tt)) raise(SIGKILL);
  time_step(uh, vh, rhoh, ph, ik, t, euler, ws);
}

}  // namespace

extern "C" int __real_rename(const char* from, const char* to);

extern "C" int __wrap_rename(const char* from, const char* to) {
  if (chosen("STRATFLOW_STOP_RENAME", tt) && std::string(to) == checkpoint_name(rank, tt))
    raise(SIGKILL);
  return __real_rename(from, to);
}

int main(int argc, char** argv) { return strat::run(argc, argv, stopping_step); }
