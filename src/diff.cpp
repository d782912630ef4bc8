// Viscous diffusion: explicit half sweep, then an implicit solve per column.
#include "diff.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "fft.hpp"
#include "solvers.hpp"

namespace strat {
namespace {

// Step weights, each rounded to float after every operation as written.
constexpr float theta_dt_ni = theta * dt * ni;  // explicit half
constexpr float dt_ni = dt * ni;                // implicit side: the full step, not theta of it
constexpr float off_diag = -dt * ni / dy2;
constexpr float two_dy2 = 2.0f / dy2;
static_assert(std::bit_cast<std::uint32_t>(theta_dt_ni) == 0x3583126Fu);
static_assert(std::bit_cast<std::uint32_t>(dt_ni) == 0x3603126Fu);
static_assert(n != 1024 || std::bit_cast<std::uint32_t>(off_diag) == 0xBD547C65u);
static_assert(n != 1024 || std::bit_cast<std::uint32_t>(two_dy2) == 0x474F817Au);

constexpr int rows = bs / n;  // local columns once transposed

// Squared wavenumber of local column kc (0-based) in transposed layout, from the
// rank. 1-based: ix = rank*256 + kc, kw = ix - 1 for ix <= 512, else ix - 1025.
float column_kk(int kc) {
  const int ix = rank * rows + kc;  // 0-based coefficient position
  const int kw = ix < n / 2 ? ix : ix - n;
  return static_cast<float>(kw * kw);
}

// The implicit systems of this process's columns stay the same for the whole
// run; they are set once (again only if the process changes, as it can between
// tests).
struct Systems {
  ColumnSystems columns;
  std::array<float, rows> kk;
  int rank = -1;
};

const Systems& systems() {
  static Systems s;
  if (s.rank != rank) {
    std::array<float, n> a, b, c;
    a.fill(off_diag);
    c.fill(off_diag);
    // Identity end rows: the wall values come back unchanged.
    a[0] = a[n - 1] = 0.0f;
    c[0] = c[n - 1] = 0.0f;
    for (int kc = 0; kc < rows; ++kc) {
      s.kk[kc] = column_kk(kc);
      b.fill(diffusion_diagonal(s.kk[kc]));
      b[0] = b[n - 1] = 1.0f;
      set_column(a, b, c, kc, s.columns);
    }
    s.rank = rank;
  }
  return s;
}

// Diffusion's own send and receive buffers, when it is called alone.
Block& packed_u = exchange_block();
Block& packed_v = exchange_block();
Block& arrived_u = exchange_block();
Block& arrived_v = exchange_block();

// The columns of one field as they arrived: explicit half, then the solve, in
// place.
void diffuse_arrived(Block& arrived) {
  const Systems& s = systems();
  diffuse_columns(s.columns, theta_dt_ni, s.kk, arrived);
}

}  // namespace

void diffusion_sweep(std::span<cf, n> col, float kk) {
  // Upward sweep in place: row j-1 is already updated, row j+1 is not.
  for (int j = 1; j < n - 1; ++j) {
    const cf d = ((col[j + 1] - 2.0f * col[j]) + col[j - 1]) / dy2;
    col[j] = col[j] - theta_dt_ni * (kk * col[j] - d);
  }
}

float diffusion_diagonal(float kk) { return (kk + two_dy2) * dt_ni + 1.0f; }

void diffuse_packed(Block& packed, Block& f) {
  exchange_packed(packed, arrived_u);
  diffuse_arrived(arrived_u);
  exchange_packed(arrived_u, packed);
  unpack_rows(packed, nullptr, f);
}

void diffuse_exchanged(const Block& packed, Block& there, Block& back) {
  exchange_others(packed, there);
  diffuse_arrived(there);
  exchange_others(there, back);
}

void diffuse_exchanged(const Block& packed_u, const Block& packed_v, Block& there_u,
                       Block& there_v, Block& back_u, Block& back_v) {
  exchange_others(packed_u, there_u);
  exchange_others(packed_v, there_v);
  diffuse_arrived(there_u);
  diffuse_arrived(there_v);
  exchange_others(there_u, back_u);
  exchange_others(there_v, back_v);
}

void diffusion(Block& uh, Block& vh) {
  pack_rows(uh, packed_u);
  pack_rows(vh, packed_v);
  exchange_packed(packed_u, arrived_u);
  exchange_packed(packed_v, arrived_v);
  diffuse_arrived(arrived_u);
  diffuse_arrived(arrived_v);
  exchange_packed(arrived_u, packed_u);
  unpack_rows(packed_u, nullptr, uh);
  exchange_packed(arrived_v, packed_v);
  unpack_rows(packed_v, nullptr, vh);
}

}  // namespace strat
