// Allocation of the time step's workspace.
#include "numerics/workspace.hpp"

#include <cstdlib>
#include <new>

#include "parallel/transpose.hpp"

namespace strat {
namespace {

// Storage for one T that is never cleared: pages nobody writes take no memory
// (most of the transport's edge blocks are never written).
template <class T>
T& uncleared(std::vector<void*>& owned) {
  constexpr std::size_t align = 64;
  void* p = std::aligned_alloc(align, (sizeof(T) + align - 1) / align * align);
  if (!p) throw std::bad_alloc();
  owned.push_back(p);
  return *static_cast<T*>(p);  // an aggregate of plain values: the storage is the object
}

}  // namespace

Block& Workspace::block() {
  Block& b = exchange_block();
  owned_.push_back(&b);
  return b;
}

Workspace::Workspace(int rank, const Coefficients& c)
    : rho_packed(block()),
      u_packed(block()),
      v_packed(block()),
      rho_there(block()),
      u_there(block()),
      v_there(block()),
      u_back(block()),
      v_back(block()),
      rho_back(u_back),
      coefficients(c),
      transport(uncleared<TransportWork>(owned_)),
      diffusion{{}, u_packed, v_packed, u_there, v_there},
      pressure{{}, block(), block(), block(), {}, {}, {}, {}} {
  transport.weights = {c.dt, c.dtl, c.dts};
  set_diffusion_systems(rank, c, diffusion);
  set_pressure_systems(rank, c, pressure);
}

Workspace::~Workspace() {
  for (void* p : owned_) std::free(p);
}

}  // namespace strat
