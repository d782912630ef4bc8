// The fields a snapshot writes besides the density (--fields): the velocity, the vorticity and
// the pressure, each taken to physical space from a copy of the state, so that asking for them
// changes nothing of the run.
#pragma once

#include <cstdint>

#include "common/def.hpp"
#include "common/state.hpp"

namespace strat {

// What the other fields are formed in: made once where a run that asks for them starts (about
// 5 MiB per process in the standard run), never during the steps.
struct FieldWork {
  Block spectra;     // the vorticity's row spectra
  Block physical;    // a field's backward transform
  RealBlock real;    // its real parts, the values written
  Row lower, upper;  // uh's edge rows of the processes below and above
};

// The vorticity's row spectra of the velocity (uh, vh in row-Fourier space) into out:
// ω = ∂v/∂x − ∂u/∂y, ∂v/∂x = ik·vh (a full complex product), ∂u/∂y = (u(j+1) − u(j−1))/(2dy)
// with the neighbours' rows lower and upper beyond this process's first and last rows; in the
// wall rows the one-sided second-order differences ((4u(2) − u(3)) − 3u(1))/(2dy) at the bottom
// and ((3u(n) − 4u(n−1)) + u(n−2))/(2dy) at the top, as the diagnostics' enstrophy takes them.
// ik is the same in every row; its first row is read. No communication.
void vorticity_spectra(const Block& uh, const Block& vh, const Block& ik, const Row& lower,
                       const Row& upper, Block& out);

// Writes record `record` of every field of the set `fields` but the density (files::fields)
// to this process's file: each the real parts of the backward transform of its row spectra
// (uh, vh, the vorticity's, ph), as the density's snapshot writes it. Reads the state only:
// not a bit of it changes. Collective when the set holds the vorticity (one exchange of uh's
// edge rows); nothing at all when it holds the density alone.
void write_other_fields(const State& s, const Block& ik, std::uint32_t fields, FieldWork& w,
                        int record);

}  // namespace strat
