// The check that a run's output files fit before any is made: the processes
// share their filesystem's free space, old files give their room back, and
// every process comes to the same verdict. The free space is given, not read.
#include <gtest/gtest.h>
#include <mpi.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "output.hpp"
#include "support.hpp"

using namespace strat;
using strat::testing::all_ranks;
namespace fs = std::filesystem;

namespace {

constexpr int records = 3;
constexpr std::uint64_t plenty = std::uint64_t{1} << 62;

// Every process in one fresh directory, as a run's processes are.
class OutputSpace : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    char dir[] = "/tmp/stratflow-space-XXXXXX";
    if (rank == 0 && !mkdtemp(dir)) std::abort();
    MPI_Bcast(dir, sizeof dir, MPI_CHAR, 0, MPI_COMM_WORLD);
    dir_ = dir;
    fs::current_path(dir_);
  }
  void TearDown() override {
    MPI_Barrier(MPI_COMM_WORLD);
    fs::current_path(old_);
    if (rank == 0) fs::remove_all(dir_);
  }

  // The refusal for need and free bytes.
  static std::string refusal(std::uint64_t need, std::uint64_t free) {
    return "***No room for the output files: they need " + std::to_string(need) +
           " more bytes on the filesystem of the working directory, which has " +
           std::to_string(free) + " free (each file holds " + std::to_string(records) +
           " records of " + std::to_string(static_cast<std::uint64_t>(nx) * rows * 4) +
           " bytes)***";
  }

 private:
  fs::path old_, dir_;
};

TEST_F(OutputSpace, EveryProcessAgreesOnWhetherAllFilesFit) {
  const std::uint64_t file = netcdf_file_bytes(records);
  const std::uint64_t all = file * nproc;
  struct Case {
    const char* name;
    std::function<std::uint64_t(int)> free;  // of each rank
    std::string want;                        // the same on every process
  };
  const Case cases[] = {
      {"room for every file, to the byte", [&](int) { return all; }, ""},
      {"one byte short", [&](int) { return all - 1; }, refusal(all, all - 1)},
      // The processes write into one directory: one file's room is not enough (on one process
      // it is all).
      {"room for one file", [&](int) { return file; }, nproc > 1 ? refusal(all, file) : ""},
      // The last process alone is short; the others must not go on to make theirs.
      {"the last process short", [&](int r) { return r == nproc - 1 ? std::uint64_t{0} : plenty; },
       refusal(all, 0)},
      // (On one process no one is short.)
      {"the lowest short process speaks", [&](int r) { return r == 0 ? plenty : std::uint64_t(r); },
       nproc > 1 ? refusal(all, 1) : ""},
  };
  for (const Case& c : cases) {
    const std::string got = output_space_problem(records, c.free(rank));
    EXPECT_TRUE(all_ranks(got == c.want)) << c.name << " on rank " << rank << ": " << got;
  }
  // Nothing was made.
  EXPECT_TRUE(all_ranks(fs::is_empty(".")));
}

TEST_F(OutputSpace, OldFilesGiveTheirRoomBack) {
  // Each process's file of an earlier run, every block written (with values a
  // compressing filesystem cannot shrink).
  const std::uint64_t old_file = netcdf_file_bytes(records);
  {
    std::mt19937 gen(rank);
    std::vector<char> bytes(old_file);
    for (char& b : bytes) b = static_cast<char>(gen());
    std::ofstream out(netcdf_file_name(rank), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  MPI_Barrier(MPI_COMM_WORLD);
  // The same files again take no more room.
  EXPECT_TRUE(all_ranks(output_space_problem(records, 0).empty()));
  // Longer files take only what they add.
  const std::uint64_t longer = netcdf_file_bytes(2 * records);
  EXPECT_TRUE(all_ranks(output_space_problem(2 * records, (longer - old_file) * nproc).empty()));
  EXPECT_TRUE(all_ranks(!output_space_problem(2 * records, 0).empty()));
}

}  // namespace
