// Row transforms with two FFTW plans made once.
#include "parallel/fft.hpp"

#include <fftw3.h>

#include "parallel/lanes.hpp"

// lanes::V travels by value only into helpers that are always inlined, so the
// convention for passing it never matters.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace strat {
namespace {

fftwf_plan plan_forward = nullptr;
fftwf_plan plan_backward = nullptr;

fftwf_complex* as_fftw(cf* p) { return reinterpret_cast<fftwf_complex*>(p); }

void transform_rows(fftwf_plan plan, const Block& in, Block& out) {
  // FFTW's out-of-place complex transforms leave their input untouched.
  cf* src = const_cast<cf*>(in.data());
  for (int r = 0; r < rows; ++r)
    fftwf_execute_dft(plan, as_fftw(src + r * nx), as_fftw(out.data() + r * nx));
}

// Multiplies each value by the complex number (1/n, 0): a full complex product,
// so an imaginary part that is infinite or NaN reaches the real part, as the
// product of two complex numbers does.
STRAT_VECTOR_CLONES
void scale_row(cf* row) {
  const float s = 1.0f / static_cast<float>(nx);  // 2^-10 on the 1024-point grid, exact
  const lanes::V scale = {s, 0.0f, s, 0.0f, s, 0.0f, s, 0.0f, s, 0.0f, s, 0.0f, s, 0.0f, s, 0.0f};
  lanes::over(nx, [&](int i, int m) STRAT_INLINE {
    lanes::store(row + i, lanes::cmul(lanes::load(row + i, m), scale), m);
  });
}

}  // namespace

void init_fftw_plans() {
  // Rows named when planning, aligned as every row of a block is; with the estimate flag the
  // planner never touches them, and every transform names its own rows.
  Row scr_in, scr_out;
  plan_forward = fftwf_plan_dft_1d(nx, as_fftw(scr_in.data()), as_fftw(scr_out.data()),
                                   fftw_forward, fftw_estimate);
  plan_backward = fftwf_plan_dft_1d(nx, as_fftw(scr_in.data()), as_fftw(scr_out.data()),
                                    fftw_backward, fftw_estimate);
}

void dest_fftw_plans() {
  fftwf_destroy_plan(plan_forward);
  fftwf_destroy_plan(plan_backward);
  plan_forward = nullptr;
  plan_backward = nullptr;
}

void fft1(const Block& input_array, Block& output_array) {
  transform_rows(plan_forward, input_array, output_array);
}

void ifft1(const Block& input_array, Block& output_array) {
  // Each row is scaled as soon as it is transformed, while it is still in cache;
  // every value is scaled once, after its transform, as in a pass of its own.
  cf* src = const_cast<cf*>(input_array.data());
  for (int r = 0; r < rows; ++r) {
    fftwf_execute_dft(plan_backward, as_fftw(src + r * nx), as_fftw(output_array.data() + r * nx));
    scale_row(output_array.data() + r * nx);
  }
}

void fft_row(const cf* in, cf* out) {
  fftwf_execute_dft(plan_forward, as_fftw(const_cast<cf*>(in)), as_fftw(out));
}

void ifft_row(const cf* in, cf* out) {
  fftwf_execute_dft(plan_backward, as_fftw(const_cast<cf*>(in)), as_fftw(out));
  scale_row(out);
}

}  // namespace strat
