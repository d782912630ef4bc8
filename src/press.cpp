// Pressure from the divergence, and the projection of the velocity.
#include "press.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "exchange.hpp"
#include "fft.hpp"
#include "solvers.hpp"

namespace strat {
namespace {

constexpr float two_dy = 2.0f * dy;      // divisor of every centred y-difference
constexpr float inv_dt = 1.0f / dt;      // the divergence is multiplied by it, not divided by dt
constexpr float inv_dy2 = 1.0f / dy2;
constexpr float two_dy2 = 2.0f / dy2;
static_assert(std::bit_cast<std::uint32_t>(two_dy) == 0x3C490FDBu);
static_assert(std::bit_cast<std::uint32_t>(inv_dt) == 0x43F9FFFFu);
static_assert(std::bit_cast<std::uint32_t>(inv_dy2) == 0x46CF817Au);
static_assert(std::bit_cast<std::uint32_t>(two_dy2) == 0x474F817Au);

constexpr int rows = bs / n;  // local rows (row layout), local columns (transposed)

}  // namespace

void scaled_divergence(const Block& uh, const Block& vh, const Block& ik, const Row& lower_bc,
                       const Row& upper_bc, Block& div) {
  for (int e = 0; e < bs; ++e) {
    cf dvy;
    if (e < n) {  // first local row
      if (rank == 0)  // bottom wall: second-order one-sided difference
        dvy = (4.0f * vh[e + n] - vh[e + 2 * n]) - 3.0f * vh[e];
      else
        dvy = vh[e + n] - lower_bc[e];
    } else if (e + n >= bs) {  // last local row
      if (rank == nproc - 1)  // top wall
        dvy = (3.0f * vh[e] - 4.0f * vh[e - n]) + vh[e - 2 * n];
      else
        dvy = upper_bc[e - (bs - n)] - vh[e - n];  // 1-based: upper_bc(e - 261120)
    } else {
      dvy = vh[e + n] - vh[e - n];
    }
    div[e] = ik[e] * uh[e] + dvy / two_dy;
  }
  for (cf& z : div) z *= inv_dt;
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
  static Block div;
  static Row lower_bc, upper_bc;
  static std::array<float, n> a, b, c;

  exchange_rows(vh, lower_bc, upper_bc);
  scaled_divergence(uh, vh, ik, lower_bc, upper_bc, div);
  pressure_off_diagonals(a, c);

  // ph is written completely, so only the right-hand side goes to columns.
  mpitranspose(div);
  for (int kc = 0; kc < rows; ++kc) {
    // 1-based: ix = rank*256 + kc, kw = ix - 1 for ix <= 512, else ix - 1025.
    const int ix = rank * rows + kc;
    const int kw = ix < n / 2 ? ix : ix - n;
    pressure_diagonal(kw, b);
    tridiag(std::span<const cf, n>(div.data() + kc * n, n), std::span<cf, n>(ph.data() + kc * n, n),
            a, b, c);
  }
  mpitranspose(ph);
}

void update_pressure(Block& uh, Block& vh, const Block& ph, const Block& ik) {
  static Block dpdy;
  static Row lower_bc, upper_bc;

  exchange_rows(ph, lower_bc, upper_bc);

  for (int e = 0; e < bs; ++e) {
    if (e < n) {  // first local row
      dpdy[e] = rank == 0 ? cf{0.0f, 0.0f} : (ph[e + n] - lower_bc[e]) / two_dy;
    } else if (e + n >= bs) {  // last local row
      dpdy[e] = rank == nproc - 1 ? cf{0.0f, 0.0f}
                                  : (upper_bc[e - (bs - n)] - ph[e - n]) / two_dy;
    } else {
      dpdy[e] = (ph[e + n] - ph[e - n]) / two_dy;
    }
  }

  // The wall rows are not corrected: rank 0 skips its first local row, the last
  // rank its last one.
  int first = 0, last = bs;
  if (rank == 0)
    first = n;
  else if (rank == nproc - 1)
    last = bs - n;
  for (int e = first; e < last; ++e) uh[e] = uh[e] - (dt * ik[e]) * ph[e];

  // dpdy is zero in the wall rows, so vh keeps its value there.
  for (int e = 0; e < bs; ++e) vh[e] = vh[e] - dt * dpdy[e];
}

}  // namespace strat
