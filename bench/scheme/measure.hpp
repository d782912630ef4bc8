// What the measurements of stratflow_scheme share: the command line's settings, the table of
// measurements, the sums and maxima over every process, rank 0's printing, a field's columns and
// row means, the two schemes with a run of either, and the states they start from.
#pragma once

#include <complex>
#include <cstdio>
#include <memory>
#include <numbers>
#include <vector>

#include "common/def.hpp"
#include "common/model_time.hpp"
#include "common/parameters.hpp"
#include "common/state.hpp"
#include "numerics/init.hpp"
#include "numerics/scheme.hpp"
#include "numerics/workspace.hpp"
#include "run.hpp"

namespace measure {

// What the command line sets for every measurement.
struct Settings {
  strat::Scheme scheme = strat::Scheme::standard;  // --scheme: run's and stokes' scheme
  int steps = strat::nt;                           // --steps: the run's steps, or stokes'
  bool steps_given = false;
};

// One measurement: its name on the command line, what it measures in a line (--help), and the
// function that measures it and prints the result on rank 0. Those marked by_default run when
// none is named. They run in the table's order, whatever the command line's.
struct Measurement {
  const char* name;
  const char* meaning;
  void (*measure)(const Settings&);
  bool by_default;
};

// The measurements, each in its own source.
void decay(const Settings&);   // decay.cpp
void sweep(const Settings&);   // sweep.cpp
void run(const Settings&);     // run.cpp
void rest(const Settings&);    // rest.cpp
void mirror(const Settings&);  // mirror.cpp
void order(const Settings&);   // order.cpp
void stokes(const Settings&);  // stokes.cpp

inline constexpr Measurement measurements[] = {
    {"decay",
     "single modes under the diffusion step, each scheme's, and a shear flow under the whole step",
     decay, true},
    {"sweep", "a spike under the explicit half's upward sweep, and mirrored wall layers at rest",
     sweep, true},
    {"run",
     "the standard run, its operators in turn, measured between them (--scheme: under that one)",
     run, true},
    {"rest", "the fluid at rest under gravity, 1000 steps of each scheme", rest, false},
    {"mirror", "the initial state against its mirror image, 200 steps of each scheme", mirror,
     false},
    {"order", "the order in dt of a smooth flow, under each scheme", order, false},
    {"stokes",
     "the decay rate of the least-damped no-slip mode (--steps to t = 25, default 2500; --scheme)",
     stokes, false},
};

// The standard run's coefficients, as a run without options forms them.
extern const strat::Coefficients standard;

using cd = std::complex<double>;
constexpr double pi_d = std::numbers::pi;

// The sum and the largest of v over every process, on every process.
double sum_all(double v);
double max_all(double v);

// Rank 0 prints; every process calls the collectives in the same order.
template <class... A>
void say(const char* format, A... args) {
  if (strat::rank != 0) return;
  std::printf(format, args...);
  std::fflush(stdout);
}

// The 1-based global row of local row j.
inline int global_row(int j) { return strat::rank * strat::rows + j + 1; }

// Coefficient position ix of every global row (element g-1 for global row g), on
// every process.
std::vector<cd> column(const strat::Block& f, int ix);

// The mean over x of every global row of a field in row-Fourier space: its
// wavenumber-0 coefficient over n (the forward transform is unnormalised).
std::vector<double> row_means(const strat::Block& fh);

double domain_mean(const std::vector<double>& profile);

// The profile with m half waves between the walls, zero in the wall rows 1 and n.
double half_waves(int m, int g);

// The largest |uh|, |vh| coefficient in the wall rows.
double wall_velocity(const strat::Block& uh, const strat::Block& vh);

// The two schemes side by side (--scheme consistent beside the standard one).
constexpr strat::Scheme schemes[] = {strat::Scheme::standard, strat::Scheme::consistent};
const char* scheme_label(strat::Scheme s);

// A run's workspace and zeroed state for parameters p, on the heap.
struct Flow {
  std::unique_ptr<strat::Workspace> ws;
  std::unique_ptr<strat::SchemeWork> work;
  std::unique_ptr<strat::State> state = std::make_unique<strat::State>();
  float dt;
  explicit Flow(const strat::Parameters& p)
      : ws(std::make_unique<strat::Workspace>(strat::rank, strat::coefficients(p))),
        work(strat::make_scheme_work(strat::rank, *ws)),
        dt(p.dt) {}
  void steps(int first, int last) {
    strat::Clock clock(dt, first - 1);
    for (int tt = first; tt <= last; ++tt) {
      clock.advance();
      strat::program_step(*state, strat::ik, clock, *ws, *work);
    }
  }
};

// The program's initial state for p, in row-Fourier space.
void initial_state(const strat::Parameters& p, strat::State& s);

// The largest |f| on the grid, f in row-Fourier space.
double largest(const strat::Block& fh, strat::Block& scratch);

// A flow between the walls from the streamfunction a sin^4(pi s) cos(k x),
// s = (y - y_1)/(y_n - y_1) (u = dpsi/dy, v = -dpsi/dx: divergence-free, zero in
// the wall rows with its gradient), and the density 1 + b cos(k x) sin(pi s).
void channel_state(strat::State& st, const strat::Parameters& p, int k, double a, double b);

}  // namespace measure
