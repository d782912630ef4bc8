// mirror: the initial state and its mirror image under each scheme, the one's end against the
// mirror image of the other's.
#include <mpi.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "measure.hpp"
#include "numerics/init.hpp"
#include "parallel/fft.hpp"

using namespace strat;
using namespace strat::defaults;  // the standard run's physics, which it measures

namespace measure {
namespace {

// Row g (1-based) of the whole grid to row n+1-g, in physical space: the blocks
// of rank r and nproc-1-r change places and their rows turn over.
void turn_over(Block& f) {
  auto other = std::make_unique<Block>();
  const int partner = nproc - 1 - rank;
  if (partner == rank)
    *other = f;
  else
    ierr = MPI_Sendrecv(f.data(), bs, MPI_COMPLEX, partner, 7, other->data(), bs, MPI_COMPLEX,
                        partner, 7, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  for (int j = 0; j < rows; ++j)
    std::copy(other->data() + (rows - 1 - j) * nx, other->data() + (rows - j) * nx,
              f.data() + j * nx);
}

// The mirror image of a state in physical space: y -> the other wall, v -> -v,
// rho - 1 -> 1 - rho.
void mirror(Block& uf, Block& vf, Block& rf) {
  turn_over(uf);
  turn_over(vf);
  turn_over(rf);
  for (cf& z : vf) z = -z;
  for (cf& z : rf) z = cf{2.0f, 0.0f} - z;
}

// The standard initial state and its mirror image, each run for the steps: the
// one's end against the mirror image of the other's.
void mirror_part(int steps) {
  say("\n== The program's initial state and its mirror image (y to the other wall, v -> -v,\n"
      "   rho - 1 -> 1 - rho), %d steps each: the largest difference between the one and the\n"
      "   mirror image of the other, against the largest value\n\n"
      "      scheme      u: difference / largest      v                        rho - 1\n",
      steps);
  auto buffers = std::make_unique<std::array<Block, 6>>();
  auto& b = *buffers;
  for (Scheme sc : schemes) {
    Parameters p;
    p.scheme = sc;
    Flow a(p), m(p);
    initialization(u, v, rho, ik, x, y, p);
    b[0] = u, b[1] = v, b[2] = rho;
    mirror(b[0], b[1], b[2]);
    fft1(u, a.state->uh);
    fft1(v, a.state->vh);
    fft1(rho, a.state->rhoh);
    fft1(b[0], m.state->uh);
    fft1(b[1], m.state->vh);
    fft1(b[2], m.state->rhoh);
    a.steps(1, steps);
    m.steps(1, steps);
    ifft1(a.state->uh, b[0]);
    ifft1(a.state->vh, b[1]);
    ifft1(a.state->rhoh, b[2]);
    ifft1(m.state->uh, b[3]);
    ifft1(m.state->vh, b[4]);
    ifft1(m.state->rhoh, b[5]);
    mirror(b[3], b[4], b[5]);
    double diff[3] = {}, top[3] = {};
    for (int f = 0; f < 3; ++f)
      for (int e = 0; e < bs; ++e) {
        const double one = b[f][e].real() - (f == 2 ? 1.0 : 0.0);
        const double other = b[f + 3][e].real() - (f == 2 ? 1.0 : 0.0);
        diff[f] = std::max(diff[f], std::abs(one - other));
        top[f] = std::max(top[f], std::abs(one));
      }
    for (int f = 0; f < 3; ++f) diff[f] = max_all(diff[f]), top[f] = max_all(top[f]);
    say("  %10s   %.3e / %.3e = %.1e   %.3e / %.3e = %.1e   %.3e / %.3e = %.1e\n", scheme_label(sc),
        diff[0], top[0], diff[0] / top[0], diff[1], top[1], diff[1] / top[1], diff[2], top[2],
        diff[2] / top[2]);
  }
}

}  // namespace

void mirror(const Settings&) { mirror_part(200); }

}  // namespace measure
