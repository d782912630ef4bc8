// A plain serial time step on the whole n x n grid, to check the distributed one.
#pragma once

#include <array>
#include <memory>

#include "common/def.hpp"

namespace strat::reference {

// One field on the whole grid, rows in order: element (g-1)*n + (i-1) holds x
// index i of global row g (1-based), which is also the order of the
// processes' row blocks one after the other.
struct Field : Values<cf> {
  Field() : Values(nx * ny) {}
};

inline std::unique_ptr<Field> zero_field() { return std::make_unique<Field>(); }

// What one step reads and leaves behind: the state in row-Fourier space and the
// explicit tendencies kept for the next step's Adams-Bashforth update.
struct State {
  std::unique_ptr<Field> uh = zero_field(), vh = zero_field(), rhoh = zero_field(),
                         ph = zero_field();
  std::unique_ptr<Field> up = zero_field(), vp = zero_field();  // advection of uh, vh
  std::unique_ptr<Field> sp = zero_field();                     // transport of rhoh
};

// The physics of a step, each the float nearest its decimal; the defaults are
// the standard run's, set down here apart from the program's own. The viscosity
// and the density's diffusivity are separate, as a run may choose them.
struct Physics {
  float dt = 0.002f;
  float g = 9.81f;
  float nu = 1.0f / 1024.0f;     // viscosity
  float kappa = 1.0f / 1024.0f;  // density diffusivity
  // Insulating density walls (the consistent scheme's): no density passes the
  // walls, whose rows repeat their neighbours after each step.
  bool insulating = false;
};

// Time step number tt (1 = forward Euler start) of the whole flow: density
// transport and its diffusion, advection, viscous diffusion, pressure solve,
// pressure-gradient correction and buoyancy, written as loops over global rows and
// columns with no decomposition.
void step(State& s, int tt, const Physics& physics = Physics{});

// Time step number tt of the consistent scheme: the same transport, then
// Crank-Nicolson diffusion of the density, the predictor (the last step's
// pressure gradient and the trapezoid of the old and new density's buoyancy),
// Crank-Nicolson diffusion of the velocity, and the projection whose pressure
// operator is the divergence of the gradient that corrects the velocity, solved
// on the even and the odd interior rows apart.
void consistent_step(State& s, int tt, const Physics& physics = Physics{});

}  // namespace strat::reference
