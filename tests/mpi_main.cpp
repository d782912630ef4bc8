// Entry of the distributed tests: MPI around GoogleTest; rank 0 lists progress, every rank
// reports its own failures. The grid is the build's, or the one STRATFLOW_TEST_GRID=N names;
// the launch's process count shares its rows, as a run's does (processes_fit).
// Usage: [STRATFLOW_TEST_GRID=N] mpiexec -n P test_mpi [GoogleTest flags]
#include <gtest/gtest.h>
#include <mpi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/def.hpp"
#include "numerics/init.hpp"

namespace {

class FailurePrinter : public ::testing::EmptyTestEventListener {
  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    if (!result.failed()) return;
    std::printf("[rank %d] %s:%d: %s\n", strat::rank, result.file_name() ? result.file_name() : "?",
                result.line_number(), result.summary());
    std::fflush(stdout);
  }
};

// The grid STRATFLOW_TEST_GRID names, or the build's without it; 0 when it is no whole number.
int chosen_grid() {
  const char* text = std::getenv("STRATFLOW_TEST_GRID");
  if (!text) return strat::n;
  const std::string value = text;
  if (value.empty() || value.size() > 5 || value.find_first_not_of("0123456789") != value.npos)
    return 0;
  return std::stoi(value);
}

// The grid's points are formed before any other object of the program is made, the test
// files' constants at namespace scope among them (those made from the spacings); its rows
// wait for the process count (main). Until then another grid than the build's lies on one
// process.
struct EarlyGrid {
  int points = chosen_grid();
  EarlyGrid() {
    if (points > 0 && points != strat::n) strat::set_grid(points, 1);
  }
};
[[gnu::init_priority(101)]] const EarlyGrid early_grid;

}  // namespace

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  MPI_Comm_rank(MPI_COMM_WORLD, &strat::rank);
  MPI_Comm_size(MPI_COMM_WORLD, &strat::nproc);
  ::testing::InitGoogleTest(&argc, argv);
  // The grid's rows shared by the launch's processes, before any test makes a block.
  const int points = early_grid.points;
  const char* problem = points == 0 ? "STRATFLOW_TEST_GRID is no whole number of points"
                                    : strat::grid_problem(points, strat::nproc);
  if (*problem != '\0') {
    if (strat::rank == 0)
      std::fprintf(stderr, "test_mpi: the grid cannot be shared by %d processes: %s\n",
                   strat::nproc, problem);
    MPI_Finalize();
    return 2;
  }
  strat::set_grid(points, strat::nproc);
  strat::make_grid_fields();
  if (strat::rank != 0) {
    auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
    delete listeners.Release(listeners.default_result_printer());
    listeners.Append(new FailurePrinter);
  }
  const int failed = RUN_ALL_TESTS();
  int any = 0;
  MPI_Allreduce(&failed, &any, 1, MPI_INT, MPI_LOR, MPI_COMM_WORLD);
  MPI_Finalize();
  return any ? 1 : 0;
}
