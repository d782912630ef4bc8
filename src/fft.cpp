// Row transforms with two FFTW plans made once, and the all-to-all transpose.
#include "fft.hpp"

#include <fftw3.h>
#include <mpi.h>

namespace strat {
namespace {

fftwf_plan plan_forward = nullptr;
fftwf_plan plan_backward = nullptr;
// Arrays named when planning; with the estimate flag the planner never touches them.
alignas(32) std::array<cf, n> scr_in;
alignas(32) std::array<cf, n> scr_out;

fftwf_complex* as_fftw(cf* p) { return reinterpret_cast<fftwf_complex*>(p); }

void transform_rows(fftwf_plan plan, const Block& in, Block& out) {
  // FFTW's out-of-place complex transforms leave their input untouched.
  cf* src = const_cast<cf*>(in.data());
  for (int r = 0; r < bs / n; ++r)
    fftwf_execute_dft(plan, as_fftw(src + r * n), as_fftw(out.data() + r * n));
}

// Send and receive buffers of the transpose, kept for the whole run.
Block scr1;
Block scr2;

}  // namespace

void init_fftw_plans() {
  plan_forward = fftwf_plan_dft_1d(n, as_fftw(scr_in.data()), as_fftw(scr_out.data()),
                                   fftw_forward, fftw_estimate);
  plan_backward = fftwf_plan_dft_1d(n, as_fftw(scr_in.data()), as_fftw(scr_out.data()),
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
  transform_rows(plan_backward, input_array, output_array);
  const cf scale{1.0f / n, 0.0f};  // 2^-10, exact
  for (cf& z : output_array) z *= scale;
}

void mpitranspose(Block& input_array) {
  const int nb = n / nproc;  // band width
  const int nb2 = nb * nb;   // values exchanged with each peer
  // 1-based: scr1(k*nb2 + (jl-1)*nb + m) = input((jl-1)*1024 + k*nb + m)
  for (int jl = 0; jl < nb; ++jl)
    for (int k = 0; k < nproc; ++k)
      for (int m = 0; m < nb; ++m)
        scr1[k * nb2 + jl * nb + m] = input_array[jl * n + k * nb + m];
  ierr = MPI_Alltoall(scr1.data(), nb2, MPI_COMPLEX, scr2.data(), nb2, MPI_COMPLEX,
                      MPI_COMM_WORLD);
  // 1-based: input((il-1)*1024 + p*nb + m) = scr2(p*nb2 + (m-1)*nb + il)
  for (int il = 0; il < nb; ++il)
    for (int p = 0; p < nproc; ++p)
      for (int m = 0; m < nb; ++m)
        input_array[il * n + p * nb + m] = scr2[p * nb2 + m * nb + il];
}

}  // namespace strat
