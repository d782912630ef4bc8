// Distributed transpose on the build's ranks: where every value lands, every bit kept, and on a
// square grid that it undoes itself.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>

#include "common/def.hpp"
#include "parallel/fft.hpp"
#include "parallel/transpose.hpp"
#include "support.hpp"

using namespace strat;
using namespace strat::testing;

namespace {

// Bits that differ from point to point of the whole grid, NaNs and subnormals among them:
// the value at x index i of global row g (both 0-based), whichever process holds it.
cf arbitrary_bits(int g, int i) {
  std::uint64_t h = static_cast<std::uint64_t>(g) * 46349u + static_cast<std::uint64_t>(i);
  h += 0x9e3779b97f4a7c15u;  // splitmix64
  h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9u;
  h = (h ^ (h >> 27)) * 0x94d049bb133111ebu;
  h ^= h >> 31;
  return {std::bit_cast<float>(static_cast<std::uint32_t>(h)),
          std::bit_cast<float>(static_cast<std::uint32_t>(h >> 32))};
}

TEST(Transpose, NumberedFieldLandsInWholeColumns) {
  ASSERT_EQ(nproc, procs);
  auto f = std::make_unique<Block>();
  // 1-based: F(i, j) = (i + nx*(j-1), 0), i the x index and j the global row; local row jl is
  // global row rank*rows + jl.
  for (int jl = 0; jl < rows; ++jl)
    for (int i = 0; i < nx; ++i) {
      const int j = rank * rows + jl;  // 0-based global row
      (*f)[jl * nx + i] = {float(i + 1 + nx * j), 0.0f};
    }

  mpitranspose(*f);

  // Local column il is x index rank*cols + il, its ny values one after another: 1-based,
  // element (il-1)*ny + j holds (rank*cols + il + nx*(j-1), 0).
  int wrong = 0;
  std::ostringstream first;
  for (int il = 0; il < cols; ++il)
    for (int j = 0; j < ny; ++j) {
      const cf want{float(rank * cols + il + 1 + nx * j), 0.0f};
      const cf got = (*f)[il * ny + j];
      if (got != want && wrong++ == 0)
        first << "element " << il * ny + j + 1 << " holds " << got << ", want " << want;
    }
  EXPECT_TRUE(all_ranks(wrong == 0)) << wrong << " wrong elements; first: " << first.str();

  // The piece a rank keeps for itself is transposed like the others:
  // F(rank*cols+2, rank*rows+1) was at element rank*cols + 2, now at ny + rank*rows + 1.
  const cf own{float(rank * cols + 2 + nx * (rank * rows)), 0.0f};
  EXPECT_TRUE(all_ranks((*f)[ny + rank * rows] == own)) << (*f)[ny + rank * rows];
}

TEST(Transpose, MovesEveryBitIntoItsColumn) {
  ASSERT_EQ(nproc, procs);
  // The transpose only moves: arbitrary bit patterns land where the numbered field's values do,
  // unchanged.
  auto f = std::make_unique<Block>();
  for (int jl = 0; jl < rows; ++jl)
    for (int i = 0; i < nx; ++i) (*f)[jl * nx + i] = arbitrary_bits(rank * rows + jl, i);

  mpitranspose(*f);

  int wrong = 0;
  for (int il = 0; il < cols; ++il)
    for (int j = 0; j < ny; ++j)
      wrong += !same_bits((*f)[il * ny + j], arbitrary_bits(j, rank * cols + il));
  EXPECT_TRUE(all_ranks(wrong == 0)) << wrong << " elements changed on rank " << rank;
}

TEST(Transpose, SecondCallRestoresEveryBitOfTheBlock) {
  ASSERT_EQ(nproc, procs);
  // Only on a square grid is the column layout a row layout again, and the map its own inverse.
  if (nx != ny) GTEST_SKIP() << "the transpose undoes itself on square grids only";
  // Arbitrary bit patterns, NaNs and subnormals among them: the transpose only moves.
  std::mt19937 gen(1000 + rank);
  auto f = std::make_unique<Block>();
  std::uint32_t word;
  for (std::size_t k = 0; k < block_bytes() / sizeof word; ++k) {
    word = gen();
    std::memcpy(reinterpret_cast<char*>(f->data()) + k * sizeof word, &word, sizeof word);
  }
  const auto original = std::make_unique<Block>(*f);

  mpitranspose(*f);
  const bool moved = std::memcmp(f->data(), original->data(), block_bytes()) != 0;
  mpitranspose(*f);

  EXPECT_TRUE(all_ranks(moved)) << "the first call left the block as it was";
  EXPECT_TRUE(all_ranks(std::memcmp(f->data(), original->data(), block_bytes()) == 0));
}

}  // namespace
