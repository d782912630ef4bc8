// Blocking edge-row exchange ordered by rank parity.
#include "parallel/exchange.hpp"

#include <mpi.h>

namespace strat {
namespace {

constexpr int tag = 100;  // every edge-row message of the program carries it

}  // namespace

void exchange_rows(const Block& f, Row& lower_bc, Row& upper_bc) {
  const cf* first = f.data();
  const cf* last = f.data() + (bs - nx);
  // Send order follows rank parity, so blocking sends cannot deadlock: in each of
  // four phases every even rank is paired with at most one odd one.
  if (rank % 2 == 0) {
    if (rank == 0) {
      ierr = MPI_Send(last, nx, MPI_COMPLEX, rank + 1, tag, MPI_COMM_WORLD);
      ierr = MPI_Recv(upper_bc.data(), nx, MPI_COMPLEX, rank + 1, tag, MPI_COMM_WORLD,
                      MPI_STATUS_IGNORE);
    } else {
      ierr = MPI_Send(last, nx, MPI_COMPLEX, rank + 1, tag, MPI_COMM_WORLD);
      ierr = MPI_Send(first, nx, MPI_COMPLEX, rank - 1, tag, MPI_COMM_WORLD);
      ierr = MPI_Recv(lower_bc.data(), nx, MPI_COMPLEX, rank - 1, tag, MPI_COMM_WORLD,
                      MPI_STATUS_IGNORE);
      ierr = MPI_Recv(upper_bc.data(), nx, MPI_COMPLEX, rank + 1, tag, MPI_COMM_WORLD,
                      MPI_STATUS_IGNORE);
    }
  } else {
    if (rank == nproc - 1) {
      ierr = MPI_Recv(lower_bc.data(), nx, MPI_COMPLEX, rank - 1, tag, MPI_COMM_WORLD,
                      MPI_STATUS_IGNORE);
      ierr = MPI_Send(first, nx, MPI_COMPLEX, rank - 1, tag, MPI_COMM_WORLD);
    } else {
      ierr = MPI_Recv(lower_bc.data(), nx, MPI_COMPLEX, rank - 1, tag, MPI_COMM_WORLD,
                      MPI_STATUS_IGNORE);
      ierr = MPI_Recv(upper_bc.data(), nx, MPI_COMPLEX, rank + 1, tag, MPI_COMM_WORLD,
                      MPI_STATUS_IGNORE);
      ierr = MPI_Send(last, nx, MPI_COMPLEX, rank + 1, tag, MPI_COMM_WORLD);
      ierr = MPI_Send(first, nx, MPI_COMPLEX, rank - 1, tag, MPI_COMM_WORLD);
    }
  }
}

}  // namespace strat
