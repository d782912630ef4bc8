// What a run's blocks take on each process, and whether the machine has room for them.
#pragma once

#include <cstddef>
#include <string>

#include "common/parameters.hpp"

namespace strat {

// The field blocks a run makes on each process, each of 8*nx*ny/processes bytes, and the
// memory they and the rest of the process take.
struct RunMemory {
  double blocks;        // the blocks made, counted in whole blocks (a real block is half of one)
  std::size_t bytes;    // the blocks as allocated, with the rest of the process
  std::size_t to_come;  // of bytes, what comes after MPI has started: the blocks and a margin
};

// The blocks a run with parameters p on `processes` processes makes (nx x ny from p, which the
// processes must share): the state (10), the grid fields (5 blocks and 3 real ones), the
// workspace's exchange blocks (11, each in whole 2 MiB pages) and the transport's edge spectra
// (5), the diagnostics' density (a real block), the snapshot's temporary (a real block); the
// consistent scheme's projection vectors (a real block); the other fields' buffers of --fields
// (2 blocks and a real one). And the rest of a process: the program, its libraries and MPI's
// buffers, about 32 MiB.
RunMemory run_memory(const Parameters& p, int processes);

// Why this process cannot hold the blocks of a run with parameters p on the launch's processes
// (the grid set: set_grid), or empty: more than the address-space limit leaves (ulimit -v), or
// more than the machine's available memory gives each of the launch's processes on it. The
// sentence names the grid, the process count and the need per process. Collective (the
// processes of each machine count themselves).
std::string memory_problem(const Parameters& p);

// The sentence of a process that could not allocate the blocks of a run with parameters p.
std::string allocation_failed(const Parameters& p);

}  // namespace strat
