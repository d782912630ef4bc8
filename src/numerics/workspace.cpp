// Allocation of the time step's workspace.
#include "numerics/workspace.hpp"

#include <cstdlib>
#include <memory>

#include "parallel/transpose.hpp"

namespace strat {
// The Block object and its storage are released separately: views_ deletes the object, the
// destructor frees the data pointer kept in owned_.
Block& Workspace::block() {
  Block& b = exchange_block();
  views_.emplace_back(&b);
  owned_.push_back(b.data());
  return b;
}

// Members initialise in declaration order, so owned_ and views_ must stay declared ahead of the
// references whose block() calls append to them.
Workspace::Workspace(int rank, const Coefficients& c)
    : transport_(std::make_unique<TransportWork>()),
      rho_packed(block()),
      u_packed(block()),
      v_packed(block()),
      rho_there(block()),
      u_there(block()),
      v_there(block()),
      u_back(block()),
      v_back(block()),
      rho_back(u_back),
      coefficients(c),
      transport(*transport_),
      diffusion{{}, u_packed, v_packed, u_there, v_there},
      pressure{{}, block(), block(), block(), {}, {}, {}, {}} {
  transport.weights = {c.dt, c.dtl, c.dts};
  set_diffusion_systems(rank, c, diffusion);
  set_pressure_systems(rank, c, pressure);
}

Workspace::~Workspace() {
  // This runs before views_ is destroyed, so each Block briefly outlives its storage.
  for (void* p : owned_) std::free(p);
}

}  // namespace strat
