// The physics and length of one run (options.hpp reads them from the command line), and the
// coefficients a time step forms from them.
#pragma once

#include <bit>
#include <cstdint>
#include <string>

#include "common/def.hpp"

namespace strat {

// The time-stepping scheme of a run (--scheme; docs/numerics.md). standard: the
// fractional step whose files the program has always written; consistent: the
// second-order scheme whose velocity ends every step divergence-free.
enum class Scheme : std::uint32_t { standard = 0, consistent = 1 };

// What the walls do with the density (--density-walls). fixed: the wall rows
// keep their values, and density diffuses through the walls; insulating: none
// passes them, each wall row repeating the row beside it (the consistent scheme
// only: the standard scheme's transport passes density into the wall rows).
enum class DensityWalls : std::uint32_t { fixed = 0, insulating = 1 };

// What a run is, beyond the grid and process count that the build fixes. Each
// default is the standard run's value (the steps and the cadences the build's).
struct Parameters {
  int nx = STRATFLOW_N;                    // --nx: points in x
  int ny = STRATFLOW_N;                    // --ny: points in y, the wall rows among them
  float lx = two_pi;                       // --lx: the box's period in x
  float ly = 0.0f;                         // --ly: the distance between the walls; 0: the
                                           // standard box's form (set_domain)
  float re = defaults::re;                 // Reynolds number
  float ni = defaults::ni;                 // kinematic viscosity ν, 1/re
  float kappa = defaults::kappa;           // density diffusivity κ
  float g = defaults::g;                   // gravitational acceleration
  float dt = defaults::dt;                 // time step
  int steps = nt;                          // time steps of the run
  int snapshot_every = plot_freq;          // steps between density snapshots
  std::uint32_t fields = 1u;               // what a snapshot writes: bit k is files::fields[k];
                                           // the density (bit 0) always
  int checkpoint_every = checkpoint_freq;  // steps between checkpoints; 0: none
  int diagnostics_every = diag_freq;       // steps between diagnostics records; 0: none
  int profiles_every = profile_freq;       // and between those that carry the profiles, spectra
                                           // and background energy, a multiple of it; 0: none
  float amplitude = defaults::amplitude;   // largest departure of a wall row's density from 1
  std::uint32_t seed = defaults::seed;     // rank r seeds its generator from r*86345 + seed
  bool resume = false;                     // --resume: go on from a checkpoint
  double wall_time = 0.0;                  // seconds the run must end within; 0: no limit
  bool keep_checkpoint = false;            // --keep-checkpoint: a run that ends keeps one
  Scheme scheme = Scheme::standard;        // --scheme
  DensityWalls density_walls = DensityWalls::fixed;  // --density-walls
  std::string initial;  // --initial, with every value (initial.hpp); empty: not stated, the
                        // standard start (the program states it, stratflow-post when given)
};

// The weights of one diffusion step in y with diffusivity d (ν or κ), θ = theta.
struct DiffusionWeights {
  float explicit_half;  // θ·dt·d: the explicit half sweep
  float implicit;       // dt·d: the implicit side, the full step and not θ of it
  float off_diagonal;   // -dt·d/dy²: the off-diagonals of the implicit systems
};

// Every coefficient a time step derives from the parameters, formed once per run
// in float from the formula beside it, operation by operation, each rounded.
struct Coefficients {
  float dt;                   // forward Euler weight of the first step
  float dtl;                  // 1.5*dt: Adams-Bashforth weight of the current explicit term
  float dts;                  // 0.5*dt: and of the previous one
  float inv_dt;               // 1/dt: the divergence is multiplied by it, not divided by dt
  float gdt;                  // g*dt: the buoyancy factor
  DiffusionWeights velocity;  // theta*dt*ni, dt*ni, -dt*ni/dy2
  DiffusionWeights density;   // theta*kappa*dt, kappa*dt, -kappa*dt/dy2
  // The consistent scheme's: Crank-Nicolson diffusion, both halves with
  // theta*dt*d (h = theta*dt*d, then -h/dy2), and the buoyancy's trapezoid
  // weight theta*(g*dt) on the sum of the old and the new density.
  DiffusionWeights cn_velocity;
  DiffusionWeights cn_density;
  float half_gdt;
  Scheme scheme;
  DensityWalls density_walls;
};

// dy2: the grid's dy², the run's unless given.
constexpr Coefficients coefficients(const Parameters& p, float dy2) {
  Coefficients c{};
  c.dt = p.dt;
  c.dtl = 1.5f * p.dt;
  c.dts = 0.5f * p.dt;
  c.inv_dt = 1.0f / p.dt;
  c.gdt = p.g * p.dt;
  c.velocity = {theta * p.dt * p.ni, p.dt * p.ni, -p.dt * p.ni / dy2};
  c.density = {theta * p.kappa * p.dt, p.kappa * p.dt, -p.kappa * p.dt / dy2};
  const float hv = theta * p.dt * p.ni;
  const float hd = theta * p.kappa * p.dt;
  c.cn_velocity = {hv, hv, -hv / dy2};
  c.cn_density = {hd, hd, -hd / dy2};
  c.half_gdt = theta * c.gdt;
  c.scheme = p.scheme;
  c.density_walls = p.density_walls;
  return c;
}
inline Coefficients coefficients(const Parameters& p) { return coefficients(p, strat::dy2); }

// Whether two sets of diffusion weights are the same bit for bit: then one set
// of systems serves both fields.
constexpr bool same_bits(const DiffusionWeights& a, const DiffusionWeights& b) {
  const auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
  return bits(a.explicit_half) == bits(b.explicit_half) && bits(a.implicit) == bits(b.implicit) &&
         bits(a.off_diagonal) == bits(b.off_diagonal);
}

// The standard run's coefficients have these bits (a run forms them at run time,
// in the same operations; the tests check that too).
namespace pinned {
constexpr Coefficients standard = coefficients(Parameters{}, spacing(1024, 1024).dy2);
constexpr std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }
static_assert(bits(standard.dt) == 0x3B03126Fu);
static_assert(bits(standard.dtl) == bits(defaults::dtl));
static_assert(bits(standard.dts) == bits(defaults::dts));
static_assert(bits(standard.inv_dt) == 0x43F9FFFFu);
static_assert(bits(standard.gdt) == 0x3CA0BA20u);
static_assert(bits(standard.velocity.explicit_half) == 0x3583126Fu);
static_assert(bits(standard.velocity.implicit) == 0x3603126Fu);
static_assert(bits(standard.velocity.off_diagonal) == 0xBD547C65u);
static_assert(bits(standard.density.explicit_half) == 0x3583126Fu);
static_assert(bits(standard.density.implicit) == 0x3603126Fu);
static_assert(bits(standard.density.off_diagonal) == 0xBD547C65u);
// ν = 1/Re is the literal default exactly, and κ = ν, so the density shares
// the velocity's diffusion systems in the standard run.
static_assert(bits(1.0f / defaults::re) == bits(defaults::ni));
static_assert(same_bits(standard.velocity, standard.density));
}  // namespace pinned

}  // namespace strat
