// Definitions of the shared scalars, and the run's grid.
#include "common/def.hpp"

namespace strat {

int rank = 0;
int nproc = 0;
int ierr = 0;
float tstart = 0.0f, tfinish = 0.0f, telapsed = 0.0f;

void set_grid(int points, int processes) {
  n = points;
  procs = processes;
  rows = points / processes;
  bs = points * rows;
  const Spacing s = spacing(points);
  dx = s.dx;
  dy = s.dy;
  dy2 = s.dy2;
  two_dy = s.two_dy;
  inv_dy2 = s.inv_dy2;
  two_dy2 = s.two_dy2;
}

}  // namespace strat
