// Row transforms with two FFTW plans made once, and the all-to-all transpose.
#include "fft.hpp"

#include <fftw3.h>
#include <mpi.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "solvers.hpp"  // STRAT_VECTOR_CLONES

// lanes::V travels by value only into helpers that are always inlined, so the
// convention for passing it never matters.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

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

// Multiplies each value by the complex number (1/n, 0): a full complex product,
// so an imaginary part that is infinite or NaN reaches the real part as the
// definition's product has it.
STRAT_VECTOR_CLONES
void scale_row(cf* row) {
  constexpr float s = 1.0f / n;  // 2^-10 on the 1024-point grid, exact
  const lanes::V scale = {s, 0.0f, s, 0.0f, s, 0.0f, s, 0.0f, s, 0.0f, s, 0.0f, s, 0.0f, s, 0.0f};
  lanes::over(n, [&](int i, int m) STRAT_INLINE {
    lanes::store(row + i, lanes::cmul(lanes::load(row + i, m), scale), m);
  });
}

// out[a*os + m] = in[m*is + a] for a, m < nb: one nb x nb piece transposed,
// eight by eight values in registers. Eight output rows are filled at a time,
// each with whole cache lines in order.
STRAT_VECTOR_CLONES
void transpose_piece(const cf* in, int is, cf* out, int os, int nb) {
  const int whole = nb / 8 * 8;
  for (int a0 = 0; a0 < whole; a0 += 8)
    for (int m0 = 0; m0 < whole; m0 += 8)
      lanes::transpose8(in + m0 * is + a0, is, out + a0 * os + m0, os);
  // What a band that is no multiple of eight leaves over.
  for (int a = 0; a < nb; ++a)
    for (int m = a < whole ? whole : 0; m < nb; ++m) out[a * os + m] = in[m * is + a];
}

// Copies count values, written around the caches.
STRAT_VECTOR_CLONES
void copy_streaming(const cf* from, cf* to, int count) {
  lanes::over(count, [&](int i, int m) STRAT_INLINE {
    lanes::stream(to + i, lanes::load(from + i, m), m);
  });
}

// Send and receive buffers of mpitranspose, kept for the whole run. The
// operators use the transpose's pieces with buffers of their own.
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
  // Each row is scaled as soon as it is transformed, while it is still in cache;
  // every value is scaled once, after its transform, as in a pass of its own.
  cf* src = const_cast<cf*>(input_array.data());
  for (int r = 0; r < bs / n; ++r) {
    fftwf_execute_dft(plan_backward, as_fftw(src + r * n), as_fftw(output_array.data() + r * n));
    scale_row(output_array.data() + r * n);
  }
}

void fft_row(const cf* in, cf* out) {
  fftwf_execute_dft(plan_forward, as_fftw(const_cast<cf*>(in)), as_fftw(out));
}

void ifft_row(const cf* in, cf* out) {
  fftwf_execute_dft(plan_backward, as_fftw(const_cast<cf*>(in)), as_fftw(out));
  scale_row(out);
}

void pack_rows(const Block& f, Block& packed) {
  const int nb = n / nproc;  // band width
  // 1-based: packed(k*nb2 + (jl-1)*nb + m) = f((jl-1)*1024 + k*nb + m)
  for (int jl = 0; jl < nb; ++jl)
    for (int k = 0; k < nproc; ++k)
      std::copy_n(f.data() + jl * n + k * nb, nb, packed.data() + packed_index(jl, k * nb, nb));
}

void exchange_packed(const Block& packed, Block& arrived) {
  const int nb = n / nproc;
  ierr = MPI_Alltoall(packed.data(), nb * nb, MPI_COMPLEX, arrived.data(), nb * nb, MPI_COMPLEX,
                      MPI_COMM_WORLD);
}

void exchange_others(const Block& packed, Block& arrived) {
  const int nb = n / nproc;
  static std::array<int, n> counts, offsets;  // no more processes than rows
  for (int k = 0; k < nproc; ++k) {
    counts[k] = k == rank ? 0 : nb * nb;
    offsets[k] = k * nb * nb;
  }
  ierr = MPI_Alltoallv(packed.data(), counts.data(), offsets.data(), MPI_COMPLEX, arrived.data(),
                       counts.data(), offsets.data(), MPI_COMPLEX, MPI_COMM_WORLD);
}

void unpack_rows(const Block& packed, const Block* own, Block& f) {
  const int nb = n / nproc;
  // 1-based: f((jl-1)*1024 + k*nb + m) = packed(k*nb2 + (jl-1)*nb + m)
  for (int jl = 0; jl < nb; ++jl)
    for (int k = 0; k < nproc; ++k)
      copy_streaming(piece_of(packed, own, k, nb) + jl * nb, f.data() + jl * n + k * nb, nb);
  lanes::fence();
}

void* large_page_storage(std::size_t bytes) {
  constexpr std::size_t page = std::size_t{1} << 21;
  const std::size_t size = (bytes + page - 1) / page * page;
  void* p = std::aligned_alloc(page, size);
  if (!p) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
  madvise(p, size, MADV_HUGEPAGE);  // a request; without it the pages stay small
#endif
  return p;
}

Block& exchange_block() { return *new (large_page_storage(sizeof(Block))) Block; }

void mpitranspose(Block& input_array) {
  const int nb = n / nproc;
  pack_rows(input_array, scr1);
  exchange_packed(scr1, scr2);
  // 1-based: input((il-1)*1024 + p*nb + m) = scr2(p*nb2 + (m-1)*nb + il)
  for (int p = 0; p < nproc; ++p)
    transpose_piece(scr2.data() + p * nb * nb, nb, input_array.data() + p * nb, n, nb);
}

}  // namespace strat
