// The distributed transpose between row and column layout, and its pieces.
#pragma once

#include <cstddef>

#include "common/def.hpp"

namespace strat {

// Turns a block from row layout into transposed layout: each local column's ny values one after
// another (on a square grid, the map is its own inverse). Collective over MPI_COMM_WORLD.
void mpitranspose(Block& input_array);

// The transpose in its pieces, for operators that work on the columns where
// they arrive. A piece is one process's rows of another's columns: rows x cols values, row by
// row (piece_size).
//
// Packed order of a row-layout block, in which it leaves: element x of local
// row jl goes to packed_index(jl, x) = (x/cols)*rows*cols + jl*cols + x%cols, so that the
// piece for process k is one contiguous run of rows*cols values.
inline int piece_size() { return rows * cols; }
inline int packed_index(int jl, int x) { return (x / cols) * piece_size() + jl * cols + x % cols; }
void pack_rows(const Block& f, Block& packed);

// The exchange of packed pieces (collective over MPI_COMM_WORLD): piece k goes
// to process k, the piece from process p lands at p*rows*cols. A block packed by
// rows arrives as whole columns side by side: global row g of local column c at
// element g*cols + c, the layout the column solvers work in (solvers.hpp). In
// that layout the rows of process k are again one contiguous piece, so the
// solved columns go back as they are, with no transposition on either side,
// and arrive in packed order (unpack_rows).
void exchange_packed(const Block& packed, Block& arrived);

// The same exchange for every piece but the process's own, which does not
// travel: whoever produces the packed block writes that piece straight where it
// would arrive, at the same offset, and whoever reads the arrived block reads
// that piece from there.
void exchange_others(const Block& packed, Block& arrived);

// Where the piece for process k of a packed block is: in own when k is this
// process and own is given, in packed otherwise.
// Row j of a piece starts j*cols values in.
inline cf* piece_of(Block& packed, Block* own, int k) {
  return (own && k == rank ? own->data() : packed.data()) + k * piece_size();
}
inline const cf* piece_of(const Block& packed, const Block* own, int k) {
  return (own && k == rank ? own->data() : packed.data()) + k * piece_size();
}

// The rows of a block in packed order, back in row layout (the inverse of
// pack_rows); this process's own piece is read from own when given. The rows
// are written around the caches: nothing reads them soon.
void unpack_rows(const Block& packed, const Block* own, Block& f);

// Storage of the given size for the whole run, on a 2 MiB boundary and, where
// the system allows, in 2 MiB pages. The all-to-all exchange pins every page of
// the blocks it copies between processes, so fewer, larger pages make it
// several times faster; strided passes over a block also miss the address
// cache less. The storage is not cleared: its users write before they read,
// and pages nobody touches take no memory. Call it before the steps (at
// start-up), never during them.
void* large_page_storage(std::size_t bytes);
// A block in such storage, zeroed, for the exchanges' send and receive buffers: a view made
// with new of storage from large_page_storage, which an owner gives back with delete and
// std::free of its data().
Block& exchange_block();

}  // namespace strat
