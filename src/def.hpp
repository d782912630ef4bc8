// Run parameters, the field block type and the scalars every module shares.
#pragma once

#include <array>
#include <bit>
#include <complex>
#include <cstdint>

namespace strat {

using cf = std::complex<float>;  // same layout as fftwf_complex and MPI_COMPLEX

// Grid and decomposition.
constexpr int n = 1024;          // points in x and in y
constexpr int bs = n * n / 4;    // elements of one field block per process
constexpr int nt = 2000;         // time steps of a run
constexpr int plot_freq = 100;   // steps between density snapshots
constexpr int root = 0;          // rank that writes the banner and progress

// Physical and numerical parameters: each the float nearest to its decimal.
constexpr float dt = 0.002f;
constexpr float dtl = 0.003f;    // 1.5*dt, weight of the current explicit term
constexpr float dts = 0.001f;    // 0.5*dt, weight of the previous explicit term
constexpr float pi = 3.14159274f;
constexpr float lx = 2.0f * pi;
constexpr float ly = 2.0f * pi;
constexpr float dx = lx / n;
constexpr float dy = ly / n;
constexpr float dy2 = dy * dy;   // float product, not the float nearest (2*pi/1024)^2
constexpr float g = 9.81f;
constexpr float re = 1024.0f;
constexpr float ni = 0.0009765625f;     // kinematic viscosity, 1/re
constexpr float kappa = 0.0009765625f;  // density diffusivity
constexpr float theta = 0.5f;           // explicit weight of the diffusion steps
constexpr cf ii{0.0f, 1.0f};
constexpr char run_type[] = "DNS ";

static_assert(std::bit_cast<std::uint32_t>(dy) == 0x3BC90FDBu);
static_assert(std::bit_cast<std::uint32_t>(2.0f * dy) == 0x3C490FDBu);
static_assert(std::bit_cast<std::uint32_t>(dy2) == 0x381DE9E7u);

// One process's share of a field: 256 rows of 1024 values (row layout) or
// 256 whole columns of 1024 values (transposed layout). Rows start 8192
// bytes apart, so every row keeps the block's alignment for FFTW.
struct alignas(32) Block : std::array<cf, bs> {};
struct alignas(32) RealBlock : std::array<float, bs> {};
// One row of a block, as received from a neighbouring process.
struct alignas(32) Row : std::array<cf, n> {};

// Shared scalars, one copy per process.
extern int rank;       // this process in MPI_COMM_WORLD
extern int nproc;      // processes in MPI_COMM_WORLD
extern int tt;         // current time step, 1 on the first
extern int ierr;       // last MPI error code; MPI's own handler deals with failures
extern float tstart, tfinish, telapsed;  // processor seconds, rank 0 only
extern int ncid;       // open NetCDF file
extern int varid;      // its one variable

}  // namespace strat
