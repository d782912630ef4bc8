// Edge-row exchange with the neighbouring processes: two shifts, up then down.
#include "parallel/exchange.hpp"

#include <mpi.h>

namespace strat {
namespace {

constexpr int tag = 100;  // every edge-row message of the program carries it

}  // namespace

void exchange_rows(const Block& f, Row& lower_bc, Row& upper_bc) {
  const cf* first = f.data();
  const cf* last = f.data() + (bs - nx);
  // Beyond a wall there is no process: a send there goes nowhere and a receive from there
  // leaves its buffer as it was, so every count from one process up takes the same two calls.
  // Each call pairs its send with its receive, so neither waits on the other.
  const int below = rank > 0 ? rank - 1 : MPI_PROC_NULL;
  const int above = rank < nproc - 1 ? rank + 1 : MPI_PROC_NULL;
  ierr = MPI_Sendrecv(last, nx, MPI_COMPLEX, above, tag, lower_bc.data(), nx, MPI_COMPLEX, below,
                      tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  ierr = MPI_Sendrecv(first, nx, MPI_COMPLEX, below, tag, upper_bc.data(), nx, MPI_COMPLEX, above,
                      tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
}

}  // namespace strat
