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
static_assert(std::bit_cast<std::uint32_t>(off_diag) == 0xBD547C65u);
static_assert(std::bit_cast<std::uint32_t>(two_dy2) == 0x474F817Au);

// Squared wavenumber of local column kc (0-based) in transposed layout, from the
// rank. 1-based: ix = rank*256 + kc, kw = ix - 1 for ix <= 512, else ix - 1025.
float column_kk(int kc) {
  const int ix = rank * (bs / n) + kc;  // 0-based coefficient position
  const int kw = ix < n / 2 ? ix : ix - n;
  return static_cast<float>(kw * kw);
}

// Diagonals of the implicit systems and one column of each field.
std::array<float, n> a, b, c;
std::array<cf, n> uht, vht;

}  // namespace

void diffusion_sweep(std::span<cf, n> col, float kk) {
  // Upward sweep in place: row j-1 is already updated, row j+1 is not.
  for (int j = 1; j < n - 1; ++j) {
    const cf d = ((col[j + 1] - 2.0f * col[j]) + col[j - 1]) / dy2;
    col[j] = col[j] - theta_dt_ni * (kk * col[j] - d);
  }
}

float diffusion_diagonal(float kk) { return (kk + two_dy2) * dt_ni + 1.0f; }

void diffusion(Block& uh, Block& vh) {
  mpitranspose(uh);
  mpitranspose(vh);

  a.fill(off_diag);
  c.fill(off_diag);
  // Identity end rows: the wall values come back unchanged.
  a[0] = a[n - 1] = 0.0f;
  c[0] = c[n - 1] = 0.0f;

  for (int kc = 0; kc < bs / n; ++kc) {
    // 1-based: column kc holds elements (kc-1)*1024+1 .. kc*1024, position j = global row j.
    const std::span<cf, n> ucol(uh.data() + kc * n, n);
    const std::span<cf, n> vcol(vh.data() + kc * n, n);
    std::copy(ucol.begin(), ucol.end(), uht.begin());
    std::copy(vcol.begin(), vcol.end(), vht.begin());

    const float kk = column_kk(kc);
    diffusion_sweep(uht, kk);
    diffusion_sweep(vht, kk);

    b.fill(diffusion_diagonal(kk));
    b[0] = b[n - 1] = 1.0f;

    tridiag(uht, ucol, a, b, c);
    tridiag(vht, vcol, a, b, c);
  }

  mpitranspose(uh);
  mpitranspose(vh);
}

}  // namespace strat
