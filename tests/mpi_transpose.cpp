// Distributed transpose on the build's ranks: where every value lands, and that it undoes itself.
#include <gtest/gtest.h>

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

TEST(Transpose, NumberedFieldLandsInWholeColumns) {
  ASSERT_EQ(nproc, procs);
  auto f = std::make_unique<Block>();
  // 1-based: F(i, j) = (i + n*(j-1), 0); local row jl is global row rank*rows + jl.
  for (int jl = 0; jl < rows; ++jl)
    for (int i = 0; i < nx; ++i) {
      const int j = rank * rows + jl;  // 0-based global row
      (*f)[jl * nx + i] = {float(i + 1 + nx * j), 0.0f};
    }

  mpitranspose(*f);

  // 1-based: element (il-1)*n + j holds (rank*rows + il + n*(j-1), 0).
  int wrong = 0;
  std::ostringstream first;
  for (int il = 0; il < rows; ++il)
    for (int j = 0; j < nx; ++j) {
      const cf want{float(rank * rows + il + 1 + nx * j), 0.0f};
      const cf got = (*f)[il * nx + j];
      if (got != want && wrong++ == 0)
        first << "element " << il * nx + j + 1 << " holds " << got << ", want " << want;
    }
  EXPECT_TRUE(all_ranks(wrong == 0)) << wrong << " wrong elements; first: " << first.str();

  // The block a rank keeps for itself is transposed like the others:
  // F(rank*rows+1, rank*rows+2) was at element n + rank*rows + 1, now at rank*rows + 2.
  const cf diagonal{float(rank * rows + 1 + nx * (rank * rows + 1)), 0.0f};
  EXPECT_TRUE(all_ranks((*f)[rank * rows + 1] == diagonal)) << (*f)[rank * rows + 1];
}

TEST(Transpose, SecondCallRestoresEveryBitOfTheBlock) {
  ASSERT_EQ(nproc, procs);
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
