// Pressure from the divergence, and the projection of the velocity.
#include "press.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <new>

#include "exchange.hpp"
#include "fft.hpp"
#include "solvers.hpp"

// lanes::V travels by value only into helpers that are always inlined, so the
// convention for passing it never matters.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace strat {
namespace {

constexpr float two_dy = 2.0f * dy;      // divisor of every centred y-difference
constexpr float inv_dt = 1.0f / dt;      // the divergence is multiplied by it, not divided by dt
constexpr float inv_dy2 = 1.0f / dy2;
constexpr float two_dy2 = 2.0f / dy2;
static_assert(n != 1024 || std::bit_cast<std::uint32_t>(two_dy) == 0x3C490FDBu);
static_assert(std::bit_cast<std::uint32_t>(inv_dt) == 0x43F9FFFFu);
static_assert(n != 1024 || std::bit_cast<std::uint32_t>(inv_dy2) == 0x46CF817Au);
static_assert(n != 1024 || std::bit_cast<std::uint32_t>(two_dy2) == 0x474F817Au);
constexpr float gdt = g * dt;            // buoyancy, when update_density shares the pass
static_assert(std::bit_cast<std::uint32_t>(gdt) == 0x3CA0BA20u);

constexpr int rows = bs / n;  // local rows (row layout), local columns (transposed)

// Which centred or one-sided difference a row's divergence takes in y.
enum class Rows { centred, bottom_wall, top_wall };

// Scaled divergence of count values of one row: (ik*u + dvy/(2dy)) * (1/dt),
// ik*u a full complex product. centred: dvy = v1 - v0 (the rows above and
// below); bottom wall: dvy = (4*v1 - v2) - 3*v0 (own row, the two above); top
// wall: dvy = (3*v0 - 4*v1) + v2 (own row, the two below).
STRAT_VECTOR_CLONES
void divergence(Rows kind, const cf* ik, const cf* u, const cf* v0, const cf* v1, const cf* v2,
                cf* out, int count) {
  using lanes::load;
  lanes::over(count, [&](int i, int m) STRAT_INLINE {
    const lanes::V p = load(v0 + i, m), q = load(v1 + i, m);
    lanes::V dvy = q - p;  // centred
    switch (kind) {
      case Rows::centred:
        break;
      case Rows::bottom_wall:
        dvy = (4.0f * q - load(v2 + i, m)) - 3.0f * p;
        break;
      case Rows::top_wall:
        dvy = (3.0f * p - 4.0f * q) + load(v2 + i, m);
        break;
    }
    lanes::store(out + i, (lanes::cmul(load(ik + i, m), load(u + i, m)) + dvy / two_dy) * inv_dt, m);
  });
}

// Local row j of the scaled divergence, written by out(x) for the pieces of the
// row that start at x index x and are len long.
template <class Out>
void divergence_row(const Block& uh, const Block& vh, const Block& ik, const Row& lower_bc,
                    const Row& upper_bc, int j, int len, Out out) {
  const cf* v = vh.data();
  const int e = j * n;
  Rows kind = Rows::centred;
  const cf *v0, *v1, *v2 = nullptr;
  if (j == 0) {  // first local row
    if (rank == 0) {  // bottom wall: second-order one-sided difference
      kind = Rows::bottom_wall;
      v0 = v + e, v1 = v + e + n, v2 = v + e + 2 * n;
    } else {
      v0 = lower_bc.data(), v1 = v + e + n;
    }
  } else if (j == rows - 1) {  // last local row
    if (rank == nproc - 1) {  // top wall
      kind = Rows::top_wall;
      v0 = v + e, v1 = v + e - n, v2 = v + e - 2 * n;
    } else {
      v0 = v + e - n, v1 = upper_bc.data();
    }
  } else {
    v0 = v + e - n, v1 = v + e + n;
  }
  for (int x = 0; x < n; x += len)
    divergence(kind, ik.data() + e + x, uh.data() + e + x, v0 + x, v1 + x, v2 ? v2 + x : nullptr,
               out(x), len);
}

// The correction of count values of one row: u -= (dt*ik)*p unless u_fixed;
// v -= dt*dpdy with dpdy = (above - below)/(2dy), or zero where there is no
// neighbour row (null above); then, if rho is given, v -= (g*dt)*rho.
STRAT_VECTOR_CLONES
void correct(const cf* ik, const cf* ph, const cf* above, const cf* below, const cf* rho,
             bool u_fixed, cf* uh, cf* vh, int count) {
  using lanes::load;
  lanes::over(count, [&](int i, int m) STRAT_INLINE {
    if (!u_fixed)
      lanes::store(uh + i, load(uh + i, m) - lanes::cmul(dt * load(ik + i, m), load(ph + i, m)), m);
    const lanes::V zero = {};
    const lanes::V dpdy = above ? (load(above + i, m) - load(below + i, m)) / two_dy : zero;
    lanes::V v = load(vh + i, m) - dt * dpdy;
    if (rho) v = v - gdt * load(rho + i, m);
    lanes::store(vh + i, v, m);
  });
}

// Send and receive buffers of the pressure's transposes.
Block& packed = exchange_block();
Block& arrived = exchange_block();
// Elimination factors of the pressure systems of this process's columns.
ColumnFactors& factors = *new (large_page_storage(sizeof(ColumnFactors))) ColumnFactors;

// update_pressure, with the buoyancy of update_density in the same pass when
// rhoh is given.
void correct_velocity(Block& uh, Block& vh, const Block& ph, const Block& ik, const Block* rhoh) {
  static Row lower_bc, upper_bc;
  exchange_rows(ph, lower_bc, upper_bc);
  const cf* p = ph.data();
  for (int j = 0; j < rows; ++j) {
    const int e = j * n;
    // The rank tests in the order of update_pressure: uh skips rank 0's first and
    // otherwise the last rank's last row; dpdy is zero in both wall rows.
    const bool u_fixed = (rank == 0 && j == 0) || (rank != 0 && rank == nproc - 1 && j == rows - 1);
    const cf *above = nullptr, *below = nullptr;
    if (j == 0) {
      if (rank != 0) above = p + e + n, below = lower_bc.data();
    } else if (j == rows - 1) {
      if (rank != nproc - 1) above = upper_bc.data(), below = p + e - n;
    } else {
      above = p + e + n, below = p + e - n;
    }
    // update_density's own wall test: rank 0's first and the last rank's last row.
    const bool wall = (rank == 0 && j == 0) || (rank == nproc - 1 && j == rows - 1);
    const cf* rho = rhoh && !wall ? rhoh->data() + e : nullptr;
    correct(ik.data() + e, p + e, above, below, rho, u_fixed, uh.data() + e, vh.data() + e, n);
  }
}

}  // namespace

void scaled_divergence(const Block& uh, const Block& vh, const Block& ik, const Row& lower_bc,
                       const Row& upper_bc, Block& div) {
  for (int j = 0; j < rows; ++j)
    divergence_row(uh, vh, ik, lower_bc, upper_bc, j, n,
                   [&](int x) { return div.data() + j * n + x; });
}

void pressure_off_diagonals(std::span<float, n> a, std::span<float, n> c) {
  std::fill(a.begin(), a.end(), inv_dy2);
  std::fill(c.begin(), c.end(), inv_dy2);
  // Neither enters the solve; c(1) and a(1024) keep 1/dy2 and do.
  a[0] = 0.0f;
  c[n - 1] = 0.0f;
}

void pressure_diagonal(int kw, std::span<float, n> b) {
  const float kk = static_cast<float>(kw * kw);
  std::fill(b.begin(), b.end(), -two_dy2 - kk);
  // Zero normal gradient at the walls: the mirror row equals the wall row.
  b[n - 1] = -inv_dy2 - kk;
  // The mean pressure would be free with a zero gradient at both walls; taking
  // zero below the bottom wall fixes it.
  b[0] = kw != 0 ? -inv_dy2 - kk : -two_dy2;
}

void pressure(const Block& uh, const Block& vh, Block& ph, const Block& ik) {
  static Row lower_bc, upper_bc;
  // The systems stay the same for the whole run: their elimination factors are
  // formed once (again only if the process changes, as it can between tests).
  static int factored_for = -1;
  if (factored_for != rank) {
    std::array<float, n> a, b, c;
    pressure_off_diagonals(a, c);
    for (int kc = 0; kc < rows; ++kc) {
      // 1-based: ix = rank*256 + kc, kw = ix - 1 for ix <= 512, else ix - 1025.
      const int ix = rank * rows + kc;
      const int kw = ix < n / 2 ? ix : ix - n;
      pressure_diagonal(kw, b);
      factor_column(a, b, c, kc, factors);
    }
    factored_for = rank;
  }

  exchange_rows(vh, lower_bc, upper_bc);
  // The right-hand side goes straight into the transpose's send buffer; ph is
  // written completely, so only the right-hand side goes to columns.
  const int nb = n / nproc;
  for (int j = 0; j < rows; ++j)
    divergence_row(uh, vh, ik, lower_bc, upper_bc, j, nb,
                   [&](int x) { return packed.data() + packed_index(j, x, nb); });
  exchange_packed(packed, arrived);
  tridiag_columns_packed(factors, arrived, packed);
  exchange_packed(packed, arrived);
  unpack_rows(arrived, ph);
}

void update_pressure(Block& uh, Block& vh, const Block& ph, const Block& ik) {
  correct_velocity(uh, vh, ph, ik, nullptr);
}

void update_pressure_and_density(Block& uh, Block& vh, const Block& ph, const Block& ik,
                                 const Block& rhoh) {
  correct_velocity(uh, vh, ph, ik, &rhoh);
}

}  // namespace strat
