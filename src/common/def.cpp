// Definitions of the shared scalars, and the run's grid.
#include "common/def.hpp"

#include <vector>

namespace strat {

int rank = 0;
int nproc = 0;
int ierr = 0;
float tstart = 0.0f, tfinish = 0.0f, telapsed = 0.0f;

// Tries each count in ascending order and keeps those grid_problem accepts, so the text is empty
// when none fits. A 64 x 64 grid gives "1, 2, 4, 8 or 16": 32 processes would hold only 2 rows
// each.
std::string process_counts(int x_points, int y_points) {
  std::vector<int> counts;
  for (int p = 1; p <= max_procs && p <= y_points; ++p)
    if (grid_problem(x_points, y_points, p)[0] == '\0') counts.push_back(p);
  std::string text;
  for (std::size_t i = 0; i < counts.size(); ++i)
    text += (i == 0 ? "" : i + 1 == counts.size() ? " or " : ", ") + std::to_string(counts[i]);
  return text;
}

void set_processes(int processes) {
  // Reads nx and ny, so set_domain must come first. The divisions are exact only for a count
  // grid_problem accepts.
  procs = processes;
  rows = ny / processes;
  cols = nx / processes;
  bs = nx * rows;
}

void set_domain(int x_points, int y_points, float period, float wall_distance) {
  nx = x_points;
  ny = y_points;
  lx = period;
  ly = wall_distance;
  const Spacing s = spacing(x_points, y_points, period, wall_distance);
  kscale = s.kscale;
  dx = s.dx;
  dy = s.dy;
  dy2 = s.dy2;
  two_dy = s.two_dy;
  inv_dy2 = s.inv_dy2;
  two_dy2 = s.two_dy2;
}

}  // namespace strat
