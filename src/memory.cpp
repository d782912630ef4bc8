// The blocks a run makes on each process, counted from where they are made, and the room for them.
#include "memory.hpp"

#include <mpi.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "common/def.hpp"
#include "common/files.hpp"

namespace strat {
namespace {

constexpr std::size_t mib = std::size_t{1} << 20;
constexpr std::size_t large_page = std::size_t{2} << 20;  // the exchange blocks' pages
constexpr int exchange_blocks = 11;  // Workspace: 8 of its own, 3 the pressure's
// The rest of a process, measured: the program, FFTW, NetCDF and MPI with its buffers (resident
// about 30 MiB on 1 to 12 processes), and of it what comes after MPI has started.
constexpr std::size_t fixed_bytes = 32 * mib;
constexpr std::size_t later_bytes = 16 * mib;

// Blocks made in ordinary storage, beside the exchange blocks: the state (10), the grid fields
// (u, v, rho, p, ik and the real x, y, k), the transport's edge spectra (5), the diagnostics'
// density and the snapshot's temporary (real, half a block each).
constexpr double plain_blocks = 10 + 5 + 1.5 + 5 + 0.5 + 0.5;
constexpr double consistent_blocks = 0.5;  // the projection's correction vectors, ny*cols floats
constexpr double fields_blocks = 2.5;      // FieldWork: spectra, physical and the real values

std::string mebibytes(std::size_t bytes) { return std::to_string((bytes + mib - 1) / mib); }

// The value of a "Name: value kB" line of a /proc file, in bytes; 0 without one.
std::size_t proc_kib(const char* file, const char* name) {
  std::ifstream in(file);
  std::string key;
  std::size_t value = 0;
  while (in >> key) {
    if (key == name && in >> value) return value * 1024;
    in.ignore(1 << 12, '\n');
  }
  return 0;
}

std::string run_named(const Parameters& p, int processes, std::size_t bytes) {
  return std::to_string(p.nx) + " x " + std::to_string(p.ny) + " on " + std::to_string(processes) +
         (processes == 1 ? " process" : " processes") + " needs about " + mebibytes(bytes) +
         " MiB per process";
}

}  // namespace

RunMemory run_memory(const Parameters& p, int processes) {
  const std::size_t block = static_cast<std::size_t>(p.nx) * (p.ny / processes) * sizeof(cf);
  double blocks = plain_blocks + exchange_blocks;
  if (p.scheme == Scheme::consistent) blocks += consistent_blocks;
  if (p.fields != files::density_only) blocks += fields_blocks;
  const std::size_t exchange = (block + large_page - 1) / large_page * large_page;
  // Each exchange block is aligned to its pages: its address space may take a page more.
  const std::size_t made = static_cast<std::size_t>((blocks - exchange_blocks) * block) +
                           exchange_blocks * (exchange + large_page);
  return {blocks, made + fixed_bytes, made + later_bytes};
}

std::string memory_problem(const Parameters& p) {
  const RunMemory need = run_memory(p, nproc);
  const std::string head = "Cannot allocate the run's blocks: " + run_named(p, nproc, need.bytes);
  // The processes of this machine, which share its memory.
  MPI_Comm machine;
  int here = 1;
  ierr = MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, rank, MPI_INFO_NULL, &machine);
  ierr = MPI_Comm_size(machine, &here);
  ierr = MPI_Comm_free(&machine);
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const std::size_t used = proc_kib("/proc/self/status", "VmSize:");
    const std::size_t room = limit.rlim_cur > used ? limit.rlim_cur - used : 0;
    if (need.to_come > room)
      return head + ", and the address-space limit (ulimit -v) leaves " + mebibytes(room) + " MiB";
  }
  const std::size_t available = proc_kib("/proc/meminfo", "MemAvailable:");
  if (available != 0 && need.to_come > available / here)
    return head + ", and this machine has " + mebibytes(available) + " MiB available" +
           (here == 1 ? "" : " for its " + std::to_string(here) + " processes");
  return "";
}

std::string allocation_failed(const Parameters& p) {
  return "Cannot allocate the run's blocks: " + run_named(p, nproc, run_memory(p, nproc).bytes) +
         ", more than a process could allocate";
}

}  // namespace strat
