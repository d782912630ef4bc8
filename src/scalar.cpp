// Density transport and buoyancy.
#include "scalar.hpp"

#include <algorithm>
#include <array>

#include "exchange.hpp"
#include "fft.hpp"
#include "solvers.hpp"

namespace strat {
namespace {

constexpr int rows = bs / n;  // local rows of a block, or local columns once transposed

// Step weights, each formed in float as written.
constexpr float two_dy = 2.0f * dy;               // divisor of the centred y-difference
constexpr float gdt = g * dt;                     // buoyancy factor
constexpr float kdt = kappa * dt;                 // implicit diffusion factor
constexpr float tkdt = theta * kappa * dt;        // explicit diffusion factor, half of kdt
constexpr float offdiag = -kappa * dt / dy2;      // off-diagonals of the implicit system
constexpr float two_over_dy2 = 2.0f / dy2;

static_assert(std::bit_cast<std::uint32_t>(two_dy) == 0x3C490FDBu);
static_assert(std::bit_cast<std::uint32_t>(gdt) == 0x3CA0BA20u);
static_assert(std::bit_cast<std::uint32_t>(kdt) == 0x3603126Fu);
static_assert(std::bit_cast<std::uint32_t>(tkdt) == 0x3583126Fu);
static_assert(std::bit_cast<std::uint32_t>(offdiag) == 0xBD547C65u);
static_assert(std::bit_cast<std::uint32_t>(two_over_dy2) == 0x474F817Au);

}  // namespace

void density(const Block& uh, const Block& vh, Block& rhoh, Block& sc, Block& sp,
             const Block& ik) {
  // Work blocks of the transport, kept for the whole run.
  static Block ur, vr, rhor, urhor, vrhor, urhoh, vrhoh;
  // Edge rows of vrhoh from the processes below and above.
  static Row lower_bc, upper_bc;

  ifft1(uh, ur);
  ifft1(vh, vr);
  ifft1(rhoh, rhor);
  // Fluxes as full complex products: the imaginary parts travel along.
  for (int e = 0; e < bs; ++e) {
    urhor[e] = ur[e] * rhor[e];
    vrhor[e] = vr[e] * rhor[e];
  }
  fft1(urhor, urhoh);
  fft1(vrhor, vrhoh);
  exchange_rows(vrhoh, lower_bc, upper_bc);

  // Tendency -d(u rho)/dx - d(v rho)/dy. The walls (global rows 1 and 1024) get none,
  // which holds their density fixed.
  for (int j = 0; j < rows; ++j) {
    cf* s = sc.data() + j * n;
    if ((j == 0 && rank == 0) || (j == rows - 1 && rank == nproc - 1)) {
      std::fill(s, s + n, cf{0.0f, 0.0f});
      continue;
    }
    // Across a process boundary the neighbouring row is the neighbour's edge row.
    const cf* below = j == 0 ? lower_bc.data() : vrhoh.data() + (j - 1) * n;
    const cf* above = j == rows - 1 ? upper_bc.data() : vrhoh.data() + (j + 1) * n;
    for (int i = 0; i < n; ++i) {
      const int e = j * n + i;
      s[i] = -(ik[e] * urhoh[e]) - (above[i] - below[i]) / two_dy;
    }
  }

  if (tt == 1) {
    // Forward Euler: there is no previous tendency yet, so sp is not read.
    for (int e = 0; e < bs; ++e) rhoh[e] = rhoh[e] + dt * sc[e];
  } else {
    // Adams-Bashforth: the bracket first, then added to the old value.
    for (int e = 0; e < bs; ++e) rhoh[e] = rhoh[e] + (dtl * sc[e] - dts * sp[e]);
  }
  sp = sc;

  diffuse_density(rhoh);
}

void update_density(Block& vh, const Block& rhoh) {
  // 1-based: rank 0 skips e = 1..1024 and the last rank e = 261121..262144, the wall rows.
  const int first = rank == 0 ? n : 0;
  const int last = rank == nproc - 1 ? bs - n : bs;
  for (int e = first; e < last; ++e) vh[e] = vh[e] - gdt * rhoh[e];
}

void density_half_sweep(std::span<cf, n> rhoht, float kk) {
  // Upward sweep in place: row j-1 is already updated, row j+1 is not.
  for (int j = 1; j < n - 1; ++j)
    rhoht[j] = rhoht[j] - tkdt * (kk * rhoht[j] -
                                  ((rhoht[j + 1] - 2.0f * rhoht[j]) + rhoht[j - 1]) / dy2);
}

float density_diagonal(float kk) { return (kk + two_over_dy2) * kdt + 1.0f; }

void diffuse_density(Block& rhoh) {
  std::array<float, n> a, b, c;  // sub-, main and super-diagonal
  std::array<cf, n> rhoht;       // one column, the right-hand side

  mpitranspose(rhoh);
  // The implicit side carries the full kappa*dt, the explicit half theta*kappa*dt.
  // The end rows are identities, so the wall values pass through unchanged.
  a.fill(offdiag);
  c.fill(offdiag);
  a[0] = a[n - 1] = c[0] = c[n - 1] = 0.0f;
  for (int kc = 0; kc < rows; ++kc) {
    cf* column = rhoh.data() + kc * n;
    std::copy(column, column + n, rhoht.begin());
    // 1-based: ix = rank*256 + kc; kw = ix - 1 for ix <= 512, ix - 1025 above.
    const int ix = rank * rows + kc;
    const int kw = ix < n / 2 ? ix : ix - n;
    const float kk = static_cast<float>(kw * kw);
    density_half_sweep(rhoht, kk);
    b.fill(density_diagonal(kk));
    b[0] = b[n - 1] = 1.0f;
    tridiag(rhoht, std::span<cf, n>(column, n), a, b, c);
  }
  mpitranspose(rhoh);
}

}  // namespace strat
