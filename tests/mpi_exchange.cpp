// Edge-row exchange on any count of ranks from one: which row lands in which
// buffer, exact bits, nothing written across a wall, and completion within a minute.
#include <gtest/gtest.h>
#include <mpi.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>

#include "common/def.hpp"
#include "parallel/exchange.hpp"
#include "support.hpp"

using namespace strat;
using namespace strat::testing;

namespace {

// Ends the process, and with it the run under mpiexec, if an exchange hangs:
// a deadlock fails within a minute instead of passing or waiting for CTest.
void on_alarm(int) {
  static const char msg[] = " edge-row exchange still blocked after 60 s: deadlock\n";
  [[maybe_unused]] const auto ignored = write(STDERR_FILENO, msg, sizeof msg - 1);
  _exit(1);
}

struct Watchdog {
  Watchdog() {
    struct sigaction sa {};
    sa.sa_handler = on_alarm;
    sigaction(SIGALRM, &sa, nullptr);
    alarm(60);
  }
  ~Watchdog() { alarm(0); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
};

struct Bits {
  std::uint32_t re, im;
};

void put(cf& z, Bits b) { std::memcpy(static_cast<void*>(&z), &b, sizeof z); }

// Field `field` on rank r, local row jl, x index i (all 0-based): the global
// position in the real part, the field and rank in the imaginary part.
cf numbered(int field, int r, int jl, int i) {
  return {float(nx * (r * rows + jl) + i + 1), -float(8 * field + r + 1)};
}

std::unique_ptr<Block> numbered_block(int field) {
  auto f = std::make_unique<Block>();
  for (int jl = 0; jl < rows; ++jl)
    for (int i = 0; i < nx; ++i) (*f)[jl * nx + i] = numbered(field, rank, jl, i);
  return f;
}

Row numbered_row(int field, int r, int jl) {
  Row row;
  for (int i = 0; i < nx; ++i) row[i] = numbered(field, r, jl, i);
  return row;
}

// A NaN no exchange writes: a buffer holding it afterwards was never touched.
Row sentinel_row() {
  Row row;
  for (cf& z : row) put(z, {0x7FC0DEADu, 0xFFC0BEEFu});
  return row;
}

struct Buffers {
  Row lower, upper;
};

std::unique_ptr<Buffers> sentinel_buffers() {
  return std::make_unique<Buffers>(Buffers{sentinel_row(), sentinel_row()});
}

// What the exchange must leave in this rank's pair for a field: the lower
// neighbour's last row, the upper neighbour's first row, or the untouched
// sentinel across a wall.
Buffers expected_buffers(int field) {
  return {rank > 0 ? numbered_row(field, rank - 1, rows - 1) : sentinel_row(),
          rank < nproc - 1 ? numbered_row(field, rank + 1, 0) : sentinel_row()};
}

std::string describe(const Row& got, const Row& want) {
  std::ostringstream s;
  for (int i = 0; i < nx; ++i)
    if (std::memcmp(&got[i], &want[i], sizeof(cf)) != 0) {
      s << "element " << i + 1 << " holds " << got[i] << ", want " << want[i];
      break;
    }
  return s.str();
}

TEST(ExchangeRows, SuccessiveExchangesFillEachPairWithTheNeighbourEdgeRows) {
  ASSERT_EQ(nproc, procs);
  // Two fields exchanged back to back with one tag, as advection does: the second's rows must
  // not land in the first's buffers.
  const auto f1 = numbered_block(1);
  const auto f2 = numbered_block(2);
  const auto b1 = sentinel_buffers();
  const auto b2 = sentinel_buffers();
  {
    Watchdog watchdog;
    exchange_rows(*f1, b1->lower, b1->upper);
    exchange_rows(*f2, b2->lower, b2->upper);
  }
  const Buffers want1 = expected_buffers(1);
  const Buffers want2 = expected_buffers(2);
  EXPECT_TRUE(all_ranks(same_bits(b1->lower, want1.lower))) << describe(b1->lower, want1.lower);
  EXPECT_TRUE(all_ranks(same_bits(b1->upper, want1.upper))) << describe(b1->upper, want1.upper);
  EXPECT_TRUE(all_ranks(same_bits(b2->lower, want2.lower))) << describe(b2->lower, want2.lower);
  EXPECT_TRUE(all_ranks(same_bits(b2->upper, want2.upper))) << describe(b2->upper, want2.upper);
}

TEST(ExchangeRows, EdgeRowValuesArriveBitForBit) {
  ASSERT_EQ(nproc, procs);
  // Values that arithmetic or a conversion would alter: signed zeros,
  // subnormals, the extremes, infinities, NaNs with payloads, signalling ones.
  constexpr std::uint32_t specials[] = {
      0x80000000u, 0x00000000u, 0x00000001u, 0x807FFFFFu, 0x00400000u, 0x7F7FFFFFu,
      0xFF7FFFFFu, 0x7F800000u, 0xFF800000u, 0x7FC12345u, 0xFFEDCBA9u, 0x7F800001u,
      0xFFA00005u, 0x3F800001u, 0x33800000u, 0xCB000001u,
  };
  constexpr int count = sizeof specials / sizeof specials[0];
  // Real part from the table, shifted by rank and row; imaginary part a NaN
  // whose payload records rank, row and x index.
  auto special = [&](int r, int jl, int i) {
    const bool last = jl == rows - 1;
    const std::uint32_t re = specials[(i + 3 * r + (last ? 7 : 0)) % count];
    const std::uint32_t im = 0x7FC00000u | std::uint32_t(r) << 12 | std::uint32_t(last) << 11 |
                             std::uint32_t(i) | (i % 2 ? 0x80000000u : 0u);
    return Bits{re, im};
  };
  auto f = std::make_unique<Block>();
  for (const int jl : {0, rows - 1})
    for (int i = 0; i < nx; ++i) put((*f)[jl * nx + i], special(rank, jl, i));
  auto row_of = [&](int r, int jl) {
    Row row;
    for (int i = 0; i < nx; ++i) put(row[i], special(r, jl, i));
    return row;
  };
  const auto got = sentinel_buffers();
  {
    Watchdog watchdog;
    exchange_rows(*f, got->lower, got->upper);
  }
  const Row want_lower = rank > 0 ? row_of(rank - 1, rows - 1) : sentinel_row();
  const Row want_upper = rank < nproc - 1 ? row_of(rank + 1, 0) : sentinel_row();
  EXPECT_TRUE(all_ranks(same_bits(got->lower, want_lower))) << describe(got->lower, want_lower);
  EXPECT_TRUE(all_ranks(same_bits(got->upper, want_upper))) << describe(got->upper, want_upper);
}

}  // namespace
