// The driver: start-up, the time loop with its snapshots, and shutdown.
#include <mpi.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "def.hpp"
#include "fft.hpp"
#include "init.hpp"
#include "output.hpp"
#include "step.hpp"

using namespace strat;

namespace {

// The evolving state, in row-Fourier space.
Block uh, vh, rhoh, ph;

// Shortest text that reads back as the same float.
std::string num(float value) {
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  return std::string(buf, end);
}

std::string num(cf value) {
  std::string text("(");
  text.append(num(value.real())).append(",").append(num(value.imag())).append(")");
  return text;
}

float processor_seconds() { return static_cast<float>(std::clock()) / CLOCKS_PER_SEC; }

void line(const std::string& text) { std::printf(" %s\n", text.c_str()); }

void banner() {
  const std::string stars(53, '*');
  line(stars);
  line("* 2D Parallel Stratified Navier stokes");
  line(stars);
  line("* N = " + std::to_string(n));
  line("* dt = " + num(dt));
  line("* nt: " + std::to_string(nt));
  line("* Re = " + num(re));
  line("* Thermal diffusivity: " + num(kappa));
  line("* Number of processors: " + std::to_string(nproc));
  line(std::string("* Run type: ") + run_type);
  line(stars);
  std::fflush(stdout);
}

// Writes the density after step tt as the next record, then carries on from
// the transform of that physical density. Returns whether the record is finite
// on every process.
bool snapshot() {
  ifft1(rhoh, rho);
  std::vector<float> out(bs);
  for (int e = 0; e < bs; ++e) out[e] = rho[e].real();
  write_to_netcdf_file(out.data(), tt / plot_freq);
  int finite = std::all_of(out.begin(), out.end(), [](float f) { return std::isfinite(f); });
  out = {};
  fft1(rho, rhoh);
  ierr = MPI_Allreduce(MPI_IN_PLACE, &finite, 1, MPI_INT, MPI_LAND, MPI_COMM_WORLD);
  return finite != 0;
}

// Exit statuses besides 0 (complete) and 2 (output failure).
constexpr int refused = 1;    // a process count the grid cannot be split into
constexpr int blown_up = 3;   // the density stopped being finite

bool refuse(const char* message) {
  line(message);
  std::fflush(stdout);
  ierr = MPI_Finalize();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  ierr = MPI_Init(&argc, &argv);
  ierr = MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  ierr = MPI_Comm_size(MPI_COMM_WORLD, &nproc);
  init_fftw_plans();

  if (n % nproc != 0 && refuse("***Number of processors must divide evenly into n***"))
    return refused;
  if (n * n / nproc != bs && refuse("***block size is not correct***")) return refused;

  if (rank == root) {
    banner();
    tstart = processor_seconds();
  }
  create_netcdf_file();
  initialization(u, v, rho, ik, x, y);
  ierr = MPI_Barrier(MPI_COMM_WORLD);
  fft1(u, uh);
  fft1(v, vh);
  fft1(rho, rhoh);

  int status = 0;
  for (tt = 1; tt <= nt && status == 0; ++tt) {
    time_step(uh, vh, rhoh, ph);
    if (tt % plot_freq == 0) {
      const bool finite = snapshot();
      if (rank == root) {
        // x index 50 of local row 2: element 1074 (1-based) in the standard run.
        line("Timestep # " + std::to_string(tt) + " Model time: " +
             num(static_cast<float>(tt) * dt) + " val: " + num(uh[n + 49]));
        if (!finite)
          line("***Density is not finite after step " + std::to_string(tt) +
               ": the run stops here***");
      }
      std::fflush(stdout);
      // Going on would only spend hours on NaNs; the record just written shows where.
      if (!finite) status = blown_up;
    }
  }

  ifft1(uh, u);
  ifft1(vh, v);
  ifft1(rhoh, rho);
  ifft1(ph, p);
  if (rank == root) {
    tfinish = processor_seconds();
    telapsed = tfinish - tstart;
    line("***Total Elapsed Time***: " + num(telapsed));
  }
  std::fflush(stdout);
  dest_fftw_plans();
  ierr = MPI_Finalize();
  return status;
}
