// The all-to-all transpose: packing, the exchange, unpacking, and its large-page buffers.
#include "parallel/transpose.hpp"

#include <mpi.h>

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <new>

#include "parallel/lanes.hpp"

namespace strat {
namespace {

// out[a*os + m] = in[m*is + a] for a < na, m < nm: one nm x na piece transposed,
// eight by eight values in registers. Eight output rows are filled at a time,
// each with whole cache lines in order.
STRAT_VECTOR_CLONES
void transpose_piece(const cf* in, int is, cf* out, int os, int na, int nm) {
  const int whole_a = na / 8 * 8, whole_m = nm / 8 * 8;
  for (int a0 = 0; a0 < whole_a; a0 += 8)
    for (int m0 = 0; m0 < whole_m; m0 += 8)
      lanes::transpose8(in + m0 * is + a0, is, out + a0 * os + m0, os);
  // What a band that is no multiple of eight leaves over.
  for (int a = 0; a < na; ++a)
    for (int m = a < whole_a ? whole_m : 0; m < nm; ++m) out[a * os + m] = in[m * is + a];
}

// Copies count values, written around the caches.
STRAT_VECTOR_CLONES
void copy_streaming(const cf* from, cf* to, int count) {
  // clang-format would break the line before STRAT_INLINE.
  // clang-format off
  lanes::over(count, [&](int i, int m) STRAT_INLINE {
    lanes::stream(to + i, lanes::load(from + i, m), m);
  });
  // clang-format on
}

}  // namespace

void pack_rows(const Block& f, Block& packed) {
  // 1-based: packed(k*rows*cols + (jl-1)*cols + m) = f((jl-1)*nx + k*cols + m)
  for (int jl = 0; jl < rows; ++jl)
    for (int k = 0; k < nproc; ++k)
      std::copy_n(f.data() + jl * nx + k * cols, cols, packed.data() + packed_index(jl, k * cols));
}

void exchange_packed(const Block& packed, Block& arrived) {
  ierr = MPI_Alltoall(packed.data(), piece_size(), MPI_COMPLEX, arrived.data(), piece_size(),
                      MPI_COMPLEX, MPI_COMM_WORLD);
}

void exchange_others(const Block& packed, Block& arrived) {
  static std::array<int, max_procs> counts, offsets;
  for (int k = 0; k < nproc; ++k) {
    counts[k] = k == rank ? 0 : piece_size();
    offsets[k] = k * piece_size();
  }
  ierr = MPI_Alltoallv(packed.data(), counts.data(), offsets.data(), MPI_COMPLEX, arrived.data(),
                       counts.data(), offsets.data(), MPI_COMPLEX, MPI_COMM_WORLD);
}

void unpack_rows(const Block& packed, const Block* own, Block& f) {
  // 1-based: f((jl-1)*nx + k*cols + m) = packed(k*rows*cols + (jl-1)*cols + m)
  for (int jl = 0; jl < rows; ++jl)
    for (int k = 0; k < nproc; ++k)
      copy_streaming(piece_of(packed, own, k) + jl * cols, f.data() + jl * nx + k * cols, cols);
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

Block& exchange_block() {
  // A view of its pages, kept for the whole run; the caller may give back the object and its
  // storage (Workspace).
  Block& b = *new Block(static_cast<cf*>(large_page_storage(block_bytes())));
  b.fill(cf{0.0f, 0.0f});
  return b;
}

void mpitranspose(Block& input_array) {
  // Send and receive buffers, made on the first call and kept for the whole run. The
  // operators use the transpose's pieces with buffers of their own.
  static Block scr1, scr2;
  pack_rows(input_array, scr1);
  exchange_packed(scr1, scr2);
  // 1-based: input((il-1)*ny + p*rows + m) = scr2(p*rows*cols + (m-1)*cols + il)
  for (int p = 0; p < nproc; ++p)
    transpose_piece(scr2.data() + p * piece_size(), cols, input_array.data() + p * rows, ny, cols,
                    rows);
}

}  // namespace strat
