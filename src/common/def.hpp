// Run parameters, the field block type and the scalars every module shares.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>

namespace strat {

using cf = std::complex<float>;  // same layout as fftwf_complex and MPI_COMPLEX

// The build chooses the grid, the process count, the length of the run and
// its cadences (CMake options STRATFLOW_N, STRATFLOW_NPROC, STRATFLOW_NT,
// STRATFLOW_PLOT_FREQ, STRATFLOW_CHECKPOINT_FREQ, STRATFLOW_DIAG_FREQ,
// STRATFLOW_PROFILE_FREQ); without them the run is the standard one: 1024 x 1024 on four
// processes, 2000 steps, a snapshot every 100, a checkpoint every 1000, diagnostics every 10
// and their profiles every 100. The length and the cadences are the defaults of the options
// that set them for one run (options.hpp).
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

// The grid and the process count. A run forms them once, where it starts and before it makes any
// block (set_grid); until then, and in a program that never calls set_grid (the serial tests,
// stratflow-post), they are the build's: STRATFLOW_N points in x and in y on STRATFLOW_NPROC
// processes. A process holds `rows` whole rows of nx values (row layout), or after the
// transpose `cols` whole columns of ny values (column layout); either is a block of bs values.
inline int nx = STRATFLOW_N;                      // points in x, over the period
inline int ny = STRATFLOW_N;                      // points in y, the two wall rows among them
inline int procs = STRATFLOW_NPROC;               // processes a run takes
inline int rows = STRATFLOW_N / STRATFLOW_NPROC;  // local rows (row layout): ny/procs
inline int cols = STRATFLOW_N / STRATFLOW_NPROC;  // local columns (column layout): nx/procs
inline int bs = STRATFLOW_N * (STRATFLOW_N / STRATFLOW_NPROC);  // elements of one field block
constexpr int nt = STRATFLOW_NT;                                // time steps of a run
constexpr int plot_freq = STRATFLOW_PLOT_FREQ;                  // steps between density snapshots
constexpr int checkpoint_freq = STRATFLOW_CHECKPOINT_FREQ;  // steps between checkpoints; 0: none
constexpr int diag_freq = STRATFLOW_DIAG_FREQ;  // steps between diagnostics records; 0: none
// Steps between the diagnostics records that carry the profiles, spectra and
// background energy; 0: none (--diagnostics-every and --profiles-every default to these).
constexpr int profile_freq = STRATFLOW_PROFILE_FREQ;
constexpr int root = 0;          // rank that writes the banner and progress
constexpr int max_procs = 1000;  // file names hold ranks up to 999

// Why a grid of nx x ny points cannot be run, on any process count, or empty when it can: the
// progress line shows x index 50 of the second row, nx*ny fits an int (both at most 46340), and
// every row starts 32-byte aligned as the row transforms are planned (nx a multiple of 4).
constexpr const char* domain_problem(int nx, int ny) {
  if (nx < 64 || nx > 46340) return "the grid takes 64 to 46340 points in x";
  if (ny < 8 || ny > 46340) return "the grid takes 8 to 46340 points in y";
  if (nx % 4 != 0) return "the points in x must be a multiple of 4";
  return "";
}

// Why that grid cannot be run on `processes` processes, or empty when it can. Any count from 1
// that shares the rows and the columns evenly can: the edge-row exchange shifts rows up and down
// between neighbours and sends nothing across a wall, and the transpose's pieces are one per
// process. What is kept beside domain_problem: the file names hold ranks up to 999; every
// process holds whole rows, and after the transpose whole columns; at least 3 rows, as the
// one-sided differences at a wall reach two rows beyond the wall row within the wall's own
// process; and an even number of rows and of columns, as the transposes cut every row into
// pieces whose streaming stores need each piece to start 16-byte aligned.
constexpr const char* grid_problem(int nx, int ny, int processes) {
  if (*domain_problem(nx, ny) != '\0') return domain_problem(nx, ny);
  if (processes < 1) return "a run takes at least 1 process";
  if (processes > max_procs) return "file names hold ranks up to 999";
  if (nx % processes != 0 || ny % processes != 0)
    return "the processes must divide the points in x and in y evenly";
  if (ny / processes < 3) return "every process holds at least 3 rows";
  if ((ny / processes) % 2 != 0 || (nx / processes) % 2 != 0)
    return "every process holds an even number of rows and of columns";
  return "";
}
static_assert(grid_problem(STRATFLOW_N, STRATFLOW_N, STRATFLOW_NPROC)[0] == '\0',
              "the build's grid and process count must make a run");
static_assert(STRATFLOW_NPROC <= max_procs, "file names hold ranks up to 999");
static_assert(plot_freq >= 1 && plot_freq <= nt, "a run writes at least one snapshot");
static_assert(checkpoint_freq >= 0, "0 turns checkpoints off");
static_assert(diag_freq >= 0, "0 turns the diagnostics off");
static_assert(profile_freq >= 0 && (diag_freq == 0 || profile_freq % diag_freq == 0),
              "the profiles come with a diagnostics record");

// The grid's geometry and the scheme's fixed weights: each the float nearest to
// its decimal, or formed in float from its expression, operation by operation
// in the order the expression gives, each result rounded to float.
constexpr float pi = 3.14159274f;
constexpr float two_pi = 2.0f * pi;  // the standard box's period, and its height's measure
constexpr float theta = 0.5f;        // explicit weight of the diffusion steps
constexpr cf ii{0.0f, 1.0f};
constexpr char run_type[] = "DNS ";

// The spacings of a grid of nx x ny points in a box of period lx and, when ly > 0, walls ly
// apart, and the weights formed from them. Without ly the box is the standard one's form: the
// walls stand at y = dy and y = ny·dy with dy = 2π/ny, (ny − 1)·dy apart; with it dy = ly/(ny − 1),
// the walls at the same places in every grid.
struct Spacing {
  float dx, dy;
  float dy2;      // float product, not the float nearest (2*pi/ny)^2
  float two_dy;   // divisor of every centred y-difference
  float inv_dy2;  // off-diagonals of the pressure systems
  float two_dy2;  // the second difference's centre weight
  float kscale;   // 2π/lx: the x-wavenumber of a row spectrum's position 1 (1 in a 2π period)
};
constexpr Spacing spacing(int nx, int ny, float lx = two_pi, float ly = 0.0f) {
  Spacing s{};
  s.dx = lx / static_cast<float>(nx);
  s.dy = ly > 0.0f ? ly / static_cast<float>(ny - 1) : two_pi / static_cast<float>(ny);
  s.dy2 = s.dy * s.dy;
  s.two_dy = 2.0f * s.dy;
  s.inv_dy2 = 1.0f / s.dy2;
  s.two_dy2 = 2.0f / s.dy2;
  s.kscale = two_pi / lx;
  return s;
}
// The standard grid's bits.
static_assert(std::bit_cast<std::uint32_t>(spacing(1024, 1024).dy) == 0x3BC90FDBu);
static_assert(std::bit_cast<std::uint32_t>(spacing(1024, 1024).two_dy) == 0x3C490FDBu);
static_assert(std::bit_cast<std::uint32_t>(spacing(1024, 1024).dy2) == 0x381DE9E7u);
static_assert(std::bit_cast<std::uint32_t>(spacing(1024, 1024).inv_dy2) == 0x46CF817Au);
static_assert(std::bit_cast<std::uint32_t>(spacing(1024, 1024).two_dy2) == 0x474F817Au);
static_assert(spacing(1024, 1024).kscale == 1.0f, "the standard box's wavenumbers are whole");

// The run's spacings (set_grid forms them with the grid).
inline float dx = spacing(STRATFLOW_N, STRATFLOW_N).dx;
inline float dy = spacing(STRATFLOW_N, STRATFLOW_N).dy;
inline float dy2 = spacing(STRATFLOW_N, STRATFLOW_N).dy2;
inline float two_dy = spacing(STRATFLOW_N, STRATFLOW_N).two_dy;
inline float inv_dy2 = spacing(STRATFLOW_N, STRATFLOW_N).inv_dy2;
inline float two_dy2 = spacing(STRATFLOW_N, STRATFLOW_N).two_dy2;
// The box: the period in x, and the distance between the walls as given (0: the standard box's
// form, whose walls stand 2π(1 − 1/ny) apart), and 2π/lx.
inline float lx = two_pi;
inline float ly = 0.0f;
inline float kscale = 1.0f;
// The x-wavenumber of x index or coefficient number kw (wavenumber(ix)), and its square, in the
// run's box: kw itself and kw² in the standard one.
inline float x_wavenumber(int kw) { return kscale * static_cast<float>(kw); }
inline float x_wavenumber_squared(int kw) { return x_wavenumber(kw) * x_wavenumber(kw); }
// The box's height as the files record it (their attribute ly): ly as given, or 2π.
inline float recorded_ly() { return ly > 0.0f ? ly : two_pi; }

// Whether the run's grid is the standard one, whose derived constants have the bit patterns
// pinned above and in the operators.
inline bool standard_grid() { return nx == 1024 && ny == 1024; }

// The process counts grid_problem accepts for a grid of nx x ny points, as "2, 4, 8 or 16".
std::string process_counts(int nx, int ny);

// Forms the run's grid: nx x ny points in the box (set_domain, with the spacings: the command
// line does this as soon as it is read) on `processes` processes (set_processes: the launch,
// once it is known), which grid_problem must accept. Called once, before any block is made.
void set_domain(int nx, int ny, float lx = two_pi, float ly = 0.0f);
void set_processes(int processes);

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

// An aligned run of values made once, where a run starts: a field block, a row. Its size is
// the grid's when it is made; it is never resized. Copies are whole copies, made only outside
// the steps (a copy allocates).
// The tag of values made without clearing them: pages nobody writes then take no memory.
struct Uncleared {};
inline constexpr Uncleared uncleared{};

template <class T>
class Values {
 public:
  explicit Values(int count) : size_(count), data_(allocate(count)), owned_(true) {
    std::fill_n(data_, size_, T{});
  }
  Values(int count, Uncleared) : size_(count), data_(allocate(count)), owned_(true) {}
  // A view of storage the caller owns (at least count values, 32-byte aligned).
  Values(T* storage, int count) : size_(count), data_(storage), owned_(false) {}
  Values(const Values& other) : Values(other.size_) { std::copy_n(other.data_, size_, data_); }
  Values(Values&& other) noexcept : size_(other.size_), data_(other.data_), owned_(other.owned_) {
    other.data_ = nullptr;
    other.size_ = 0;
    other.owned_ = false;
  }
  Values& operator=(const Values& other) {
    if (this != &other) {
      if (size_ != other.size_)
        Values(other).swap(*this);
      else
        std::copy_n(other.data_, size_, data_);
    }
    return *this;
  }
  Values& operator=(Values&& other) noexcept {
    Values(std::move(other)).swap(*this);
    return *this;
  }
  ~Values() {
    if (owned_) std::free(data_);
  }

  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t size() const { return static_cast<std::size_t>(size_); }
  std::size_t bytes() const { return size() * sizeof(T); }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  void fill(const T& value) { std::fill_n(data_, size_, value); }
  friend bool operator==(const Values& a, const Values& b) {
    return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  void swap(Values& other) noexcept {
    std::swap(size_, other.size_);
    std::swap(data_, other.data_);
    std::swap(owned_, other.owned_);
  }
  static T* allocate(int count) {
    // Whole 64-byte lines, so that every row of a block keeps the block's alignment for FFTW.
    const std::size_t bytes = (static_cast<std::size_t>(count) * sizeof(T) + 63) / 64 * 64;
    void* p = std::aligned_alloc(64, bytes > 0 ? bytes : 64);
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }

  int size_;
  T* data_;
  bool owned_;
};

// Work values made once, used where an array of them would be: the values themselves, as a
// pointer to the first.
template <class T>
class Scratch {
 public:
  explicit Scratch(int count) : values_(count) {}
  operator T*() { return values_.data(); }
  operator const T*() const { return values_.data(); }
  T* data() { return values_.data(); }
  const T* data() const { return values_.data(); }
  std::size_t size() const { return values_.size(); }
  std::size_t bytes() const { return values_.bytes(); }

 private:
  Values<T> values_;
};

// count runs of `width` values each, one after another: t[i] is run i, t[i][j] its value j.
template <class T>
class Table {
 public:
  Table(int count, int width) : values_(count * width), width_(width) {}
  T* operator[](int i) { return values_.data() + static_cast<std::size_t>(i) * width_; }
  const T* operator[](int i) const { return values_.data() + static_cast<std::size_t>(i) * width_; }
  T* data() { return values_.data(); }
  const T* data() const { return values_.data(); }
  std::size_t size() const { return values_.size(); }
  int width() const { return width_; }
  void fill(const T& value) { values_.fill(value); }

 private:
  Values<T> values_;
  int width_;
};

// One process's share of a field: rows = ny/procs rows of nx values (row layout)
// or cols = nx/procs whole columns of ny values (column layout). Rows start 8*nx
// bytes apart, so every row keeps the block's alignment for FFTW.
struct Block : Values<cf> {
  Block() : Values(bs) {}
  explicit Block(Uncleared u) : Values(bs, u) {}
  explicit Block(cf* storage) : Values(storage, bs) {}
};
struct RealBlock : Values<float> {
  RealBlock() : Values(bs) {}
};
// One row of a block, as received from a neighbouring process.
struct Row : Values<cf> {
  Row() : Values(nx) {}
};
// One column of the grid (ny values), and a column of reals (a system's diagonal, say).
struct Column : Values<cf> {
  Column() : Values(ny) {}
};
struct RealColumn : Values<float> {
  RealColumn() : Values(ny) {}
};

// The bytes of one field block on the run's grid.
inline std::size_t block_bytes() { return static_cast<std::size_t>(bs) * sizeof(cf); }

// The x-wavenumber at 0-based coefficient position ix of a row spectrum:
// ix for ix < nx/2, ix - nx above. The columns a process holds after the
// transpose are positions rank*cols .. rank*cols + cols - 1.
inline int wavenumber(int ix) { return ix < nx / 2 ? ix : ix - nx; }

// Shared scalars, one copy per process.
extern int rank;   // this process in MPI_COMM_WORLD
extern int nproc;  // processes in MPI_COMM_WORLD
extern int ierr;   // last MPI error code; MPI's own handler deals with failures
extern float tstart, tfinish, telapsed;  // processor seconds, rank 0 only

}  // namespace strat
