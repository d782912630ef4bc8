// Run parameters, the field block type and the scalars every module shares.
#pragma once

#include <array>
#include <bit>
#include <complex>
#include <cstdint>

namespace strat {

using cf = std::complex<float>;  // same layout as fftwf_complex and MPI_COMPLEX

// The build chooses the grid, the process count, the length of the run and
// its cadences (CMake options STRATFLOW_N, STRATFLOW_NPROC, STRATFLOW_NT,
// STRATFLOW_PLOT_FREQ, STRATFLOW_CHECKPOINT_FREQ, STRATFLOW_DIAG_FREQ); without
// them the run is the standard one: 1024 x 1024 on four processes, 2000 steps,
// a snapshot every 100, a checkpoint every 1000, diagnostics every 10.
#ifndef STRATFLOW_N
#define STRATFLOW_N 1024
#endif
#ifndef STRATFLOW_NPROC
#define STRATFLOW_NPROC 4
#endif
#ifndef STRATFLOW_NT
#define STRATFLOW_NT 2000
#endif
#ifndef STRATFLOW_PLOT_FREQ
#define STRATFLOW_PLOT_FREQ 100
#endif
#ifndef STRATFLOW_CHECKPOINT_FREQ
#define STRATFLOW_CHECKPOINT_FREQ 1000
#endif
#ifndef STRATFLOW_DIAG_FREQ
#define STRATFLOW_DIAG_FREQ 10
#endif
#ifndef STRATFLOW_PROFILE_FREQ
#define STRATFLOW_PROFILE_FREQ 100
#endif

// Grid and decomposition.
constexpr int n = STRATFLOW_N;                  // points in x and in y
constexpr int procs = STRATFLOW_NPROC;          // processes a run takes
constexpr int bs = n * n / procs;               // elements of one field block per process
constexpr int nt = STRATFLOW_NT;                // time steps of a run
constexpr int plot_freq = STRATFLOW_PLOT_FREQ;  // steps between density snapshots
constexpr int checkpoint_freq = STRATFLOW_CHECKPOINT_FREQ;  // steps between checkpoints; 0: none
constexpr int diag_freq = STRATFLOW_DIAG_FREQ;  // steps between diagnostics records; 0: none
// Steps between the diagnostics records that carry the profiles, spectra and
// background energy; 0: none.
constexpr int profile_freq = STRATFLOW_PROFILE_FREQ;
constexpr int root = 0;  // rank that writes the banner and progress

// The configuration refuses these too, with the reasons.
static_assert(procs >= 2 && procs % 2 == 0, "the edge-row exchange needs an even process count");
static_assert(procs <= 1000, "file names hold ranks up to 999");
static_assert(n >= 64 && n <= 46340, "the progress line shows x index 50; n*n must fit an int");
static_assert(n % 4 == 0, "every row starts 32-byte aligned, as the row transforms are planned");
static_assert(n % procs == 0 && n / procs >= 3, "every process holds at least 3 whole rows");
static_assert((n / procs) % 2 == 0,
              "the transpose's pieces keep whole 16-byte pairs of values aligned");
static_assert(plot_freq >= 1 && plot_freq <= nt, "a run writes at least one snapshot");
static_assert(checkpoint_freq >= 0, "0 turns checkpoints off");
static_assert(diag_freq >= 0, "0 turns the diagnostics off");
static_assert(profile_freq >= 0 && (diag_freq == 0 || profile_freq % diag_freq == 0),
              "the profiles come with a diagnostics record");

// The standard grid, whose derived constants have the bit patterns pinned below
// and in the operators.
constexpr bool standard_grid = n == 1024;

// The grid's geometry and the scheme's fixed weights: each the float nearest to
// its decimal, or formed in float from its expression, operation by operation
// in the order the expression gives, each result rounded to float.
constexpr float pi = 3.14159274f;
constexpr float lx = 2.0f * pi;
constexpr float ly = 2.0f * pi;
constexpr float dx = lx / n;
constexpr float dy = ly / n;
constexpr float dy2 = dy * dy;  // float product, not the float nearest (2*pi/n)^2
constexpr float theta = 0.5f;   // explicit weight of the diffusion steps
constexpr cf ii{0.0f, 1.0f};
constexpr char run_type[] = "DNS ";
constexpr float two_dy = 2.0f * dy;    // divisor of every centred y-difference
constexpr float inv_dy2 = 1.0f / dy2;  // off-diagonals of the pressure systems
constexpr float two_dy2 = 2.0f / dy2;  // the second difference's centre weight

static_assert(!standard_grid || std::bit_cast<std::uint32_t>(dy) == 0x3BC90FDBu);
static_assert(!standard_grid || std::bit_cast<std::uint32_t>(two_dy) == 0x3C490FDBu);
static_assert(!standard_grid || std::bit_cast<std::uint32_t>(dy2) == 0x381DE9E7u);
static_assert(!standard_grid || std::bit_cast<std::uint32_t>(inv_dy2) == 0x46CF817Au);
static_assert(!standard_grid || std::bit_cast<std::uint32_t>(two_dy2) == 0x474F817Au);

// The physics a run takes when no option chooses another (parameters.hpp): the
// standard run's, each the float nearest to its decimal. A run reads its own
// values, never these; the coefficients a step derives from them are formed
// in parameters.hpp, with their bits pinned there.
namespace defaults {
constexpr float dt = 0.002f;
constexpr float dtl = 0.003f;  // 1.5*dt, weight of the current explicit term
constexpr float dts = 0.001f;  // 0.5*dt, weight of the previous explicit term
constexpr float g = 9.81f;
constexpr float re = 1024.0f;
constexpr float ni = 0.0009765625f;     // kinematic viscosity, 1/re
constexpr float kappa = 0.0009765625f;  // density diffusivity: Prandtl number 1
constexpr float amplitude = 0.5f;       // largest departure of a wall row's density from 1
constexpr std::uint32_t seed = 23456;   // rank r's generator starts from r*86345 + seed
}  // namespace defaults

// One process's share of a field: rows = n/procs rows of n values (row layout)
// or as many whole columns of n values (transposed layout). Rows start 8*n
// bytes apart, so every row keeps the block's alignment for FFTW.
struct alignas(32) Block : std::array<cf, bs> {};
struct alignas(32) RealBlock : std::array<float, bs> {};
// One row of a block, as received from a neighbouring process.
struct alignas(32) Row : std::array<cf, n> {};
constexpr int rows = bs / n;  // local rows (row layout), local columns (transposed layout)

// The x-wavenumber at 0-based coefficient position ix of a row spectrum:
// ix for ix < n/2, ix - n above. The columns a process holds after the
// transpose are positions rank*rows .. rank*rows + rows - 1.
constexpr int wavenumber(int ix) { return ix < n / 2 ? ix : ix - n; }

// Shared scalars, one copy per process.
extern int rank;   // this process in MPI_COMM_WORLD
extern int nproc;  // processes in MPI_COMM_WORLD
extern int ierr;   // last MPI error code; MPI's own handler deals with failures
extern float tstart, tfinish, telapsed;  // processor seconds, rank 0 only

}  // namespace strat
