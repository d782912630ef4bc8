// The buffers the schemes' steps share, in one object the caller owns; the base of a scheme's own.
#pragma once

#include <memory>
#include <vector>

#include "common/def.hpp"
#include "common/parameters.hpp"
#include "numerics/diff.hpp"
#include "numerics/press.hpp"
#include "numerics/transport.hpp"

namespace strat {

// Every buffer the schemes' steps share, and that the stand-alone operators
// work in; a scheme's own buffers are in its SchemeWork (below). Allocated when
// the workspace is made (at start-up, never during the steps) and kept until it
// goes. The exchange blocks are in 2 MiB pages (large_page_storage). Each is
// written before it is read within one operator call: nothing here carries a
// value from one step to the next, so the state of a run is uh, vh, rhoh, ph
// and the kept tendencies alone. The run's coefficients are the one place the
// operators take dt, g, ν and κ from: each operator's work below holds its
// share of them.
struct Workspace {
  // For the columns that process rank holds after the transpose, and a run
  // with the coefficients c.
  Workspace(int rank, const Coefficients& c);
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

 private:
  std::vector<void*> owned_;                   // storage to give back, allocated first
  std::vector<std::unique_ptr<Block>> views_;  // the exchange blocks' views of it
  std::unique_ptr<TransportWork> transport_;
  Block& block();

 public:
  // The time step's own transposes, for rho, u and v: the pieces that leave
  // (filled by the transport), the columns as they arrive (and, with this
  // process's own piece written there directly, the diffusion's columns), and
  // the rows as they come back. The density's rows are unpacked before the
  // velocity's come back, so rho_back is u_back under another name.
  Block& rho_packed;
  Block& u_packed;
  Block& v_packed;
  Block& rho_there;
  Block& u_there;
  Block& v_there;
  Block& u_back;
  Block& v_back;
  Block& rho_back;  // the same block as u_back

  // The coefficients of the run, as the operators' work below holds them.
  const Coefficients coefficients;
  // The transport's row spectra, rows in physical space and edge rows, and the
  // explicit step's weights.
  TransportWork& transport;
  // The diffusion systems of the velocity and of the density; the stand-alone
  // diffusion forms (diffusion, diffuse_density, density) use the step's u and
  // v transpose blocks above.
  DiffusionWork diffusion;
  // The pressure systems, its three transpose blocks, its edge rows and its
  // coefficients (dt, 1/dt and g*dt).
  PressureWork pressure;
};

// What one scheme works in beyond the workspace: its systems and buffers, made
// with the workspace where a run that uses the scheme starts (make_scheme_work,
// scheme.hpp), never for a run of another scheme. Each scheme derives its own
// type (StandardWork in step.hpp, ConsistentWork in consistent.hpp) and
// declares beside its buffers any that are the workspace's under another name.
struct SchemeWork {
  explicit SchemeWork(Scheme s) : scheme(s) {}
  virtual ~SchemeWork() = default;
  SchemeWork(const SchemeWork&) = delete;
  SchemeWork& operator=(const SchemeWork&) = delete;
  const Scheme scheme;  // whose work this is: the step that takes it (scheme.hpp)
};

}  // namespace strat
