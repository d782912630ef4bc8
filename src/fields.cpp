// The snapshot's other fields, formed from copies of the state.
#include "fields.hpp"

#include "common/files.hpp"
#include "output.hpp"
#include "parallel/exchange.hpp"
#include "parallel/fft.hpp"

namespace strat {
namespace {

// k·v in full: (kr·vr − ki·vi, ki·vr + kr·vi), in the order the diagnostics form it.
cf times(cf k, cf v) {
  const float re = k.real() * v.real() - k.imag() * v.imag();
  const float im = k.imag() * v.real() + k.real() * v.imag();
  return {re, im};
}

// Field k of the state in row-Fourier space.
const Block& spectra_of(int k, const State& s, const FieldWork& w) {
  // Field 3 is no part of the state: w.spectra holds it only after write_other_fields has called
  // vorticity_spectra.
  switch (k) {
    case 1:
      return s.uh;
    case 2:
      return s.vh;
    case 3:
      return w.spectra;
    default:
      return s.ph;
  }
}

}  // namespace

// out must not be uh, since row j still reads row j-1 of uh after that row's result has been
// written.
void vorticity_spectra(const Block& uh, const Block& vh, const Block& ik, const Row& lower,
                       const Row& upper, Block& out) {
  // With a single process both are true, and j then picks the wall.
  const bool bottom = rank == 0;
  const bool top = rank == nproc - 1;
  for (int j = 0; j < rows; ++j) {
    const cf* u = uh.data() + j * nx;
    const cf* v = vh.data() + j * nx;
    cf* w = out.data() + j * nx;
    if (bottom && j == 0) {
      const cf *u0 = u, *u1 = u + nx, *u2 = u + 2 * nx;
      for (int i = 0; i < nx; ++i) {
        // Exact for a parabola: u = y² at 0, dy, 2dy gives 4dy² - 4dy² - 0 = 0, the slope at the
        // wall.
        const cf duy = (4.0f * u1[i] - u2[i]) - 3.0f * u0[i];
        w[i] = times(ik[i], v[i]) - duy / two_dy;
      }
    } else if (top && j == rows - 1) {
      const cf *u0 = u, *u1 = u - nx, *u2 = u - 2 * nx;
      for (int i = 0; i < nx; ++i) {
        const cf duy = (3.0f * u0[i] - 4.0f * u1[i]) + u2[i];
        w[i] = times(ik[i], v[i]) - duy / two_dy;
      }
    } else {
      // lower matters only for the first row and upper only for the last, and neither is read at a
      // wall.
      const cf* below = j > 0 ? u - nx : lower.data();
      const cf* above = j < rows - 1 ? u + nx : upper.data();
      for (int i = 0; i < nx; ++i) {
        const cf duy = above[i] - below[i];
        w[i] = times(ik[i], v[i]) - duy / two_dy;
      }
    }
  }
}

void write_other_fields(const State& s, const Block& ik, std::uint32_t fields, FieldWork& w,
                        int record) {
  // Done before the loop, so that the spectra are ready at k = 3. The exchange is collective, so
  // every process must pass the same choice for field 3.
  if (files::has_field(fields, 3)) {
    exchange_rows(s.uh, w.lower, w.upper);
    vorticity_spectra(s.uh, s.vh, ik, w.lower, w.upper, w.spectra);
  }
  for (int k = 1; k < files::field_count; ++k) {
    if (!files::has_field(fields, k)) continue;
    // ifft1 works out of place and leaves the state's spectra as they were; physical and real are
    // reused by the next field.
    ifft1(spectra_of(k, s, w), w.physical);
    for (int e = 0; e < bs; ++e) w.real[e] = w.physical[e].real();
    write_field_record(k, w.real.data(), record);
  }
}

}  // namespace strat
