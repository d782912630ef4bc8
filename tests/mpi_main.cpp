// Entry of the distributed tests: MPI around GoogleTest; rank 0 lists progress, every rank
// reports its own failures. The grid is the build's, or the one STRATFLOW_TEST_GRID=N (N x N) or
// NX,NY names; the launch's process count shares its rows and columns, as a run's does
// (grid_problem).
// Usage: [STRATFLOW_TEST_GRID=N|NX,NY] mpiexec -n P test_mpi [GoogleTest flags]
#include <gtest/gtest.h>
#include <mpi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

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

// The grid STRATFLOW_TEST_GRID names, "N" (N x N) or "NX,NY", or the build's without it;
// {0, 0} when it names none.
std::pair<int, int> chosen_grid() {
  const char* text = std::getenv("STRATFLOW_TEST_GRID");
  if (!text) return {STRATFLOW_N, STRATFLOW_N};
  const std::string value = text;
  const std::size_t comma = value.find(',');
  const auto whole = [](const std::string& digits) {
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != digits.npos)
      return 0;
    return std::stoi(digits);
  };
  if (comma == std::string::npos) return {whole(value), whole(value)};
  return {whole(value.substr(0, comma)), whole(value.substr(comma + 1))};
}

// The box STRATFLOW_TEST_BOX names, "LX,LY" (LY 0: the standard box's form), or the standard
// box without it.
std::pair<float, float> chosen_box() {
  const char* text = std::getenv("STRATFLOW_TEST_BOX");
  float period = strat::two_pi, walls = 0.0f;
  if (text && std::sscanf(text, "%f,%f", &period, &walls) != 2) return {0.0f, 0.0f};
  return {period, walls};
}

}  // namespace

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  MPI_Comm_rank(MPI_COMM_WORLD, &strat::rank);
  MPI_Comm_size(MPI_COMM_WORLD, &strat::nproc);
  ::testing::InitGoogleTest(&argc, argv);
  // The grid, its rows shared by the launch's processes, before any test makes a block (the
  // tests' constants are formed from the grid when they are asked for).
  const auto [x_points, y_points] = chosen_grid();
  const char* problem = x_points == 0 || y_points == 0
                            ? "STRATFLOW_TEST_GRID names no grid (N, or NX,NY)"
                            : strat::grid_problem(x_points, y_points, strat::nproc);
  if (*problem != '\0') {
    if (strat::rank == 0)
      std::fprintf(stderr, "test_mpi: the grid cannot be shared by %d processes: %s\n",
                   strat::nproc, problem);
    MPI_Finalize();
    return 2;
  }
  const auto [period, walls] = chosen_box();
  if (!(period > 0.0f)) {
    if (strat::rank == 0)
      std::fprintf(stderr, "test_mpi: STRATFLOW_TEST_BOX names no box (LX,LY)\n");
    MPI_Finalize();
    return 2;
  }
  strat::set_domain(x_points, y_points, period, walls);
  strat::set_processes(strat::nproc);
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
