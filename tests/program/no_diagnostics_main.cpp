// The program as a build with STRATFLOW_DIAG_FREQ=0 makes it: the same run loop
// and time step, with no diagnostics and no diagnostics.nc.
#include "run.hpp"

int main(int argc, char** argv) { return strat::run(argc, argv, strat::program_step, 0); }
